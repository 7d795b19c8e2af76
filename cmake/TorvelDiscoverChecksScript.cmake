# Run by torvel_discover_checks() (cmake -D TORVEL_SETTINGS=<file> -P <this file>): lists the
# checks of one executable and writes the CTest script that adds one test per check.
cmake_minimum_required(VERSION 3.25)
include(${TORVEL_SETTINGS})

# Every text goes into the CTest script in brackets, which hold anything but their own closing.
function(torvel_bracket out text)
  if(text MATCHES "]==]")
    message(FATAL_ERROR "cannot register a check whose name holds ]==]: ${text}")
  endif()
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

# The names listed by `<executable> --list <extra> <more>`, plain checks only, in listing order:
# <out>_count, and <out>_0 onwards. Each listed line is "<name>: test" or "<name>: benchmark";
# the count line ends the listing, after an empty line unless nothing was listed.
function(torvel_list_checks out)
  execute_process(
    COMMAND ${TORVEL_EXECUTABLE} --list ${TORVEL_DISCOVERY_EXTRA_ARGS} ${ARGN}
    WORKING_DIRECTORY ${TORVEL_WORKING_DIRECTORY}
    TIMEOUT ${TORVEL_DISCOVERY_TIMEOUT}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the checks of ${TORVEL_EXECUTABLE} failed (${result}):\n"
                        "${listing}${errors}")
  endif()
  # The lines are walked by position, not as a CMake list, so that names keep any semicolon or
  # bracket they hold.
  set(count 0)
  while(NOT listing STREQUAL "")
    string(FIND "${listing}" "\n" end)
    if(end EQUAL -1)
      set(line "${listing}")
      set(listing "")
    else()
      string(SUBSTRING "${listing}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${listing}" ${next} -1 listing)
    endif()
    if(line STREQUAL "" OR line MATCHES "^[0-9]+ tests?, [0-9]+ benchmarks?$")
      break()
    endif()
    string(LENGTH "${line}" length)
    if(line MATCHES ": test$")
      math(EXPR keep "${length} - 6")
      string(SUBSTRING "${line}" 0 ${keep} name)
      set(${out}_${count} "${name}" PARENT_SCOPE)
      math(EXPR count "${count} + 1")
    elseif(NOT line MATCHES ": benchmark$")
      message(FATAL_ERROR "unexpected line in the listing of ${TORVEL_EXECUTABLE}: ${line}")
    endif()
  endwhile()
  set(${out}_count ${count} PARENT_SCOPE)
endfunction()

torvel_list_checks(check)
# The ignored ones, one per line, for a search by the whole line.
torvel_list_checks(ignored --ignored)
set(ignored_lines "\n")
if(ignored_count GREATER 0)
  math(EXPR last "${ignored_count} - 1")
  foreach(i RANGE ${last})
    string(APPEND ignored_lines "${ignored_${i}}\n")
  endforeach()
endif()

set(properties "")
foreach(item IN LISTS TORVEL_PROPERTIES)
  torvel_bracket(item "${item}")
  string(APPEND properties " ${item}")
endforeach()
set(command "")
torvel_bracket(executable "${TORVEL_EXECUTABLE}")
foreach(item IN LISTS TORVEL_EXTRA_ARGS)
  torvel_bracket(item "${item}")
  string(APPEND command " ${item}")
endforeach()
torvel_bracket(directory "${TORVEL_WORKING_DIRECTORY}")

set(script "")
set(test_names "")
if(check_count GREATER 0)
  math(EXPR last "${check_count} - 1")
  foreach(i RANGE ${last})
    set(name "${check_${i}}")
    torvel_bracket(quoted_name "${name}")
    torvel_bracket(test "${TORVEL_TEST_PREFIX}${name}${TORVEL_TEST_SUFFIX}")
    string(APPEND script
      "add_test(${test} ${executable}${command} --exact -- ${quoted_name})\n"
      "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${directory}\n"
      "  ENVIRONMENT_MODIFICATION [==[TEST_TOTAL_SHARDS=unset:;TEST_SHARD_INDEX=unset:;"
      "TEST_SHARD_STATUS_FILE=unset:]==])\n")
    string(FIND "${ignored_lines}" "\n${name}\n" at)
    if(NOT at EQUAL -1)
      # The runner reports the ignored check as "test <name> ... ignored" and passes.
      string(APPEND script
        "set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\.\\.\\. ignored]==])\n")
    endif()
    if(NOT properties STREQUAL "")
      string(APPEND script "set_tests_properties(${test} PROPERTIES${properties})\n")
    endif()
    string(APPEND test_names " ${test}")
  endforeach()
endif()
string(APPEND script "set(${TORVEL_TEST_LIST}${test_names})\n")
file(WRITE ${TORVEL_TESTS_FILE} "${script}")

# Runs the discovery script on a fake listing and reads the CTest script it writes back with
# add_test and set_tests_properties standing in for CTest's, so that every argument is seen as
# CTest would see it.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(tests_file ${WORK}/tests.cmake)

function(discover)
  string(CONCAT settings ${ARGN})
  file(WRITE ${WORK}/settings.cmake "${settings}"
    "set(TORVEL_EXECUTABLE [==[${LISTER}]==])\n"
    "set(TORVEL_TESTS_FILE [==[${tests_file}]==])\n"
    "set(TORVEL_WORKING_DIRECTORY [==[${WORK}]==])\n"
    "set(TORVEL_TEST_LIST listed)\n"
    "set(TORVEL_DISCOVERY_TIMEOUT 60)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -D TORVEL_SETTINGS=${WORK}/settings.cmake -P ${SCRIPT}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result ${result} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Each stub walks its arguments one by one, as CTest receives them: ARGV<n> keeps a semicolon
# that is inside an argument.
set(added "")
function(add_test)
  set(line "${ARGV0} =>")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last})
    string(APPEND line " {${ARGV${i}}}")
  endforeach()
  set(added "${added}${line}\n" PARENT_SCOPE)
endfunction()
function(set_tests_properties)
  set(line "${ARGV0} :")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 2 ${last})
    string(APPEND line " {${ARGV${i}}}")
  endforeach()
  set(added "${added}${line}\n" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n--- got ---\n${actual}\n--- expected ---\n${expected}")
  endif()
endfunction()

discover("set(TORVEL_TEST_PREFIX [==[pre.]==])\n"
         "set(TORVEL_TEST_SUFFIX [==[.post]==])\n"
         "set(TORVEL_EXTRA_ARGS --test-threads 1 [==[a filter]==])\n"
         "set(TORVEL_PROPERTIES LABELS unit TIMEOUT 30)\n")
expect_equal("discovery status" "${result}" "0")
include(${tests_file})

set(env "{WORKING_DIRECTORY} {${WORK}} {ENVIRONMENT_MODIFICATION} {TEST_TOTAL_SHARDS=unset:;TEST_SHARD_INDEX=unset:;TEST_SHARD_STATUS_FILE=unset:}")
set(expected "")
foreach(name "plain::first" "src/lib.cpp - align (line 7)" "odd::semi;colon"
             [[odd::[bracket] $x "quote" \back]] "-leading::dash" "plain::ends_with: test")
  string(APPEND expected
    "pre.${name}.post => {${LISTER}} {--test-threads} {1} {a filter} {--exact} {--} {${name}}\n")
  string(APPEND expected "pre.${name}.post : ${env}\n")
  if(name STREQUAL "odd::semi;colon")
    string(APPEND expected "pre.${name}.post : {SKIP_REGULAR_EXPRESSION} {\\.\\.\\. ignored}\n")
  endif()
  string(APPEND expected "pre.${name}.post : {LABELS} {unit} {TIMEOUT} {30}\n")
endforeach()
expect_equal("registered tests" "${added}" "${expected}")
list(LENGTH listed count)
expect_equal("test list length" "${count}" "7")

# A listing that fails stops the discovery with the executable's own words.
discover("set(TORVEL_DISCOVERY_EXTRA_ARGS --only-fail)\n")
if(result EQUAL 0 OR NOT err MATCHES "listing refused")
  message(FATAL_ERROR "a failed listing should fail the discovery: ${result}\n${err}")
endif()

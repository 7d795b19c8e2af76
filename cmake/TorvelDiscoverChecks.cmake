# torvel_discover_checks(<target>
#                        [EXTRA_ARGS arg...]
#                        [WORKING_DIRECTORY dir]
#                        [TEST_PREFIX prefix]
#                        [TEST_SUFFIX suffix]
#                        [PROPERTIES name value...]
#                        [TEST_LIST variable]
#                        [DISCOVERY_TIMEOUT seconds]
#                        [DISCOVERY_EXTRA_ARGS arg...]
#                        [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# Adds one CTest test per check of a check executable (one that calls torvel::run_main), named
# <prefix><check name><suffix> and running `<target> <EXTRA_ARGS> --exact -- <check name>`. The
# checks come from the executable's own listing (`--list`, plus DISCOVERY_EXTRA_ARGS, such as name
# filters), taken after each build (POST_BUILD, the default) or when ctest starts and the
# executable is newer than the last listing (PRE_TEST). Benchmarks are left out; an ignored check
# becomes a test that CTest reports as skipped. PROPERTIES are set on every test, after the
# function's own; TEST_LIST names the variable that holds the test names in the CTest scripts.
# A discovered test runs its one check whatever shard settings the environment of ctest carries.
set(_torvel_discover_script ${CMAKE_CURRENT_LIST_DIR}/TorvelDiscoverChecksScript.cmake)

function(torvel_discover_checks target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY;TEST_PREFIX;TEST_SUFFIX;TEST_LIST;DISCOVERY_TIMEOUT;DISCOVERY_MODE"
                        "EXTRA_ARGS;PROPERTIES;DISCOVERY_EXTRA_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "torvel_discover_checks: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "torvel_discover_checks: ${target} is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST ${target}_TESTS)
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    # A listing is quick, but a sanitizer build on a loaded machine is not.
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    set(arg_DISCOVERY_MODE POST_BUILD)
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "torvel_discover_checks: DISCOVERY_MODE must be POST_BUILD or PRE_TEST")
  endif()
  get_property(generator_multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(generator_multi)
    message(FATAL_ERROR "torvel_discover_checks: needs a single-configuration generator")
  endif()

  # One pair of files per call, so that a target can be discovered twice with other options.
  get_property(count TARGET ${target} PROPERTY TORVEL_DISCOVER_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY TORVEL_DISCOVER_COUNT ${count})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_checks_${count})
  set(tests_file ${base}_tests.cmake)
  set(include_file ${base}_include.cmake)
  set(settings_file ${base}_settings.cmake)

  # The script reads its settings from a file of its own, each value in brackets, so that no
  # argument is split or unescaped on the way; the executable's path is known only once the build
  # system is generated.
  set(settings "")
  foreach(name EXTRA_ARGS PROPERTIES DISCOVERY_EXTRA_ARGS)
    string(APPEND settings "set(TORVEL_${name}")
    foreach(item IN LISTS arg_${name})
      string(APPEND settings " [==[${item}]==]")
    endforeach()
    string(APPEND settings ")\n")
  endforeach()
  foreach(name WORKING_DIRECTORY TEST_PREFIX TEST_SUFFIX TEST_LIST DISCOVERY_TIMEOUT)
    string(APPEND settings "set(TORVEL_${name} [==[${arg_${name}}]==])\n")
  endforeach()
  string(APPEND settings
    "set(TORVEL_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
    "set(TORVEL_TESTS_FILE [==[${tests_file}]==])\n")
  file(GENERATE OUTPUT ${settings_file} CONTENT "${settings}")
  set(list_command ${CMAKE_COMMAND} -D "TORVEL_SETTINGS=${settings_file}"
      -P ${_torvel_discover_script})

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS ${tests_file}
      COMMAND ${list_command}
      COMMENT "Listing the checks of ${target} for CTest"
      VERBATIM)
    file(WRITE ${include_file}
      "if(EXISTS [==[${tests_file}]==])\n"
      "  include([==[${tests_file}]==])\n"
      "else()\n"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
      "endif()\n")
  else()
    # ctest lists the checks when it reads its scripts, whenever the executable is newer than
    # the last listing.
    string(CONCAT content
      "if(NOT EXISTS [==[${tests_file}]==] OR\n"
      "   [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${tests_file}]==])\n"
      "  execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -D [==[TORVEL_SETTINGS=${settings_file}]==]\n"
      "                  -P [==[${_torvel_discover_script}]==] RESULT_VARIABLE result)\n"
      "  if(NOT result EQUAL 0)\n"
      "    message(FATAL_ERROR [==[listing the checks of ${target} failed]==])\n"
      "  endif()\n"
      "endif()\n"
      "include([==[${tests_file}]==])\n")
    file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

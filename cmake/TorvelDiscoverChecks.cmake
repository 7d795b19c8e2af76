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
# Under a multi-configuration generator (Ninja Multi-Config, Visual Studio, Xcode) each
# configuration's executable is listed on its own, and ctest runs the tests of the configuration
# it is given with -C; without -C it runs one failing test, <target>_NO_CONFIGURATION, that says
# so. The function works wherever this file was included from: the installed package, or this
# project built as a subproject (add_subdirectory, FetchContent).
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
  # The script beside this file, wherever the caller is: the function runs in the caller's scope,
  # which sees none of the variables of the project that included this file (a subproject's).
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TorvelDiscoverChecksScript.cmake)
  # A multi-configuration generator builds one executable per configuration: each gets listings
  # of its own, and ctest reads those of the configuration it is given (ctest -C Debug).
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(config "")
  if(multi_config)
    set(config "-$<CONFIG>")
  endif()

  # One pair of files per call, so that a target can be discovered twice with other options.
  get_property(count TARGET ${target} PROPERTY TORVEL_DISCOVER_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY TORVEL_DISCOVER_COUNT ${count})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_checks_${count})
  set(tests_file ${base}_tests${config}.cmake)
  set(include_file ${base}_include.cmake)
  set(settings_file ${base}_settings${config}.cmake)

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
  set(list_command ${CMAKE_COMMAND} -D "TORVEL_SETTINGS=${settings_file}" -P ${script})

  # What ctest reads when a configuration's listing cannot be had: a test of that name that fails,
  # so that the run says what is missing instead of running nothing.
  string(CONCAT missing_config
    "  add_test([==[${target}_NO_CONFIGURATION]==] [==[${CMAKE_COMMAND}]==] -E echo\n"
    "    [==[${target} is built per configuration: run ctest with -C <configuration>]==])\n"
    "  set_tests_properties([==[${target}_NO_CONFIGURATION]==] PROPERTIES WILL_FAIL TRUE)\n")
  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS ${tests_file}
      COMMAND ${list_command}
      COMMENT "Listing the checks of ${target} for CTest"
      VERBATIM)
    if(multi_config)
      set(read_tests "${base}_tests-\${CTEST_CONFIGURATION_TYPE}.cmake")
      string(CONCAT content
        "if(\"\${CTEST_CONFIGURATION_TYPE}\" STREQUAL \"\")\n"
        "${missing_config}"
        "elseif(EXISTS \"${read_tests}\")\n"
        "  include(\"${read_tests}\")\n")
    else()
      string(CONCAT content
        "if(EXISTS [==[${tests_file}]==])\n"
        "  include([==[${tests_file}]==])\n")
    endif()
    string(APPEND content
      "else()\n"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
      "endif()\n")
    file(WRITE ${include_file} "${content}")
  else()
    # ctest lists the checks when it reads its scripts, whenever the executable is newer than
    # the last listing; an executable not built yet (in this configuration) gives the same
    # failing test as POST_BUILD's.
    string(CONCAT content
      "if(NOT EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
      "else()\n"
      "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
      "     [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${tests_file}]==])\n"
      "    execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -D [==[TORVEL_SETTINGS=${settings_file}]==]\n"
      "                    -P [==[${script}]==] RESULT_VARIABLE result)\n"
      "    if(NOT result EQUAL 0)\n"
      "      message(FATAL_ERROR [==[listing the checks of ${target} failed]==])\n"
      "    endif()\n"
      "  endif()\n"
      "  include([==[${tests_file}]==])\n"
      "endif()\n")
    if(multi_config)
      # One script per configuration, each naming its own executable; ctest picks by -C.
      file(GENERATE OUTPUT ${base}_include-$<CONFIG>.cmake CONTENT "${content}")
      set(read_include "${base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake")
      file(WRITE ${include_file}
        "if(\"\${CTEST_CONFIGURATION_TYPE}\" STREQUAL \"\")\n"
        "${missing_config}"
        "elseif(EXISTS \"${read_include}\")\n"
        "  include(\"${read_include}\")\n"
        "else()\n"
        "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    else()
      file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

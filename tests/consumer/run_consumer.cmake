# Installs this build into a scratch prefix, then configures, builds and tests the user project
# against it: the package is found, both programs build, the listing gives each check the
# position of its function in the user's source, and each check is one CTest test.
# cmake -D BUILD_DIR=... -D SCRATCH=... -D PROJECT=... -D CXX=... -D CXX_FLAGS=... -P this file
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
set(build ${SCRATCH}/build)
run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run("configuring the user project" ${CMAKE_COMMAND} -S ${PROJECT} -B ${build} -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the user project" ${CMAKE_COMMAND} --build ${build})

# Where checks.cpp defines `function`, as the listing gives it: the line, the column of the name
# (after "void ") and the column just after it.
function(definition_members function out_var)
  file(READ ${PROJECT}/checks.cpp source)
  string(FIND "${source}" "\nvoid ${function}(" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "checks.cpp defines no ${function}")
  endif()
  string(SUBSTRING "${source}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 2")
  string(LENGTH "${function}" length)
  math(EXPR end "6 + ${length}")
  set(${out_var} "\"start_line\": ${line}, \"start_col\": 6, \"end_line\": ${line}, \"end_col\": ${end}"
      PARENT_SCOPE)
endfunction()

set(want "{ \"type\": \"suite\", \"event\": \"discovery\" }\n")
foreach(function aligns_on_the_image_address reads_back_what_it_wrote)
  definition_members(${function} members)
  string(APPEND want "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"checks::${function}\", "
         "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"checks.cpp\", ${members} }\n")
endforeach()
string(APPEND want "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, "
       "\"total\": 2, \"ignored\": 0 }\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TORVEL_ALLOW_UNSTABLE=1
          ${build}/consumer-checks -Z unstable-options --format json --list
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT err STREQUAL "" OR NOT listing STREQUAL want)
  message(FATAL_ERROR "the user project's JSON listing (status ${result}):\n${listing}${err}"
          "should be:\n${want}")
endif()

run("listing the user project's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N)
foreach(test consumer.place_section consumer.checks::aligns_on_the_image_address
        consumer.checks::reads_back_what_it_wrote)
  string(FIND "${output}" ": ${test}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no test ${test} in the user project:\n${output}")
  endif()
endforeach()
if(NOT output MATCHES "Total Tests: 3\n")
  message(FATAL_ERROR "the user project should have 3 tests:\n${output}")
endif()
run("testing the user project" ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)
message(STATUS "${output}")

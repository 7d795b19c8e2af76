# Installs this build into a scratch prefix, then configures, builds and tests the user project
# against it: the package is found, both programs build, and each check is one CTest test.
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

# Configures, builds and tests the user project of self-registered checks (registered_project/)
# against the package installed in PREFIX (by consumer.InstallPackage): the checks of its three
# sources and its static library are listed in the order of their paths, each one is a CTest
# test, and they pass (the ignored one skipped).
# cmake -D PREFIX=... -D SCRATCH=... -D PROJECT=... -D CXX=... -D CXX_FLAGS=... -P this file
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${PREFIX})
set(build ${SCRATCH}/build)
run("configuring the user project" ${CMAKE_COMMAND} -S ${PROJECT} -B ${build} -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the user project" ${CMAKE_COMMAND} --build ${build})

set(want "board::boots: test\n"
         "codec::varint::zigzags_negative_numbers: test\n"
         "layout::aligns_on_the_image_address: test\n"
         "layout::holds_words<std::array<std::uint32_t, 2>>: test\n"
         "layout::holds_words<std::vector<std::uint32_t>>: test\n"
         "relocation::reads_back_what_it_wrote: test\n"
         "relocation::rejects_a_field_outside_the_image: test\n"
         "\n7 tests, 0 benchmarks\n")
string(CONCAT want ${want})
run("listing the user project's checks" ${build}/registered-checks --list)
if(NOT output STREQUAL want)
  message(FATAL_ERROR "the user project's listing:\n${output}should be:\n${want}")
endif()

# The macro's own position: the line of the check in its source, the columns of its name.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TORVEL_ALLOW_UNSTABLE=1
          ${build}/registered-checks -Z unstable-options --format json --list --exact
          codec::varint::zigzags_negative_numbers
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
file(STRINGS ${PROJECT}/codec/varint_checks.cpp lines)
list(FIND lines "TORVEL_CHECK(codec::varint::zigzags_negative_numbers) {" index)
math(EXPR line "${index} + 1")
if(NOT result EQUAL 0 OR NOT listing MATCHES
   "\"source_path\": \"codec/varint_checks.cpp\", \"start_line\": ${line}, \"start_col\": 14, \"end_line\": ${line}, \"end_col\": 53 }")
  message(FATAL_ERROR "the position of the library's check (status ${result}):\n${listing}${err}")
endif()

run("listing the user project's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N)
if(NOT output MATCHES "Total Tests: 7\n")
  message(FATAL_ERROR "the user project should have 7 tests:\n${output}")
endif()
run("testing the user project" ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)
if(NOT output MATCHES "100% tests passed, 0 tests failed out of 7" OR NOT output MATCHES
   "registered.board::boots [.]+[*]+Skipped")
  message(FATAL_ERROR "the user project's tests:\n${output}")
endif()
message(STATUS "${output}")

# One row of the consumer table: a user project (a copy of tests/consumer/project) gets torvel_elf
# one way, is configured, built and listed, and runs its checks through CTest.
#   cmake -D ROW=<row> -D SCRATCH=<dir> -D PROJECT=<project> -D CXX=<compiler> [-D ...] -P this file
# ROW install: installs BUILD_DIR into PREFIX, which the other rows share.
# Rows against the installed package in PREFIX:
#   package         Ninja, Release (CXX_FLAGS: the flags of a sanitizer build's own package)
#   makefiles       Unix Makefiles, Release; the position step runs once per build that needs it
#   multi-config    Ninja Multi-Config, Debug and Release; ctest -C <config> runs that config's
#                   executable
#   asan, tsan      Ninja, the user's build sanitized (CXX_FLAGS), the package not
#   pkg-config      a plain Makefile (MAKEFILE) through the installed .pc files, no CMake
#   libcxx          CXX_FLAGS -stdlib=libc++: configuring stops with one line that says why
# Rows that build torvel_elf from SOURCE_DIR inside the user project:
#   subdirectory    add_subdirectory
#   fetchcontent    FetchContent from the local path
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ROW}: ${what} failed (${result}):\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

if(ROW STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  return()
endif()

set(work ${SCRATCH}/${ROW})
file(REMOVE_RECURSE ${work})
# A copy of the project, so that a row may touch its sources.
set(source ${work}/src)
file(COPY ${PROJECT}/ DESTINATION ${source})
set(build ${work}/build)

# The JSON listing of the user's check executable: each check at the position of its function
# in the user's checks.cpp.
function(definition_members function out_var)
  file(READ ${source}/checks.cpp text)
  string(FIND "${text}" "\nvoid ${function}(" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "checks.cpp defines no ${function}")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 2")
  string(LENGTH "${function}" length)
  math(EXPR end "6 + ${length}")
  set(${out_var} "\"start_line\": ${line}, \"start_col\": 6, \"end_line\": ${line}, \"end_col\": ${end}"
      PARENT_SCOPE)
endfunction()
function(check_listing executable)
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
            ${executable} -Z unstable-options --format json --list
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "" OR NOT listing STREQUAL want)
    message(FATAL_ERROR "${ROW}: the JSON listing of ${executable} (status ${result}):\n"
            "${listing}${err}should be:\n${want}")
  endif()
endfunction()

# ctest's view of the project: the program's test and each check twice, once per discovery mode
# (POST_BUILD as consumer.*, PRE_TEST as pre.*), each check's test running `executable`; then
# the run, in which every test passes.
function(check_ctest executable)
  set(config_args "")
  if(ARGC GREATER 1)
    set(config_args -C ${ARGV1})
  endif()
  run("listing the user project's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} ${config_args}
      --show-only=json-v1)
  string(JSON count LENGTH "${output}" tests)
  set(names "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${output}" tests ${i} name)
    list(APPEND names "${name}")
    if(name MATCHES "^(consumer|pre)\\.checks::")
      string(JSON command GET "${output}" tests ${i} command 0)
      if(NOT command STREQUAL executable)
        message(FATAL_ERROR "${ROW}: ${name} runs ${command}, not ${executable}")
      endif()
    endif()
  endforeach()
  list(SORT names)
  set(want consumer.checks::aligns_on_the_image_address consumer.checks::reads_back_what_it_wrote
      consumer.place_section pre.checks::aligns_on_the_image_address
      pre.checks::reads_back_what_it_wrote)
  if(NOT names STREQUAL want)
    message(FATAL_ERROR "${ROW}: the user project's tests (${config_args}) are\n  ${names}\nnot\n  ${want}")
  endif()
  run("testing the user project" ${CMAKE_CTEST_COMMAND} --test-dir ${build} ${config_args}
      --output-on-failure)
  if(NOT output MATCHES "100% tests passed, 0 tests failed out of 5")
    message(FATAL_ERROR "${ROW}: the user project's run:\n${output}")
  endif()
endfunction()

set(configure ${CMAKE_COMMAND} -S ${source} -B ${build} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(ROW MATCHES "^(package|asan|tsan|makefiles|multi-config|libcxx)$")
  list(APPEND configure -DCMAKE_PREFIX_PATH=${PREFIX})
endif()

if(ROW MATCHES "^(package|asan|tsan|subdirectory|fetchcontent)$")
  if(ROW MATCHES "^(subdirectory|fetchcontent)$")
    list(APPEND configure -DTORVEL_CONSUMER_USE=${ROW} -DTORVEL_SOURCE_DIR=${SOURCE_DIR})
  endif()
  run("configuring the user project" ${configure} -G Ninja -DCMAKE_BUILD_TYPE=Release)
  run("building the user project" ${CMAKE_COMMAND} --build ${build})
  check_listing(${build}/consumer-checks)
  check_ctest(${build}/consumer-checks)

elseif(ROW STREQUAL "makefiles")
  run("configuring the user project" ${configure} -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release)
  # The position step runs once in a build from scratch, once after the source changed, and not
  # at all when nothing did.
  function(build_counting_positions want)
    run("building the user project" ${CMAKE_COMMAND} --build ${build})
    string(REGEX MATCHALL "Finding the check positions of checks.cpp" steps "${output}")
    list(LENGTH steps count)
    if(NOT count EQUAL want)
      message(FATAL_ERROR "${ROW}: the position step ran ${count} times, not ${want}:\n${output}")
    endif()
  endfunction()
  build_counting_positions(1)
  file(TOUCH ${source}/checks.cpp)
  build_counting_positions(1)
  build_counting_positions(0)
  check_listing(${build}/consumer-checks)
  check_ctest(${build}/consumer-checks)

elseif(ROW STREQUAL "multi-config")
  # The generator's configurations: Debug, Release and RelWithDebInfo; two are built.
  run("configuring the user project" ${configure} -G "Ninja Multi-Config")
  run("building the user project (Debug)" ${CMAKE_COMMAND} --build ${build} --config Debug)
  # A configuration not built yet has, in both modes, the test that says so.
  run("listing the unbuilt configuration's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build}
      -C Release -N)
  string(REGEX MATCHALL ": consumer-checks_NOT_BUILT\n" unbuilt "${output}")
  list(LENGTH unbuilt count)
  if(NOT count EQUAL 2 OR NOT output MATCHES "Total Tests: 3\n")
    message(FATAL_ERROR "${ROW}: before Release is built, ctest -C Release lists:\n${output}")
  endif()
  run("building the user project (Release)" ${CMAKE_COMMAND} --build ${build} --config Release)
  foreach(config Debug Release)
    check_listing(${build}/${config}/consumer-checks)
    check_ctest(${build}/${config}/consumer-checks ${config})
  endforeach()
  # Without -C, ctest cannot know which executable to run: one test fails and says so.
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(result EQUAL 0 OR NOT out MATCHES "consumer-checks is built per configuration: run ctest with -C <configuration>")
    message(FATAL_ERROR "${ROW}: ctest without -C (status ${result}):\n${out}${err}")
  endif()

elseif(ROW STREQUAL "pkg-config")
  file(MAKE_DIRECTORY ${build})
  run("building the user project with make"
      ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig "CXX=${CXX}"
      make -C ${build} -f ${MAKEFILE} SRC=${source})
  check_listing(${build}/consumer-checks)
  run("running place-section" ${build}/place-section)
  if(NOT output STREQUAL "0x4c010\n")
    message(FATAL_ERROR "${ROW}: place-section printed ${output}")
  endif()
  run("running the user's checks" ${build}/consumer-checks)
  if(NOT output MATCHES "test result: ok\\. 2 passed; 0 failed;")
    message(FATAL_ERROR "${ROW}: the user's checks:\n${output}")
  endif()
  # Nothing is rebuilt when nothing changed.
  run("building again" make -C ${build} -f ${MAKEFILE} SRC=${source} -q)

elseif(ROW STREQUAL "libcxx")
  execute_process(COMMAND ${configure} -G Ninja -DCMAKE_BUILD_TYPE=Release
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(line "torvel_elf: the installed package is built on libstdc++ (the GNU C++ library), and "
      "this build's compiler (${CXX}, CMAKE_CXX_FLAGS '${CXX_FLAGS}') uses another standard "
      "library, which cannot link its archives: build with libstdc++ (no -stdlib=libc++)")
  string(CONCAT line ${line})
  # CMake wraps a message's text at its own width.
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")
  string(FIND "${flat}" "${line}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${ROW}: configuring with ${CXX_FLAGS} should stop with\n${line}...\n"
            "(status ${result}):\n${out}${err}")
  endif()

else()
  message(FATAL_ERROR "unknown row ${ROW}")
endif()
message(STATUS "${ROW}: passed")

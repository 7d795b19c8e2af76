# Fails when a source of one of the project's libraries includes a folder that its library may
# not: each folder includes only itself and the folders below it, as the README's map draws
# them. Run as `cmake -D SOURCE_DIR=<tree> -P check_layering.cmake`.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layering: SOURCE_DIR is not set")
endif()

# folder|the include prefixes its sources may use besides their own folder, split by commas.
set(rules
  "base"
  "runtime|base/"
  "runner/options|base/"
  "runner/report|base/,runner/options/,runtime/check.hpp,runtime/compact_text.hpp,runtime/optional_text.hpp"
  "runner/exec|base/,runtime/,runner/options/,runner/report/"
  "runner/run|base/,runtime/,runner/options/,runner/report/,runner/exec/"
  "crates/torvel-elf/src|base/")
# The self-check build of the library and the executable's entry point are the runner's users.
set(exceptions
  "crates/torvel-elf/src/lib.cpp|runtime/assert.hpp,runtime/check_table.hpp"
  "crates/torvel-elf/src/self_checks.hpp|runtime/assert.hpp,runtime/check_table.hpp,runtime/check.hpp"
  "crates/torvel-elf/src/main.cpp|runner/run/run.hpp")

set(project_prefixes base/ runtime/ runner/ crates/ tests/ bench/ tools/)
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" rule "${rule}")
  string(REPLACE "," ";" rule "${rule}")
  list(POP_FRONT rule folder)
  set(allowed ${rule} "${folder}/")
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.hpp)
  foreach(source IN LISTS sources)
    set(source_allowed ${allowed})
    foreach(exception IN LISTS exceptions)
      string(REPLACE "|" ";" exception "${exception}")
      string(REPLACE "," ";" exception "${exception}")
      list(POP_FRONT exception file)
      if(file STREQUAL source)
        list(APPEND source_allowed ${exception})
      endif()
    endforeach()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" included "${line}")
      set(ours FALSE)
      foreach(prefix IN LISTS project_prefixes)
        string(FIND "${included}" "${prefix}" at)
        if(at EQUAL 0)
          set(ours TRUE)
        endif()
      endforeach()
      if(NOT ours)
        continue()
      endif()
      set(ok FALSE)
      foreach(prefix IN LISTS source_allowed)
        string(FIND "${included}" "${prefix}" at)
        if(prefix AND at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND violations "${source}: includes ${included}, which ${folder}/ may not\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "layering broken:\n${violations}")
endif()

# What `cmake --install` puts under the prefix, and the package that find_package(torvel_elf)
# loads from it:
#   lib/libtorvel_*.a           the library and the runtime and runner libraries
#   include/torvel_elf/         lib.hpp, and the runtime's and runner's headers in their folders
#   bin/torvel-elf-selfcheck    the self-check executable
#   bin/torvel-check-positions  the generator of check positions
#   lib/cmake/torvel_elf/       the package: targets torvel::elf, torvel::runner, torvel::main
#                               and torvel::check-positions, torvel_check_positions() and
#                               torvel_discover_checks()
# The folders' own files know nothing of packaging; this is its one home.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVEL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/torvel_elf)
set(torvel_header_dir ${CMAKE_INSTALL_INCLUDEDIR}/torvel_elf)

# The libraries, by their name in the package (torvel::<name>).
set(torvel_exported
  torvel_elf elf
  torvel_base base
  torvel_runtime runtime
  torvel_options options
  torvel_report report
  torvel_exec exec
  torvel_run run
  torvel_runner runner
  torvel_main main)

# A project that builds this one as a subproject includes the headers as an installed user does,
# <torvel_elf/lib.hpp>: the build tree holds the same folder, made of links into the sources.
set(torvel_build_include ${PROJECT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${torvel_build_include}/torvel_elf)
foreach(entry lib.hpp=crates/torvel-elf/src/lib.hpp base=base runtime=runtime runner=runner)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 link_name)
  list(GET entry 1 target_path)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${target_path} ${torvel_build_include}/torvel_elf/${link_name}
       SYMBOLIC)
endforeach()

# The folders name the source tree as their include directory, which only the build tree has.
# The library's own header includes nothing of the project, so torvel::elf gives its users only
# <torvel_elf/...>; the runner's headers include one another from the project root, so
# torvel::runner's users also get that root, include/torvel_elf.
while(torvel_exported)
  list(POP_FRONT torvel_exported target export_name)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(build_dirs ${torvel_build_include})
  if(dirs)
    list(APPEND build_dirs ${dirs})
  endif()
  set(install_dirs ${CMAKE_INSTALL_INCLUDEDIR})
  if(NOT target STREQUAL "torvel_elf")
    list(APPEND install_dirs ${torvel_header_dir})
  endif()
  list(TRANSFORM build_dirs REPLACE "^(.+)$" "$<BUILD_INTERFACE:\\1>")
  list(TRANSFORM install_dirs REPLACE "^(.+)$" "$<INSTALL_INTERFACE:\\1>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${build_dirs} ${install_dirs})
  set_property(TARGET ${target} PROPERTY EXPORT_NAME ${export_name})
  add_library(torvel::${export_name} ALIAS ${target})
  if(TORVEL_INSTALL)
    install(TARGETS ${target} EXPORT torvel_elf_targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endwhile()

# The generator, by the name that torvel_check_positions() runs it by, here as in the package.
set_property(TARGET torvel-check-positions PROPERTY EXPORT_NAME check-positions)
add_executable(torvel::check-positions ALIAS torvel-check-positions)

if(NOT TORVEL_INSTALL)
  return()
endif()

# The installed archive must link for a user whose link is not optimised across objects, or whose
# compiler is another: its objects carry machine code beside the link-time form.
get_target_property(elf_ipo torvel_elf INTERPROCEDURAL_OPTIMIZATION_RELEASE)
if(elf_ipo AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(torvel_elf PRIVATE $<$<CONFIG:Release>:-ffat-lto-objects>)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/crates/torvel-elf/src/lib.hpp DESTINATION ${torvel_header_dir})
foreach(folder base runtime runner)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${torvel_header_dir}/${folder}
          FILES_MATCHING PATTERN "*.hpp")
endforeach()
install(TARGETS torvel-elf-selfcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS torvel-check-positions EXPORT torvel_elf_targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT torvel_elf_targets NAMESPACE torvel:: FILE torvel_elf_targets.cmake
        DESTINATION ${TORVEL_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/torvel_elfConfig.cmake.in
  ${PROJECT_BINARY_DIR}/torvel_elfConfig.cmake INSTALL_DESTINATION ${TORVEL_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/torvel_elfConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/torvel_elfConfig.cmake
  ${PROJECT_BINARY_DIR}/torvel_elfConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TorvelCheckPositions.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TorvelDiscoverChecks.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TorvelDiscoverChecksScript.cmake
  DESTINATION ${TORVEL_PACKAGE_DIR})

# What `cmake --install` puts under the prefix, and the package that find_package(torvel_elf)
# loads from it:
#   lib/libtorvel_*.a           the library and the runtime and runner libraries
#   include/torvel_elf/         lib.hpp, and the runtime's and runner's headers in their folders
#   bin/torvel-elf-selfcheck    the self-check executable
#   bin/torvel-check-positions  the generator of check positions
#   lib/cmake/torvel_elf/       the package: targets torvel::elf, torvel::runner and
#                               torvel::check-positions, torvel_check_positions() and
#                               torvel_discover_checks()
#   lib/pkgconfig/              torvel_elf.pc and torvel_elf_runner.pc, the same two libraries
#                               for a build that uses pkg-config instead of CMake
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
  torvel_runner runner)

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

# The pkg-config files: the same two libraries for a build without CMake. Their flags are made from
# the targets' own link interfaces, so that they follow what the CMake package links; every
# archive is static, so everything goes into Libs. The prefix is found from the file's own place,
# so that an installed tree can be moved.
function(torvel_pkg_config_libs target out)
  # Link order: each archive before what it needs; a name met again moves to its later place.
  set(pending ${target})
  set(order "")
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    list(REMOVE_ITEM order "${item}")
    list(APPEND order "${item}")
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(PREPEND pending ${deps})
      endif()
    endif()
  endwhile()
  set(flags "")
  foreach(item IN LISTS order)
    if(item STREQUAL "Threads::Threads")
      list(APPEND flags -pthread)
    elseif(TARGET ${item})
      get_target_property(type ${item} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND flags -l${item})
      endif()
      get_target_property(options ${item} INTERFACE_LINK_OPTIONS)
      if(options)
        list(APPEND flags ${options})
      endif()
    elseif(item MATCHES "^-" OR IS_ABSOLUTE "${item}")
      list(APPEND flags "${item}")
    else()
      list(APPEND flags -l${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES flags)
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

set(torvel_pkg_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${torvel_pkg_dir}")
  set(torvel_pkg_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH torvel_pkg_up /prefix/${torvel_pkg_dir} /prefix)
  string(REGEX REPLACE "/$" "" torvel_pkg_up "${torvel_pkg_up}")
  set(torvel_pkg_prefix "\${pcfiledir}/${torvel_pkg_up}")
endif()
torvel_pkg_config_libs(torvel_elf torvel_elf_libs)
torvel_pkg_config_libs(torvel_runner torvel_runner_libs)
# torvel_elf_runner.pc names the archives of both, since each archive must come before those it
# uses on a static link line.
string(REPLACE "-ltorvel_elf " "" torvel_runner_libs "${torvel_runner_libs} ")
string(STRIP "${torvel_runner_libs}" torvel_runner_libs)
set(torvel_pc_head
  "prefix=${torvel_pkg_prefix}\n"
  "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
  "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n"
  "bindir=\${prefix}/${CMAKE_INSTALL_BINDIR}\n")
string(CONCAT torvel_pc_head ${torvel_pc_head})
file(WRITE ${PROJECT_BINARY_DIR}/pkgconfig/torvel_elf.pc
  "${torvel_pc_head}\n"
  "Name: torvel_elf\n"
  "Description: Image-layout primitives of the Vardenix toolchain: ELF image access, relocations, alignment\n"
  "Version: ${PROJECT_VERSION}\n"
  "Cflags: -I\${includedir}\n"
  "Libs: -L\${libdir} ${torvel_elf_libs}\n")
file(WRITE ${PROJECT_BINARY_DIR}/pkgconfig/torvel_elf_runner.pc
  "${torvel_pc_head}"
  "# The generator of check positions, run on a check source before it is compiled:\n"
  "#   $(check_positions) SOURCE NAME OUT writes OUT, the positions.inc that SOURCE includes.\n"
  "check_positions=\${bindir}/torvel-check-positions\n\n"
  "Name: torvel_elf_runner\n"
  "Description: The check runtime and runner of torvel_elf, for a check executable that calls torvel::run_main\n"
  "Version: ${PROJECT_VERSION}\n"
  "Requires: torvel_elf = ${PROJECT_VERSION}\n"
  "Cflags: -I\${includedir} -I\${includedir}/torvel_elf -pthread\n"
  "Libs: -L\${libdir} ${torvel_runner_libs}\n")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/torvel_elf.pc
              ${PROJECT_BINARY_DIR}/pkgconfig/torvel_elf_runner.pc
        DESTINATION ${torvel_pkg_dir})

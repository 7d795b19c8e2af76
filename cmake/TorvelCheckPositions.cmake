# torvel_check_positions(<target> <source> [<other source>...])
#
# Finds the check positions of <source> before <target> compiles it: the generator
# torvel::check-positions writes "<source's name without extension>.positions.inc" (the array
# kCheckPositions), which <source> includes in front of its torvel::check_table. A registered
# function that <source> does not define is looked for in the other sources given, in their
# order. runtime/check_table.hpp says why positions are found this way. A registration whose
# function the generator cannot find stops the build there, naming the check. Positions name each
# source by its path from the top of the source tree, as this project's failure reports name
# files.
#
# Each source gets a folder of its own for its include, seen by that source alone, so that
# sources of one name in different folders of a target do not meet, nor one source built into
# two targets.
function(torvel_check_positions target source)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "torvel_check_positions: ${target} is not a target")
  endif()
  get_filename_component(absolute ${source} ABSOLUTE)
  file(RELATIVE_PATH recorded ${CMAKE_SOURCE_DIR} ${absolute})
  get_filename_component(stem ${source} NAME_WE)
  get_filename_component(folder ${absolute} DIRECTORY)
  string(MD5 folder_key "${folder}")
  string(SUBSTRING ${folder_key} 0 12 folder_key)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.positions/${folder_key})
  set(out ${dir}/${stem}.positions.inc)
  file(MAKE_DIRECTORY ${dir})
  set(others "")
  set(other_files "")
  foreach(other IN LISTS ARGN)
    get_filename_component(other_absolute ${other} ABSOLUTE)
    file(RELATIVE_PATH other_recorded ${CMAKE_SOURCE_DIR} ${other_absolute})
    list(APPEND others ${other_absolute} ${other_recorded})
    list(APPEND other_files ${other_absolute})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND torvel::check-positions ${absolute} ${recorded} ${out} ${others}
    DEPENDS ${absolute} ${other_files} torvel::check-positions
    COMMENT "Finding the check positions of ${recorded}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  set_property(SOURCE ${absolute} TARGET_DIRECTORY ${target} APPEND PROPERTY
               INCLUDE_DIRECTORIES "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${target}>:${dir}>")
endfunction()

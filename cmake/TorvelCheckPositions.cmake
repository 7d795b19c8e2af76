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
#
# The generator rewrites its output only when the positions change, so that only a moved check
# recompiles its source. The step's own output is therefore a stamp, and the positions file its
# by-product: Make, which has no notion of an output left unchanged on purpose, would otherwise
# find the positions older than the source at every build and run the step again (twice per build,
# once for the target's sources and once for the object's dependencies); Ninja restats the
# by-product as it did the output. The positions are the same in every configuration, so one step
# serves all of a multi-configuration generator's configurations.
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
  set(stamp ${dir}/${stem}.positions.stamp)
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
    OUTPUT ${stamp}
    BYPRODUCTS ${out}
    COMMAND torvel::check-positions ${absolute} ${recorded} ${out} ${others}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${absolute} ${other_files} torvel::check-positions
    COMMENT "Finding the check positions of ${recorded}"
    VERBATIM)
  target_sources(${target} PRIVATE ${stamp} ${out})
  set_property(SOURCE ${absolute} TARGET_DIRECTORY ${target} APPEND PROPERTY
               INCLUDE_DIRECTORIES "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${target}>:${dir}>")
endfunction()

# torvel_check_positions(<target> <source>)
#
# Finds the check positions of <source> before <target> compiles it: the generator
# torvel::check-positions writes "<source's name without extension>.positions.inc" (the array
# kCheckPositions), which <source> includes in front of its torvel::check_table.
# runtime/check_table.hpp says why positions are found this way. A registration whose function
# the generator cannot find stops the build there, naming the check. Positions name <source> by
# its path from the top of the source tree, as this project's failure reports name files.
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
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.positions)
  set(out ${dir}/${stem}.positions.inc)
  set(stamp ${dir}/${stem}.positions.stamp)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${out}
    COMMAND torvel::check-positions ${absolute} ${recorded} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${absolute} torvel::check-positions
    COMMENT "Finding the check positions of ${recorded}"
    VERBATIM)
  target_sources(${target} PRIVATE ${stamp} ${out})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

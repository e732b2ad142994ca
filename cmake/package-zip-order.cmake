# Run by CPack once it has made the zip (CPACK_POST_BUILD_SCRIPTS). CPack
# puts the entries in the order the file system lists the staged folder,
# which is not the same on two file systems; the zip is made again with
# Info-ZIP from the same staged files: entries sorted by name, without the
# extra fields (owner, access time) that differ from build to build, each
# with its file's time, the package's (cmake/package-staged-times.cmake),
# read as UTC (a zip's times are local).
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(staged "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  file(GLOB_RECURSE entries RELATIVE "${staged}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT entries)
  list(JOIN entries "\n" listing)
  file(WRITE "${zip}.entries" "${listing}\n")
  file(REMOVE "${zip}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D "${zip}" -@
                  INPUT_FILE "${zip}.entries" WORKING_DIRECTORY "${staged}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${zip}.entries")
endforeach()

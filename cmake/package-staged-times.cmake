# Run by CPack once the files are staged, before they are packed
# (CPACK_PRE_BUILD_SCRIPTS): the zip takes each entry's time from its file,
# which is the time it was built or installed; every file and folder gets
# the package's time instead (cmake/package-time.cmake).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  list(APPEND staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)
endif()

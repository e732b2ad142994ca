# Read by CPack as it makes a package (CPACK_PROJECT_CONFIG_FILE): the time
# that every file in the package carries, so that two builds of one commit
# give the same package. SOURCE_DATE_EPOCH where it is set (Debian's rule
# for reproducible builds), else the time of the last commit; without git,
# the time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY "${CPACK_ORV_SOURCE_DIR}"
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
endif()

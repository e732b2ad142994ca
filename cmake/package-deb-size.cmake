# Run by CPack once it has made the .deb packages (CPACK_POST_BUILD_SCRIPTS).
# CPack's Installed-Size counts each folder at the size its file system
# gives it (4 KiB on ext4, less on tmpfs), so the same package built on
# another file system would differ there. Each package is made again with
# dpkg-deb from its own contents, with Installed-Size counted as Debian's
# tools count it: each file's size in KiB, rounded up, and 1 KiB for each
# folder and link. dpkg-deb takes its times from SOURCE_DATE_EPOCH
# (cmake/package-time.cmake) and sorts the entries. Its modes are those
# Debian gives: every folder 0755, every file 0755 where it is executable
# and 0644 otherwise; CPack makes the folders with the builder's umask (0700
# under 0077: a module only root could load), and its files' modes follow
# the build's.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE contents LIST_DIRECTORIES true "${tree}/*")
  set(kib 0)
  foreach(path IN LISTS contents)
    if(path MATCHES "^${tree}/DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${path}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  execute_process(COMMAND find "${tree}" -type d -exec chmod 0755 {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find "${tree}" -type f -perm /111 -exec chmod 0755 {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find "${tree}" -type f ! -perm /111 -exec chmod 0644 {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  file(REMOVE "${deb}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()

# What is installed, and the packages CPack makes of it: two .deb packages
# on Linux (orv, the program; orv-gui, its desktop windows), a zip on
# Windows. `cmake --build --preset linux --target package` (or the windows
# preset) writes them into the build folder.

# The contact values live in one place, the header the program shows them from.
file(STRINGS ${PROJECT_SOURCE_DIR}/res/contact.h contact_lines REGEX "^#define ORV_CONTACT_")
foreach(line IN LISTS contact_lines)
  if(line MATCHES "^#define (ORV_CONTACT_[A-Z]+) +\"([^\"]*)\"")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

# The licence, in the form each package wants it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)\n")
  message(FATAL_ERROR "LICENSE: no copyright line")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")

set(CPACK_PACKAGE_NAME orv)
set(CPACK_PACKAGE_VENDOR "The orv developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
# The packages' times: the last commit's (or SOURCE_DATE_EPOCH's).
set(CPACK_ORV_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package-time.cmake")

if(WIN32)
  # One folder, orv-VERSION-win32\, so that unpacking spills nothing beside
  # it; the texts with Windows line ends, for Notepad.
  configure_file(${PROJECT_SOURCE_DIR}/res/readme.txt ${PROJECT_BINARY_DIR}/readme.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/license.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS orv RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/readme.txt ${PROJECT_BINARY_DIR}/license.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "orv-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package-staged-times.cmake")
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package-zip-order.cmake")
else()
  include(GNUInstallDirs)

  # Who made the package and where the project lives, as the packages' own
  # fields say it. The program's texts keep their contact values (res/contact.h);
  # these are the packager's, as Debian's tools take them from DEBFULLNAME and
  # DEBEMAIL. With no homepage given, the field is left out.
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(maintainer "orv developers <${ORV_CONTACT_EMAIL}>")
  endif()
  set(ORV_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING "The packages' Maintainer field: Name <address>")
  set(ORV_PACKAGE_HOMEPAGE "" CACHE STRING "The packages' Homepage field (none when empty)")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORV_PACKAGE_MAINTAINER}")
  if(ORV_PACKAGE_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORV_PACKAGE_HOMEPAGE}")
  endif()

  # The program, which works on the terminal alone.
  install(TARGETS orv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orv)

  # Debian keeps manual pages and change logs compressed, without a time
  # stamp, so that the same sources give the same package.
  set(manual_page ${CMAKE_CURRENT_BINARY_DIR}/orv.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/orv.1 ${manual_page} @ONLY)
  set(compressed_manual ${CMAKE_CURRENT_BINARY_DIR}/orv.1.gz)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${compressed_manual}
    COMMAND gzip -9 -n -c ${manual_page} > ${compressed_manual}
    DEPENDS ${manual_page} VERBATIM)
  add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/res/debian/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/debian/changelog VERBATIM)
  add_custom_target(orv_package_texts ALL DEPENDS ${compressed_manual} ${changelog})
  install(FILES ${compressed_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT orv)

  # The licence as a machine-readable Debian copyright file.
  string(FIND "${license}" "Permission is hereby granted" terms_start)
  string(SUBSTRING "${license}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  set(copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
  file(CONFIGURE OUTPUT ${copyright} @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orv

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${terms}
")


  # Symbol tables and the compiler's notes go, as Debian's own packages lose
  # them: stripping keeps the .comment section, objcopy drops it.
  set(stripped_files "${CMAKE_INSTALL_BINDIR}/orv|orv")

  # Each package carries the licence and the change log in its own folder.
  set(components orv)
  if(TARGET orv_gui)
    list(APPEND components orv-gui)
    list(APPEND stripped_files "${ORV_MODULE_DIR}/orv-gui.so|orv-gui")

    # The menu entry and its icons come with the desktop module only: a menu
    # that starts orv where it has no windows would show nothing at all.
    install(FILES ${PROJECT_SOURCE_DIR}/res/orv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT orv-gui)
    # The program's own picture as a drawing, and as bitmaps for the menus
    # that want one of their size (drawn by res/make-icons, kept in res/icons/).
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/orv.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            COMPONENT orv-gui)
    foreach(size 32 48)
      install(FILES ${PROJECT_SOURCE_DIR}/res/icons/orv-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orv.png COMPONENT orv-gui)
    endforeach()
  endif()
  foreach(component IN LISTS components)
    install(FILES ${copyright} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
    # The package's change log (its versions, not the program's) and what
    # lintian would say wrongly of the package, and why, mean something only
    # inside the package. EXCLUDE_FROM_ALL: CPack installs each component by
    # name and so takes them; a plain `cmake --install` of everything leaves
    # them out.
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/res/debian/${component}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${component}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()

  if(CMAKE_OBJCOPY)
    foreach(entry IN LISTS stripped_files)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 file)
      list(GET entry 1 component)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
    endforeach()
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package-deb-size.cmake")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${components})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Each package depends on the libraries its files link, as dpkg-shlibdeps
  # finds them.
  set(CPACK_DEBIAN_ORV_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_ORV-GUI_PACKAGE_SHLIBDEPS ON)
  # The summary is each package's own first line below.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

  set(CPACK_DEBIAN_ORV_PACKAGE_NAME orv)
  set(CPACK_DEBIAN_ORV_DESCRIPTION "code a file into another under a password
orv codes a file into another under a password, and back again with the
same password. The coding is a keyed transform of each byte on its own that
undoes itself: the coded file is exactly as long as the source, has no
header, and coding it again with the same password gives the source back.
The password is typed in a dialog or on the terminal, given on the command
line, or read from a file.

orv is not strong encryption: there is no salt, no key stretching and no
integrity check, a wrong password is not detected, and anyone who knows
part of a file can work out the key. Where secrecy matters, use gpg or age.

This package holds the program, which asks on the terminal; orv-gui adds
its windows on the desktop.")

  set(CPACK_DEBIAN_ORV-GUI_PACKAGE_NAME orv-gui)
  set(CPACK_DEBIAN_ORV-GUI_PACKAGE_SECTION x11)
  set(CPACK_DEBIAN_ORV-GUI_DESCRIPTION "desktop windows for orv, the file coder
orv codes a file into another under a password, and back again with the
same password. It is not strong encryption: there is no salt, no key
stretching and no integrity check.

This package holds orv's windows on a Linux desktop (Qt 6 Widgets): the
usage box, the file choosers, the password dialog and the messages, which
orv loads when it finds a display, and the menu entry that starts orv
without words. On a Wayland desktop without X, Qt needs qt6-wayland.")
  if(TARGET orv_gui)
    # Suggested, not recommended: apt installs what is recommended, and the
    # windows would bring Qt onto a server that has no desktop to show them.
    set(CPACK_DEBIAN_ORV_PACKAGE_SUGGESTS orv-gui)
    # The module is loaded by this very version of the program.
    set(CPACK_DEBIAN_ORV-GUI_PACKAGE_DEPENDS "orv (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_ORV-GUI_PACKAGE_SUGGESTS qt6-wayland)
  endif()
endif()

include(CPack)

# What is installed, and the packages CPack makes of it: a .deb on Linux, a
# zip on Windows. `cmake --build --preset linux --target package` (or the
# windows preset) writes the package into the build folder.

# The contact values live in one place, the header the program shows them from.
file(STRINGS ${PROJECT_SOURCE_DIR}/res/contact.h contact_lines REGEX "^#define ORV_CONTACT_")
foreach(line IN LISTS contact_lines)
  if(line MATCHES "^#define (ORV_CONTACT_[A-Z]+) +\"([^\"]*)\"")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

set(CPACK_PACKAGE_NAME orv)
set(CPACK_PACKAGE_VENDOR "The orv developers")
set(CPACK_PACKAGE_CONTACT "orv developers <${ORV_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ORV_CONTACT_WWW}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS orv RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/res/readme.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "orv-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  install(TARGETS orv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Debian keeps manual pages compressed.
  set(manual ${CMAKE_CURRENT_BINARY_DIR}/orv.1.gz)
  add_custom_command(OUTPUT ${manual}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/man/orv.1 > ${manual}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/orv.1 VERBATIM)
  add_custom_target(orv_manual ALL DEPENDS ${manual})
  install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES ${PROJECT_SOURCE_DIR}/res/orv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The menu's icon: the program's own icon, drawn from the same picture.
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/orv.svg)
  add_custom_command(OUTPUT ${icon}
    COMMAND bash ${PROJECT_SOURCE_DIR}/res/make-icon-svg ${PROJECT_SOURCE_DIR}/res/orv-icon.txt ${icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/res/make-icon-svg ${PROJECT_SOURCE_DIR}/res/orv-icon.txt VERBATIM)
  add_custom_target(orv_menu_icon ALL DEPENDS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The windows need Qt, but orv works on the terminal without it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6widgets6, qt6-wayland")
endif()

include(CPack)

# The Debian package of the server as a systemd service: the unit, its system user and folders,
# the settings file under /etc, and the maintainer scripts that set them up. `bash scripts/package`
# builds it.

set(KORVELWALL_PACKAGE_MAINTAINER "KorvelWall maintainers <maintainers@korvelwall.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# Unit, sysusers.d and tmpfiles.d entries live under /usr/lib whatever the library folder is.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvelwall-server.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvelwall-server.sysusers
        DESTINATION lib/sysusers.d RENAME korvelwall-server.conf)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvelwall-server.tmpfiles
        DESTINATION lib/tmpfiles.d RENAME korvelwall-server.conf)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvelwallserversetup.ini
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/korvelwall)

set(KORVELWALL_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KORVELWALL_CHANGELOG}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${KORVELWALL_CHANGELOG}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    VERBATIM)
add_custom_target(korvelwall-changelog ALL DEPENDS ${KORVELWALL_CHANGELOG})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${KORVELWALL_CHANGELOG}
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvelwall-server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvelwall-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVELWALL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVELWALL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack indents the lines after the first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "back-office server of the Korvel memorial wall display
Imports the nominal rolls that operators drop into a folder as CSV files into
one SQLite database per conflict, rebuilds the order of the names on the wall
and keeps a display schedule for the coming year. Runs as a systemd service
under its own user, or with a window on a desktop.")
# The libraries the binary links, plus the shell that runs every import and the plugin that draws
# the window's icon, which Qt loads at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sqlite3, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

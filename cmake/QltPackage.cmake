# The Debian package (scripts/package): the programs in bin/, the browser host in lib/qltpass/ beside
# a link to the application (the host starts `qltpass --owner-prompt` from its own folder), the
# desktop file, the icon and the PAM service. dpkg-shlibdeps finds the libraries; what Qt loads at
# run time is named below.
include(GNUInstallDirs)

set(QLT_HELPER_DIR ${CMAKE_INSTALL_LIBDIR}/qltpass)
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
    # Debian's multiarch libdir; the programs look in <prefix>/lib/qltpass.
    set(QLT_HELPER_DIR lib/qltpass)
endif()
install(TARGETS qltpass-host qltpass-host-cold qltpass-host-serve RUNTIME DESTINATION ${QLT_HELPER_DIR})
install(CODE "file(CREATE_LINK ../../${CMAKE_INSTALL_BINDIR}/qltpass
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QLT_HELPER_DIR}/qltpass\" SYMBOLIC)")
install(FILES packaging/qltpass.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/qltpass.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# PAM reads only /etc/pam.d, whatever the prefix.
install(FILES packaging/pam.d-qltpass DESTINATION /etc/pam.d RENAME qltpass)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qltpass)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QLT Pass <qltpass@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Household password manager with a Korean interface")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Korean texts, its window system and picture plugins, and the PAM modules the service names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, libpam-runtime")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, desktop-file-utils")
# The PAM service is the administrator's to change; upgrades keep their change.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

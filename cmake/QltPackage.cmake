# The Debian package (scripts/package): the programs in bin/, the browser host in lib/qltpass/ beside
# a link to the application (the host starts `qltpass --owner-prompt` from its own folder), the
# desktop file, the icon, the PAM service and the documentation. dpkg-shlibdeps finds the libraries;
# what Qt loads at run time is named below.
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

# What Debian asks of every package: the licence, the changelog and a manual page for each program
# in the PATH, compressed as dpkg expects (gzip -9n: nothing of the build machine or time inside).
# The pages carry the version and the date of the changelog's latest entry.
file(STRINGS packaging/changelog QLT_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^.*, ([0-9]+ [A-Za-z]+ [0-9]+) .*$" "\\1" QLT_RELEASE_DATE "${QLT_CHANGELOG_SIGNATURE}")
set(QLT_DOC_BUILD_DIR ${PROJECT_BINARY_DIR}/packaging)
configure_file(packaging/changelog ${QLT_DOC_BUILD_DIR}/changelog COPYONLY)
set(QLT_MAN_PAGES)
foreach(program IN ITEMS qltpass qltpass-cloud qltpass-autofill qltpass-safari)
    configure_file(packaging/man/${program}.1.in ${QLT_DOC_BUILD_DIR}/${program}.1 @ONLY)
    list(APPEND QLT_MAN_PAGES ${QLT_DOC_BUILD_DIR}/${program}.1.gz)
endforeach()
foreach(compressed IN LISTS QLT_MAN_PAGES ITEMS ${QLT_DOC_BUILD_DIR}/changelog.gz)
    string(REGEX REPLACE "\\.gz$" "" plain ${compressed})
    add_custom_command(OUTPUT ${compressed} COMMAND gzip -9nkf ${plain} DEPENDS ${plain} VERBATIM)
endforeach()
add_custom_target(qlt_package_docs ALL DEPENDS ${QLT_MAN_PAGES} ${QLT_DOC_BUILD_DIR}/changelog.gz)
install(FILES ${QLT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${QLT_DOC_BUILD_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qltpass)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qltpass)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QLT Pass <packages@qltpass.kr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Household password manager with a Korean interface")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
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

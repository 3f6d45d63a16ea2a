# Installing the program like a desktop program: the three executables in
# bin (kestrune finds kestrune-unpack beside itself), the window program that
# kestrune starts in libexec/kestrune, a desktop entry and an icon in the XDG
# places; and a Debian package of the same (scripts/package).
include(GNUInstallDirs)

install(TARGETS kestrune kestrune-unpack kestrune-sites RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KESTRUNE_BUILD_GUI)
  install(TARGETS kestrune-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrune)
endif()

# Built with the stand-in sites' ports as its roots, the program started
# from the menu serves the stand-in sites itself.
set(_demo_roots "http://127.0.0.1:47801;http://127.0.0.1:47802;http://127.0.0.1:47803;https://127.0.0.1:47804;http://127.0.0.1:47805")
set(_roots "${KESTRUNE_ROOT_SOURCE0};${KESTRUNE_ROOT_SOURCE1};${KESTRUNE_ROOT_SOURCE1_DOWNLOAD};${KESTRUNE_ROOT_SOURCE2};${KESTRUNE_ROOT_UPDATE}")
if(_roots STREQUAL _demo_roots)
  set(KESTRUNE_DESKTOP_EXEC "kestrune --demo")
else()
  set(KESTRUNE_DESKTOP_EXEC "kestrune")
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/kestrune.desktop.in ${PROJECT_BINARY_DIR}/data/kestrune.desktop @ONLY)
if(KESTRUNE_BUILD_GUI)
  install(FILES ${PROJECT_BINARY_DIR}/data/kestrune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/kestrune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The same picture rendered at 128 px, for launchers that show no SVG.
  install(FILES ${PROJECT_SOURCE_DIR}/data/kestrune.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrune")
set(CPACK_PACKAGE_CONTACT "Kestrune developers <kestrune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds and downloads complete novels from three novel-sharing sites")
set(CPACK_PACKAGE_DESCRIPTION "A desktop program that searches and browses three novel-sharing sites, \
shows a book's cover and introduction, downloads the book and unpacks its archive. \
Headless commands do the same from a terminal; kestrune-sites serves stand-in sites \
on loopback to try it on.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries come from dpkg-shlibdeps (Qt's for the window program
# alone); these are what the programs load or read otherwise: Qt's platform
# plugins, a font with Chinese characters, and the system's trusted
# certificates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
if(KESTRUNE_BUILD_GUI)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
  # What opens the update page in the web browser.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
endif()
include(CPack)

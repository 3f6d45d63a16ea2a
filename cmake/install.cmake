# Installing the program like a desktop program: the three executables in
# bin (kestrune finds kestrune-unpack beside itself), the window program that
# kestrune starts in libexec/kestrune, a desktop entry and an icon in the XDG
# places; and a Debian package of the same (scripts/package).
include(GNUInstallDirs)

install(TARGETS kestrune kestrune-unpack kestrune-sites RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KESTRUNE_BUILD_GUI)
  install(TARGETS kestrune-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrune)
endif()

if(KESTRUNE_BUILD_GUI)
  # The menu entry opens the window; the stand-in sites stay `kestrune --demo`
  # away (the built-in roots are their addresses until a real one is stored).
  install(FILES ${PROJECT_SOURCE_DIR}/data/kestrune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/kestrune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The same picture rendered at 128 px, for launchers that show no SVG.
  install(FILES ${PROJECT_SOURCE_DIR}/data/kestrune.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()

# Manual pages, made from each program's own --help and a template in
# data/man around it.
set(_man_pages)
foreach(_program kestrune kestrune-unpack kestrune-sites)
  set(_page ${PROJECT_BINARY_DIR}/man/${_program}.1.gz)
  add_custom_command(
    OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${_program}> -DTEMPLATE=${PROJECT_SOURCE_DIR}/data/man/${_program}.1.in
            -DOUTPUT=${_page} -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
    DEPENDS ${_program} ${PROJECT_SOURCE_DIR}/data/man/${_program}.1.in ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
    COMMENT "Writing the manual page of ${_program}"
    VERBATIM)
  list(APPEND _man_pages ${_page})
endforeach()
add_custom_target(manpages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What a Debian package carries beside the programs: its changelog (a native
# package's, changelog.gz) and the copyright file naming the licences of the
# code compiled in. The changelog's newest entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog _newest LIMIT_COUNT 1)
if(NOT _newest MATCHES "^kestrune \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/debian/changelog: the newest entry is not version ${PROJECT_VERSION}: ${_newest}")
endif()
set(_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(
  OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/data/debian/changelog ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrune)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrune")
# No one receives mail for the package yet: a placeholder address.
set(CPACK_PACKAGE_CONTACT "Kestrune developers <kestrune@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds and downloads complete novels from novel-sharing sites")
# Lines of at most 80 columns; CPack puts the summary above them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop program for readers of Chinese web novels: it searches and browses
three novel-sharing sites, shows a book's cover and introduction, downloads
the book, unpacks its archive and can write it as UTF-8 text and EPUB.
Headless commands do the same from a terminal. Until a real site address is
stored, the sources point at stand-in sites that kestrune --demo (or
kestrune-sites) serves on loopback.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries come from dpkg-shlibdeps (Qt's for the window program
# alone; Debian's libqt6gui6 holds the X11 platform plugin itself, which a
# Wayland session runs through XWayland); these are what the programs read otherwise: Qt's Chinese
# translations (the standard buttons and dialogs), a font with Chinese
# characters, and the system's trusted certificates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
if(KESTRUNE_BUILD_GUI)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
  # Qt opens web pages and folders with xdg-open, which every Debian desktop
  # installs already. A Depends or Recommends here would, on a machine
  # without a desktop, bring in xdg-utils' own recommendations down to a
  # terminal emulator, for two links the program works without.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
endif()
include(CPack)

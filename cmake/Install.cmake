# What `make install` and the Debian package put where.
#   bin/                                  brisken-intro, brisken-capture
#   share/man/man6, man1                  the manual pages, compressed
#   share/applications                    the desktop entry
#   share/icons/hicolor/NxN/apps          the icon at the usual sizes
#   share/metainfo                        the AppStream metadata
#   share/doc/brisken-intro               README, LICENSE (as copyright), changelog

install(TARGETS brisken-intro brisken-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages and the AppStream metadata name the version and the
# release date given in CMakeLists.txt.
# Manual pages are installed compressed, as Debian and most distributions do.
find_program(GZIP gzip REQUIRED)
set(man_gz)
foreach(page brisken-intro.6 brisken-capture.1)
  string(REGEX MATCH "[0-9]$" section ${page})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/man/${page} > ${out}
                     DEPENDS ${CMAKE_BINARY_DIR}/man/${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND man_gz ${out})
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG > ${changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG)
add_custom_target(docs ALL DEPENDS ${man_gz} ${changelog})

install(FILES data/brisken-intro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/org.example.brisken_intro.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/org.example.brisken_intro.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/org.example.brisken_intro.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${BRISKEN_ICON_SIZES})
  install(FILES ${BRISKEN_ICONS}/${size}x${size}/apps/brisken-intro.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES README.md ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The Debian package: `make deb`. Runtime dependencies are found by
# dpkg-shlibdeps from the binaries themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisken-intro)
set(CPACK_PACKAGE_VENDOR "The brisken-intro authors")
set(CPACK_PACKAGE_CONTACT "The brisken-intro authors <brisken-intro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VGA screen intro in the manner of the 1990s")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Two framed, lettered banners and a chevron of 261 dots, drawn twice and\n"
       "mirrored about the centre line, swinging and swaying until a key is\n"
       "pressed; then three credit lines on the text screen. The intro advertises\n"
       "Brisken-Tarvon. It computes VGA mode 13h exactly and shows it sharp at 4:3\n"
       "in a window (X11 or Wayland), or in the terminal where there is no display;\n"
       "brisken-capture records it headless.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/brisken-intro/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Title bars and close buttons for windows on Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdecor-0-plugin-1-cairo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)

# What `make install` and the Debian package put where.
#   bin/                                  brisken-intro, brisken-capture
#                                         (the intro in games/ for Debian)
#   share/man/man6, man1                  the manual pages, compressed
#   share/applications                    the desktop entry
#   share/icons/hicolor/NxN/apps          the icon at the usual sizes
#   share/metainfo                        the AppStream metadata
#   share/bash-completion, zsh, fish      the shell completions
#   share/doc/brisken-intro               README, LICENSE (as copyright), changelog

# Debian's games go in /usr/games (its policy, 11.11); elsewhere bin/.
set(BRISKEN_INTRO_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Where the intro goes, relative to the prefix")
install(TARGETS brisken-intro RUNTIME DESTINATION ${BRISKEN_INTRO_BINDIR})
install(TARGETS brisken-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
                   COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/debian/changelog > ${changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog)
add_custom_target(docs ALL DEPENDS ${man_gz} ${changelog})

install(FILES data/brisken-intro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# One id, brisken-intro, for the desktop entry, the AppStream component and
# the icon.
configure_file(data/brisken-intro.metainfo.xml.in ${CMAKE_BINARY_DIR}/data/brisken-intro.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/brisken-intro.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${BRISKEN_ICON_SIZES})
  install(FILES ${BRISKEN_ICONS}/${size}x${size}/apps/brisken-intro.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The shell completions where bash-completion, zsh and fish look for them
# (Debian's zsh: share/zsh/vendor-completions).
set(BRISKEN_ZSH_COMPLETIONS ${CMAKE_INSTALL_DATADIR}/zsh/site-functions CACHE STRING
    "Where zsh's completions go, relative to the prefix")
foreach(program brisken-intro brisken-capture)
  install(FILES ${BRISKEN_COMPLETIONS}/bash/${program} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${BRISKEN_COMPLETIONS}/zsh/_${program} DESTINATION ${BRISKEN_ZSH_COMPLETIONS})
  install(FILES ${BRISKEN_COMPLETIONS}/fish/${program}.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()
install(FILES README.md ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

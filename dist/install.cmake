# Installing KAP where Debian puts things, and the .deb that does it:
#   cmake --install build            (prefix /usr/local unless told otherwise)
#   cd build && cpack -G DEB         (a package for /usr)
include(GNUInstallDirs)

install(TARGETS kap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian keeps manual pages compressed, without a time stamp in the archive.
set(KAP_MAN_PAGE ${CMAKE_BINARY_DIR}/dist/kap.1)
add_custom_command(
  OUTPUT ${KAP_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dist/kap.1 ${KAP_MAN_PAGE}
  COMMAND gzip -9nf ${KAP_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/kap.1
  VERBATIM)
add_custom_target(kap_man ALL DEPENDS ${KAP_MAN_PAGE}.gz)
install(FILES ${KAP_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/dist/kap.bash RENAME kap
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence as Debian wants it (machine-readable copyright format 1.0):
# LICENSE's text, each line indented by a space and a blank line as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE KAP_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" KAP_COPYRIGHT_LINE "${KAP_LICENSE}")
set(KAP_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n+$" "" KAP_LICENSE "${KAP_LICENSE}")
string(REPLACE "\n\n" "\n.\n" KAP_LICENSE "${KAP_LICENSE}")
string(REPLACE "\n" "\n " KAP_LICENSE "${KAP_LICENSE}")
file(WRITE ${CMAKE_BINARY_DIR}/dist/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: kap\n"
     "\n"
     "Files: *\n"
     "Copyright: ${KAP_COPYRIGHT}\n"
     "License: MIT\n"
     "Comment: The VGA font that kap draws its pictures in is built from Debian's\n"
     " console-data (default8x16.psf), which is under the GNU GPL version 2\n"
     " (/usr/share/common-licenses/GPL-2).\n"
     "\n"
     "License: MIT\n"
     " ${KAP_LICENSE}\n")
install(FILES ${CMAKE_BINARY_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The shipped services list, which the program looks for beside itself in
# ../share/kap/services.
install(FILES ${CMAKE_BINARY_DIR}/share/kap/services DESTINATION ${CMAKE_INSTALL_DATADIR}/kap)

set(CPACK_PACKAGE_NAME kap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KAP developers <kap@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Minitel videotex terminal for serial, network and modem lines")
set(CPACK_PACKAGE_DESCRIPTION
    "KAP turns a PC and a Hayes modem on a serial port into a 40-column French videotex \
terminal: it shows the pages a Minitel service sends and sends the keys as Minitel keyboard \
codes. It runs in a terminal (ncursesw) over a real serial port, RFC 2217, TCP, WebSocket or a \
built-in Hayes modem, records calls and replays them.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without it, Tab completes nothing after a plain install.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)

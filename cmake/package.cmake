# package.cmake: the manual page, a Debian package of the installed tree
# and a zip of it. Every install destination is relative to the prefix,
# and the program finds its data files from its own place, so the tree
# (and the package) can be put under any prefix.

if(WIN32)
  # Windows has no manual pages: the page goes as text with DOS line ends,
  # in its text for Windows.
  find_program(KELMO_GROFF groff REQUIRED)
  mark_as_advanced(KELMO_GROFF)
  set(KELMO_MANTEXT ${CMAKE_BINARY_DIR}/kelmo.txt)
  add_custom_command(OUTPUT ${KELMO_MANTEXT}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${KELMO_GROFF} -DIN=${CMAKE_SOURCE_DIR}/man/kelmo.1
      -DOUT=${KELMO_MANTEXT} -P ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/man/kelmo.1 ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake)
  add_custom_target(kelmo_mantext ALL DEPENDS ${KELMO_MANTEXT})
  install(FILES ${KELMO_MANTEXT} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # The manual page is installed compressed where gzip is at hand, as
  # man(1) reads it and Debian wants it; -n keeps the name and time out, so
  # the same page gives the same bytes.
  find_program(KELMO_GZIP gzip)
  mark_as_advanced(KELMO_GZIP)
  if(KELMO_GZIP)
    set(KELMO_MANPAGE ${CMAKE_BINARY_DIR}/man/kelmo.1.gz)
    add_custom_command(OUTPUT ${KELMO_MANPAGE}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${KELMO_GZIP} -9nc ${CMAKE_SOURCE_DIR}/man/kelmo.1 > ${KELMO_MANPAGE}
      DEPENDS ${CMAKE_SOURCE_DIR}/man/kelmo.1 VERBATIM)
    add_custom_target(kelmo_man ALL DEPENDS ${KELMO_MANPAGE})
  else()
    set(KELMO_MANPAGE ${CMAKE_SOURCE_DIR}/man/kelmo.1)
  endif()
  install(FILES ${KELMO_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The copyright notice goes with every installed tree, in the words of the
# about text; on Windows with DOS line ends, as every text of its zip.
set(KELMO_YEARS "1984-1992" CACHE STRING "The copyright span of the about text")
set(KELMO_NEWLINES)
if(WIN32)
  set(KELMO_NEWLINES NEWLINE_STYLE CRLF)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY
  ${KELMO_NEWLINES})
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KELMO_MAINTAINER "${KELMO_MAKER_FULL} <kelmo@tolvane.invalid>"
  CACHE STRING "Maintainer of the Debian package")

set(CPACK_PACKAGE_NAME kelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KELMO_MAKER_FULL}")
set(CPACK_PACKAGE_CONTACT "${KELMO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "mark each line of a braille entry file with the class code of its key")
# The long description, wrapped as a Debian control file wants it; CPack
# indents each line by one blank.
set(CPACK_PACKAGE_DESCRIPTION [=[
kelmo reads an entry file, a text file whose lines each begin with a key
written in North American Braille ASCII, and writes an annotated copy in
which every line carries a two-letter class code for its key: whether the
key repeats the one before, is a single sign and of which shape, is a
sequence of signs, or is not valid.
It takes its file names from the command line, a response file or
prompts with help at the console, and reads and writes DOS text.]=])
# The Debian package installs under /usr; a zip holds the tree as it is.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME kelmo)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELMO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# kelmo_<version>-1_<arch>.deb, with the architecture that dpkg reports.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The C and C++ run-time libraries become dependencies when dpkg-dev can
# work them out; without it the package is still made, without them.
find_program(KELMO_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KELMO_DPKG_SHLIBDEPS)
if(KELMO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Before the Debian package is made from the staged tree: the Debian
# change log, and the binary stripped of the sections that Debian's own
# stripping removes too.
set(CPACK_KELMO_CHANGELOG ${CMAKE_SOURCE_DIR}/cmake/deb/changelog)
set(CPACK_KELMO_GZIP "${KELMO_GZIP}")
set(CPACK_KELMO_STRIP "${CMAKE_STRIP}")
set(CPACK_KELMO_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KELMO_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb/prebuild.cmake)

include(CPack)

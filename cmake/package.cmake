# package.cmake: the manual page, and a Debian package of the installed
# tree. Every install destination is relative to the prefix, and the
# program finds its data files from its own place, so the tree (and the
# package) can be put under any prefix.

install(FILES ${CMAKE_SOURCE_DIR}/man/kelmo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(KELMO_MAINTAINER "${KELMO_MAKER_FULL} <kelmo@tolvane.invalid>"
  CACHE STRING "Maintainer of the Debian package")

set(CPACK_PACKAGE_NAME kelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KELMO_MAKER_FULL}")
set(CPACK_PACKAGE_CONTACT "${KELMO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "mark each line of a braille entry file with the class code of its key")
set(CPACK_PACKAGE_DESCRIPTION
  "kelmo reads an entry file whose lines each begin with a key in North American Braille ASCII and writes an annotated copy in which every line carries a two-letter class code for its key.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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

include(CPack)

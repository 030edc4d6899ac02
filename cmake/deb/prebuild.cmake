# prebuild.cmake: run by CPack on the staged tree before it makes a
# package. For the Debian package it adds the change log, compressed as
# Debian wants it, and takes from the binary the sections that Debian's
# own stripping removes as well.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# The change log names its versions itself; its latest entry must be the
# package's.
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(READ "${CPACK_KELMO_CHANGELOG}" log)
string(CONFIGURE "${log}" log @ONLY)
if(NOT log MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "${CPACK_KELMO_CHANGELOG}: the latest entry is not for ${version}")
endif()
if(NOT CPACK_KELMO_GZIP)
  message(FATAL_ERROR "gzip is needed to make the Debian package")
endif()
set(doc "${root}/${CPACK_KELMO_DOCDIR}")
file(MAKE_DIRECTORY "${doc}")
file(WRITE "${doc}/changelog.Debian" "${log}")
execute_process(COMMAND "${CPACK_KELMO_GZIP}" -9nf "${doc}/changelog.Debian"
  COMMAND_ERROR_IS_FATAL ANY)

if(CPACK_KELMO_STRIP)
  execute_process(COMMAND "${CPACK_KELMO_STRIP}" --remove-section=.comment
    --remove-section=.note "${root}/${CPACK_KELMO_BINDIR}/kelmo"
    COMMAND_ERROR_IS_FATAL ANY)
endif()

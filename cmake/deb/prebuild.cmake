# prebuild.cmake: run by CPack on the staged tree before it makes the
# packages. For the Debian packages, one a component, it gives each its
# documentation folder, /usr/share/doc/<package>, with the copyright notice
# and the change log, compressed as Debian wants it; and it takes from the
# binary the sections that Debian's own stripping removes as well.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The change log names its versions itself; its latest entry must be the
# packages' version. The packages are made from one source, kelmo's, and
# share its change log and version.
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(READ "${CPACK_KELMO_CHANGELOG}" log)
string(CONFIGURE "${log}" log @ONLY)
if(NOT log MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "${CPACK_KELMO_CHANGELOG}: the latest entry is not for ${version}")
endif()
if(NOT CPACK_KELMO_GZIP)
  message(FATAL_ERROR "gzip is needed to make the Debian packages")
endif()

# In a shared build the program needs the kit's library, which no
# installed package has yet: dpkg-shlibdeps finds it in its own staged
# tree, and the dependency on the library's package is written out in
# cmake/package.cmake.
list(FIND CPACK_COMPONENTS_ALL tlk-lib shared)
if(shared GREATER -1)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CPACK_TEMPORARY_DIRECTORY}/tlk-lib${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KELMO_LIBDIR}")
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  if(package STREQUAL "")
    message(FATAL_ERROR "the component ${component} has no Debian package name "
      "(CPACK_DEBIAN_${upper}_PACKAGE_NAME in cmake/package.cmake)")
  endif()
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(doc "${root}/share/doc/${package}")
  # The kit's documentation folder of the installed tree becomes the
  # package's; kelmo's is named as its package already.
  set(kitdoc "${root}/${CPACK_KELMO_TLKDOCDIR}")
  if(IS_DIRECTORY "${kitdoc}" AND NOT EXISTS "${doc}")
    file(RENAME "${kitdoc}" "${doc}")
  endif()
  # A package that the installed tree gives no notice (tlk-data) carries
  # the kit's.
  if(NOT EXISTS "${doc}/copyright")
    file(MAKE_DIRECTORY "${doc}")
    file(COPY_FILE "${CPACK_KELMO_TLKCOPYRIGHT}" "${doc}/copyright")
  endif()
  file(WRITE "${doc}/changelog.Debian" "${log}")
  execute_process(COMMAND "${CPACK_KELMO_GZIP}" -9nf "${doc}/changelog.Debian"
    COMMAND_ERROR_IS_FATAL ANY)

  set(program "${root}/${CPACK_KELMO_BINDIR}/kelmo")
  if(CPACK_KELMO_STRIP AND EXISTS "${program}")
    execute_process(COMMAND "${CPACK_KELMO_STRIP}" --remove-section=.comment
      --remove-section=.note "${program}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

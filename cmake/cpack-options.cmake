# cpack-options.cmake: settings of one package generator, read by cpack
# for each generator that it runs.
if(CPACK_GENERATOR STREQUAL "DEB")
  # A package for each component, under /usr: kelmo, tlk-data, libtlk-dev
  # (and libtlk2 in a shared build). Files of no component go in none.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL Unspecified)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # A zip for each group: the program's tree as <name>.zip, the kit's
  # development files as <name>-tlk-<kit's version>-dev.zip, both in the
  # one folder <name>.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_PROGRAM_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
  set(CPACK_ARCHIVE_DEV_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-tlk-${CPACK_KELMO_TLKVERSION}-dev")
endif()

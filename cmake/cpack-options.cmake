# cpack-options.cmake: settings of one package generator, read by cpack
# for each generator that it runs.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

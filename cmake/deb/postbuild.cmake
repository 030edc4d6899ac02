# postbuild.cmake: run by CPack once it has made the packages. For the
# Debian packages it writes into each control file what CPack 3.25 cannot
# write itself: a version of the package's own, for packages that are not
# kelmo's (CPack gives every component one version), and the Multi-Arch
# field. CPACK_KELMO_DEB_FIELDS (cmake/package.cmake) lists them as
# "package version multiarch". It also drops the maintainer scripts that
# CPack makes to run ldconfig for a shared library: the package's
# ldconfig trigger does that, as Debian wants it. Each package is made
# again in its place, which CPack then copies: package.cmake names the
# kit's files with their own versions already.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(KELMO_DPKG_DEB dpkg-deb)
if(NOT KELMO_DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb is needed to finish the Debian packages")
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(dir "${deb}.d")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND "${KELMO_DPKG_DEB}" -R "${deb}" "${dir}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${dir}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Package: ([^\n]*)")
    message(FATAL_ERROR "${deb}: its control file names no package")
  endif()
  set(package "${CMAKE_MATCH_2}")
  string(REGEX MATCH "(^|\n)Architecture: ([^\n]*)" arch "${control}")
  set(arch "${CMAKE_MATCH_2}")
  string(STRIP "${arch}" arch)

  foreach(entry IN LISTS CPACK_KELMO_DEB_FIELDS)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 name)
    if(NOT name STREQUAL package)
      continue()
    endif()
    list(GET entry 1 version)
    list(GET entry 2 multiarch)
    string(REGEX REPLACE "(^|\n)Version: [^\n]*" "\\1Version: ${version}" control "${control}")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*)" "\\1\\2\nMulti-Arch: ${multiarch}"
      control "${control}")
  endforeach()
  file(WRITE "${dir}/DEBIAN/control" "${control}")

  # The scripts CPack writes for a library in /usr/lib hold its ldconfig
  # call and nothing else.
  foreach(script postinst postrm)
    set(f "${dir}/DEBIAN/${script}")
    if(EXISTS "${f}")
      file(STRINGS "${f}" lines)
      list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|\\s*|.*ldconfig.*|if .*|fi)$")
      if(NOT lines)
        file(REMOVE "${f}")
      endif()
    endif()
  endforeach()

  string(REGEX MATCH "(^|\n)Version: ([^\n]*)" version "${control}")
  get_filename_component(name "${deb}" NAME)
  if(NOT name STREQUAL "${package}_${CMAKE_MATCH_2}_${arch}.deb")
    message(FATAL_ERROR "${name} holds the package ${package} ${CMAKE_MATCH_2} for ${arch}")
  endif()
  file(REMOVE "${deb}")
  execute_process(COMMAND "${KELMO_DPKG_DEB}" --root-owner-group --build "${dir}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${dir}")
endforeach()

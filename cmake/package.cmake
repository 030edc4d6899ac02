# package.cmake: the manual pages and the copyright notices, and the
# packages made of the installed tree: a Debian package for each component
# of the installation, and zips. Every install destination is relative to
# the prefix, and the program finds its data files from its own place, so
# the tree (and each package) can be put under any prefix.
#
# The components, as the install rules name them:
#   kelmo     the program, its own message and help files, its manual page
#             and its copyright notice
#   tlk-data  the kit's message and help files, which every program of the
#             suite reads, and tlk.5, the manual page of the suite's files
#   tlk-dev   what a program of the suite builds with: the kit's headers,
#             its archive, its CMake package, tlk.pc, tlk.3 and the kit's
#             copyright notice
#   tlk-lib   the kit's shared library, in a build with BUILD_SHARED_LIBS

# The manual pages. Linux: compressed where gzip is at hand, as man(1)
# reads them and Debian wants them; -n keeps the name and time out, so the
# same page gives the same bytes. Windows has no manual pages: a page goes
# as text with DOS line ends, in its text for Windows.
if(WIN32)
  find_program(KELMO_GROFF groff REQUIRED)
  mark_as_advanced(KELMO_GROFF)
else()
  find_program(KELMO_GZIP gzip)
  mark_as_advanced(KELMO_GZIP)
endif()
set(KELMO_MANUALS)
# kelmo_manual(page component text dir): man/<page> into the component; on
# Windows as the text <text> in the folder <dir>.
function(kelmo_manual page component text dir)
  set(in ${CMAKE_SOURCE_DIR}/man/${page})
  if(WIN32)
    set(out ${CMAKE_BINARY_DIR}/doc/${text})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${KELMO_GROFF} -DIN=${in} -DOUT=${out}
        -P ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake
      DEPENDS ${in} ${CMAKE_SOURCE_DIR}/cmake/mantext.cmake)
    install(FILES ${out} DESTINATION ${dir} COMPONENT ${component})
  else()
    string(REGEX MATCH "[0-9]$" section ${page})
    set(out ${in})
    if(KELMO_GZIP)
      set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${KELMO_GZIP} -9nc ${in} > ${out}
        DEPENDS ${in} VERBATIM)
    endif()
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
      COMPONENT ${component})
  endif()
  set(KELMO_MANUALS ${KELMO_MANUALS} ${out} PARENT_SCOPE)
endfunction()
set(TLK_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tlk)
kelmo_manual(kelmo.1 kelmo kelmo.txt ${CMAKE_INSTALL_DOCDIR})
# The page of the suite's files. On Windows its text goes beside
# kelmo.txt, which refers to it, in the program's zip, which then holds
# the program's folders only.
if(WIN32)
  kelmo_manual(tlk.5 kelmo tlk.5.txt ${CMAKE_INSTALL_DOCDIR})
else()
  kelmo_manual(tlk.5 tlk-data "" "")
endif()
kelmo_manual(tlk.3 tlk-dev tlk.3.txt ${TLK_DOCDIR})
add_custom_target(kelmo_man ALL DEPENDS ${KELMO_MANUALS})
# A build of the program or of the kit alone makes the pages too, as it
# makes the data files, so that each component installs from it.
add_dependencies(kelmo kelmo_man)
add_dependencies(tlk kelmo_man)

# The copyright notices, in the words of the about text: kelmo's, and the
# kit's for those who build with it; on Windows with DOS line ends, as
# every text of its zips.
set(KELMO_YEARS "1984-1992" CACHE STRING "The copyright span of the about text")
set(TLK_YEARS "1984-1991" CACHE STRING "The copyright span of the kit")
set(KELMO_NEWLINES)
if(WIN32)
  set(KELMO_NEWLINES NEWLINE_STYLE CRLF)
endif()
function(kelmo_copyright out what years)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/copyright.in ${out} @ONLY ${KELMO_NEWLINES})
endfunction()
kelmo_copyright(${CMAKE_BINARY_DIR}/doc/copyright
  "kelmo, the entry classifier, and its run-time kit tlk." ${KELMO_YEARS})
kelmo_copyright(${CMAKE_BINARY_DIR}/doc/tlk/copyright
  "tlk, the run-time kit of the suite's programs." ${TLK_YEARS})
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT kelmo)
install(FILES ${CMAKE_BINARY_DIR}/doc/tlk/copyright DESTINATION ${TLK_DOCDIR}
  COMPONENT tlk-dev)

# An install rule without a component would reach the program's zip but no
# Debian package.
get_cmake_property(KELMO_COMPONENTS COMPONENTS)
if("Unspecified" IN_LIST KELMO_COMPONENTS)
  message(WARNING "kelmo: some install rules name no COMPONENT: their files go in the "
    "program's zip but in no Debian package")
endif()

set(KELMO_MAINTAINER "${TLK_MAKER_FULL} <kelmo@tolvane.invalid>"
  CACHE STRING "Maintainer of the Debian packages")

set(CPACK_PACKAGE_NAME kelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TLK_MAKER_FULL}")
set(CPACK_PACKAGE_CONTACT "${KELMO_MAINTAINER}")
# Each component's description: its first line is the summary, the rest
# is wrapped as a Debian control file wants it (CPack indents each line
# by one blank).
set(CPACK_COMPONENT_KELMO_DESCRIPTION [=[
mark each line of a braille entry file with the class code of its key
kelmo reads an entry file, a text file whose lines each begin with a key
written in North American Braille ASCII, and writes an annotated copy in
which every line carries a two-letter class code for its key: whether the
key repeats the one before, is a single sign and of which shape, is a
sequence of signs, or is not valid.
It takes its file names from the command line, a response file or
prompts with help at the console, and reads and writes DOS text.]=])
set(CPACK_COMPONENT_TLK-DATA_DESCRIPTION [=[
message and help files of the run-time kit tlk
tlk is the run-time kit of a suite of text-mode programs: start-up from
the environment and a configuration file, answers from the command line,
a response file or console prompts with help, file lookup along search
directories, and numbered messages.
This package holds the kit's own message and help files, which every
program of the suite reads, in the suite's folder /usr/share/tlk, and the
manual page of the files that the programs read.]=])
set(CPACK_COMPONENT_TLK-DEV_DESCRIPTION [=[
run-time kit tlk of the suite's programs: development files
tlk is the run-time kit of a suite of text-mode programs: start-up from
the environment and a configuration file, answers from the command line,
a response file or console prompts with help, file lookup along search
directories, and numbered messages.
This package holds what a program of the suite builds with: the C++
headers, the static library, the CMake package (find_package(tlk)), the
pkg-config file and the manual page of the interface.]=])
set(CPACK_COMPONENT_TLK-LIB_DESCRIPTION [=[
run-time kit tlk of the suite's programs: shared library
tlk is the run-time kit of a suite of text-mode programs. This package
holds its shared library.]=])

# The Debian packages, all made from one source, kelmo's, with its change
# log. kelmo's carries kelmo's version; the kit's three carry the kit's
# (TLK_VERSION) and name the source's version beside its name, so that a
# program of the suite can depend on "libtlk-dev (>= 2.0.0)".
set(CPACK_DEBIAN_KELMO_PACKAGE_NAME kelmo)
set(CPACK_DEBIAN_TLK-DATA_PACKAGE_NAME tlk-data)
set(CPACK_DEBIAN_TLK-DEV_PACKAGE_NAME libtlk-dev)
set(CPACK_DEBIAN_TLK-LIB_PACKAGE_NAME libtlk${TLK_SOVERSION})
set(CPACK_DEBIAN_KELMO_PACKAGE_SECTION text)
set(CPACK_DEBIAN_TLK-DATA_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_TLK-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TLK-LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TLK-DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PACKAGE_RELEASE 3)
set(TLK_DEB_RELEASE 1)
set(TLK_DEB_VERSION ${TLK_VERSION}-${TLK_DEB_RELEASE})
set(CPACK_DEBIAN_KELMO_PACKAGE_SOURCE kelmo)
foreach(c TLK-DATA TLK-DEV TLK-LIB)
  set(CPACK_DEBIAN_${c}_PACKAGE_SOURCE "kelmo (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
endforeach()

# The dependencies, written out rather than made by CPack, which would pin
# each to the one version of its own run. Whatever runs the kit reads its
# message files, of this release or a later one; the development files go
# with the library of their own build.
set(TLK_DEB_DATA "tlk-data (>= ${TLK_VERSION})")
set(TLK_DEB_LIB "libtlk${TLK_SOVERSION} (>= ${TLK_VERSION})")
set(CPACK_DEBIAN_KELMO_PACKAGE_DEPENDS "${TLK_DEB_DATA}")
set(CPACK_DEBIAN_TLK-DEV_PACKAGE_DEPENDS "${TLK_DEB_DATA}")
set(CPACK_DEBIAN_TLK-LIB_PACKAGE_DEPENDS "${TLK_DEB_DATA}")
if(BUILD_SHARED_LIBS)
  string(APPEND CPACK_DEBIAN_KELMO_PACKAGE_DEPENDS ", ${TLK_DEB_LIB}")
  string(APPEND CPACK_DEBIAN_TLK-DEV_PACKAGE_DEPENDS
    ", libtlk${TLK_SOVERSION} (= ${TLK_DEB_VERSION})")
elseif(TLK_EDIT_FOUND)
  # The archive links with libedit where the kit was built with it; a
  # shared library brings its own dependency.
  string(APPEND CPACK_DEBIAN_TLK-DEV_PACKAGE_DEPENDS ", libedit-dev")
endif()
# The shared library's package says which package gives it (shlibs): this
# release or any later one of the same ABI. ldconfig is run by the
# trigger that Debian wants, not by maintainer scripts.
configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/shlibs.in ${CMAKE_BINARY_DIR}/deb/shlibs @ONLY)
set(CPACK_DEBIAN_TLK-LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/deb/triggers
  ${CMAKE_BINARY_DIR}/deb/shlibs)
# What CPack 3.25 cannot write itself, which cmake/deb/postbuild.cmake
# puts into the packages it made: each package's version and Multi-Arch
# field, as "package version multiarch". The kit's files are the same for
# every architecture (tlk-data) or lie in the multiarch folder or are the
# same bytes on each (libtlk-dev, libtlk2).
set(CPACK_KELMO_DEB_FIELDS
  "tlk-data ${TLK_DEB_VERSION} foreign"
  "libtlk-dev ${TLK_DEB_VERSION} same"
  "libtlk${TLK_SOVERSION} ${TLK_DEB_VERSION} same")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb/postbuild.cmake)
# The kit's package files are named with the kit's version:
# <package>_<version>-<release>_<arch>.deb, as dpkg names its files.
find_program(KELMO_DPKG dpkg)
mark_as_advanced(KELMO_DPKG)
if(KELMO_DPKG)
  execute_process(COMMAND ${KELMO_DPKG} --print-architecture OUTPUT_VARIABLE TLK_DEB_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_TLK-DATA_FILE_NAME tlk-data_${TLK_DEB_VERSION}_all.deb)
  set(CPACK_DEBIAN_TLK-DEV_FILE_NAME libtlk-dev_${TLK_DEB_VERSION}_${TLK_DEB_ARCH}.deb)
  set(CPACK_DEBIAN_TLK-LIB_FILE_NAME
    libtlk${TLK_SOVERSION}_${TLK_DEB_VERSION}_${TLK_DEB_ARCH}.deb)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELMO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# <package>_<version>-<release>_<arch>.deb, with the architecture that dpkg
# reports (all for tlk-data).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The C and C++ run-time libraries become dependencies when dpkg-dev can
# work them out; without it the packages are still made, without them.
find_program(KELMO_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KELMO_DPKG_SHLIBDEPS)
if(KELMO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The zips: the program's, which holds the program's tree (the program,
# its data files and the kit's, its texts), and the kit's for building
# programs of the suite (headers, archive, CMake package). Both unpack
# into the same folder, so the two together are one installed tree.
set(CPACK_COMPONENT_KELMO_GROUP program)
set(CPACK_COMPONENT_TLK-DATA_GROUP program)
set(CPACK_COMPONENT_TLK-LIB_GROUP program)
set(CPACK_COMPONENT_UNSPECIFIED_GROUP program)
set(CPACK_COMPONENT_TLK-DEV_GROUP dev)

# What each generator makes of the components: cpack-options.cmake.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_STRIP_FILES ON)

# Before the Debian packages are made from the staged tree: each package's
# documentation folder with its copyright notice and the Debian change
# log, and the binary stripped of the sections that Debian's own stripping
# removes too (cmake/deb/prebuild.cmake).
set(CPACK_KELMO_CHANGELOG ${CMAKE_SOURCE_DIR}/cmake/deb/changelog)
set(CPACK_KELMO_TLKVERSION ${TLK_VERSION})
set(CPACK_KELMO_GZIP "${KELMO_GZIP}")
set(CPACK_KELMO_STRIP "${CMAKE_STRIP}")
set(CPACK_KELMO_TLKDOCDIR ${TLK_DOCDIR})
set(CPACK_KELMO_TLKCOPYRIGHT ${CMAKE_BINARY_DIR}/doc/tlk/copyright)
set(CPACK_KELMO_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_KELMO_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb/prebuild.cmake)

include(CPack)

# tlk.cmake: the suite's run-time kit, tlk, as a library: its public
# interface (include/tlk), the kit (kit/), the platform layer (platform/)
# and the host calls (host/), one file for each kind of host. A static
# archive by default; BUILD_SHARED_LIBS=ON gives a shared library that
# exports the interface only.

# The kit's version is written once, in its header, for the programs that
# include it; the library, the CMake package and tlk.pc take it from there.
# The major number is the shared library's SONAME (tlk(3), VERSIONS).
file(STRINGS ${PROJECT_SOURCE_DIR}/include/tlk/tlk.h TLK_VERSION_LINES
  REGEX "^#define TLK_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+$")
foreach(part MAJOR MINOR PATCH)
  if(NOT TLK_VERSION_LINES MATCHES "TLK_VERSION_${part} +([0-9]+)")
    message(FATAL_ERROR "include/tlk/tlk.h does not define TLK_VERSION_${part}")
  endif()
  set(TLK_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(TLK_VERSION ${TLK_VERSION_MAJOR}.${TLK_VERSION_MINOR}.${TLK_VERSION_PATCH})
# The ABI number, the major version: it names the shared library
# (libtlk.so.2) and its Debian package (libtlk2).
set(TLK_SOVERSION ${TLK_VERSION_MAJOR})

# On a Linux host with a multiarch library folder (Debian's
# /usr/lib/x86_64-linux-gnu), the library, the CMake package and tlk.pc
# go there under every prefix, so that the tree installed into a prefix
# is the tree of the Debian packages.
if(PROJECT_IS_TOP_LEVEL AND NOT DEFINED CMAKE_INSTALL_LIBDIR
    AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)

# The kit's settings. TLK_INSTALL installs what a program of the suite is
# built with (headers, archive, CMake package, tlk.pc): on by default only
# where the kit is the top project; a project that adds this tree with
# add_subdirectory() installs of the kit only what its programs run with,
# the kit's data files and a shared library.
option(TLK_INSTALL "Install the kit's development files" ${PROJECT_IS_TOP_LEVEL})
option(TLK_EDIT "Edit console answers at a terminal with libedit, where it is found" ON)
# The output file's blocks are written by a thread of their own while the
# pass fills the next one; OFF writes them in the program's one thread.
option(TLK_THREAD "Write the output file's blocks on a thread of their own" ON)
option(TLK_PORTABLE "Scan bytes without vector instructions" OFF)
if(TLK_PORTABLE)
  add_compile_definitions(KELMO_PORTABLE)
endif()

# The line editor of the platform layer: libedit where it is found, else
# console answers are read as the terminal gives them.
set(TLK_EDIT_SOURCE platform/edit-none.cc)
set(TLK_EDIT_FOUND OFF)
if(TLK_EDIT AND NOT WIN32)
  find_path(TLK_HISTEDIT_DIR histedit.h)
  find_library(TLK_EDIT_LIBRARY edit)
  mark_as_advanced(TLK_HISTEDIT_DIR TLK_EDIT_LIBRARY)
  if(TLK_HISTEDIT_DIR AND TLK_EDIT_LIBRARY)
    set(TLK_EDIT_SOURCE platform/edit-posix.cc)
    set(TLK_EDIT_FOUND ON)
  endif()
endif()
set(TLK_NOEDIT "kelmo: libedit was not found (Debian package libedit-dev): console answers are read without line editing")
if(WIN32)
  message(NOTICE "kelmo: no line editor on this host: console answers are read without line editing")
elseif(TLK_EDIT AND NOT TLK_EDIT_FOUND)
  message(NOTICE "${TLK_NOEDIT}")
endif()

# The host calls: one file for each kind of host.
if(WIN32)
  set(TLK_HOST host/host-win32.cc)
elseif(KELMO_FAULTS)
  set(TLK_HOST host/host-faults.cc)
else()
  set(TLK_HOST host/host-posix.cc)
endif()

if(BUILD_SHARED_LIBS)
  set(TLK_SHARED 1)
  set(TLK_KIND shared)
else()
  set(TLK_SHARED 0)
  set(TLK_KIND static)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tlk/export.h.in
  ${PROJECT_BINARY_DIR}/include/tlk/export.h @ONLY)

add_library(tlk
  ${TLK_EDIT_SOURCE}
  platform/stream.cc
  platform/open.cc
  platform/writer.cc
  platform/work.cc
  platform/dosname.cc
  platform/words.cc
  host/wide.cc
  ${TLK_HOST}
  kit/text.cc
  kit/path.cc
  kit/msgfile.cc
  kit/msgput.cc
  kit/names.cc
  kit/startup.cc
  kit/args.cc
  kit/state.cc
)
add_library(tlk::tlk ALIAS tlk)
target_include_directories(tlk
  PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE kit platform host)
target_compile_definitions(tlk PRIVATE TLK_BUILDING)
# Only the interface's names leave a shared library.
set_target_properties(tlk PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  VERSION ${TLK_VERSION} SOVERSION ${TLK_SOVERSION})
# On Linux the shared library's names carry the versions of the interface
# that added them (kit/tlk.map).
if(BUILD_SHARED_LIBS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(tlk PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/kit/tlk.map")
  set_property(TARGET tlk APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/kit/tlk.map)
endif()
# The DLL carries its ABI number in its name, libtlk-2.dll, as the shared
# library does in its SONAME; its import library stays libtlk.dll.a.
if(WIN32)
  set_target_properties(tlk PROPERTIES RUNTIME_OUTPUT_NAME tlk-${TLK_SOVERSION})
endif()
# What a program installed in bin/ beside the kit's shared library sets
# as its INSTALL_RPATH to find it from its own place, the library folder
# seen from bin/: empty for an archive and on Windows, where the DLL lies
# in bin/. The package gives it as tlk_INSTALL_RPATH too.
set(tlk_INSTALL_RPATH)
if(BUILD_SHARED_LIBS AND NOT WIN32)
  file(RELATIVE_PATH TLK_LIB_UP /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set(tlk_INSTALL_RPATH "$ORIGIN/${TLK_LIB_UP}")
endif()
if(NOT PROJECT_IS_TOP_LEVEL)
  set(tlk_INSTALL_RPATH "${tlk_INSTALL_RPATH}" PARENT_SCOPE)
endif()
# The interface asks for no more than C++11 of a program that includes it.
target_compile_features(tlk PUBLIC cxx_std_11)
if(TLK_EDIT_FOUND)
  # libedit as a target of its own, which the installed package makes
  # again where it is found: the static archive's users link it too.
  if(NOT TARGET tlk::edit)
    add_library(tlk::edit UNKNOWN IMPORTED GLOBAL)
    set_target_properties(tlk::edit PROPERTIES IMPORTED_LOCATION ${TLK_EDIT_LIBRARY})
  endif()
  target_include_directories(tlk PRIVATE ${TLK_HISTEDIT_DIR})
  target_link_libraries(tlk PRIVATE tlk::edit)
endif()
# The maker's names and notices, shown in the banner and the about text.
set(TLK_MAKER_SHORT "Tolvane" CACHE STRING "Maker's short name, in the banner")
set(TLK_MAKER_FULL "Tolvane Braille Software" CACHE STRING "Maker's full name, in the about text")
set(TLK_COPYRIGHT "Copyright" CACHE STRING "The copyright word")
set(TLK_RIGHTS "All rights reserved." CACHE STRING "The rights notice of the about text")
target_compile_definitions(tlk PRIVATE
  "KELMO_MAKER_SHORT=\"${TLK_MAKER_SHORT}\"" "KELMO_MAKER_FULL=\"${TLK_MAKER_FULL}\""
  "KELMO_COPYRIGHT=\"${TLK_COPYRIGHT}\"" "KELMO_RIGHTS=\"${TLK_RIGHTS}\"")
kelmo_product(tlk)
if(KELMO_FAULTS)
  if(WIN32)
    message(FATAL_ERROR "kelmo: KELMO_FAULTS wraps the POSIX host calls only")
  endif()
  # The program's own allocations go through the fault layer too.
  target_link_options(tlk PUBLIC -Wl,--wrap=calloc)
endif()
if(TLK_THREAD)
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  find_package(Threads REQUIRED)
  target_link_libraries(tlk PRIVATE Threads::Threads)
else()
  target_compile_definitions(tlk PRIVATE KELMO_NOTHREAD)
endif()

# The scanning helpers of the platform layer, which the kit's line reader
# and kelmo's annotation pass share: a header of this tree, not installed.
add_library(tlk_scan INTERFACE)
target_include_directories(tlk_scan INTERFACE ${PROJECT_SOURCE_DIR}/platform)

# The kit's own data files, which every program of the suite reads: in the
# suite's folder share/tlk, where the DOS root "\" leads from the program,
# beside each program's own files. The target carries them for
# tlk_copy_data (cmake/tlk/tlkData.cmake), which puts them, and a
# program's own, where that program finds them in its build tree.
set(TLK_DATA_FILES ${PROJECT_SOURCE_DIR}/data/TLK.ERM ${PROJECT_SOURCE_DIR}/data/TLK.EHL)
set_property(TARGET tlk PROPERTY TLK_DATA_FILES ${TLK_DATA_FILES})
include(${CMAKE_CURRENT_LIST_DIR}/tlk/tlkData.cmake)

# The kit's private headers, for this tree's tests, fuzz targets and
# benchmarks, which hold the layers below the interface too.
add_library(tlk_internal INTERFACE)
target_include_directories(tlk_internal INTERFACE ${PROJECT_SOURCE_DIR}/kit
  ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/host)
target_link_libraries(tlk_internal INTERFACE tlk)

# ---- Installing the kit: the interface's headers, the library, a CMake
# package (find_package(tlk 2.0 CONFIG) gives tlk::tlk) and tlk.pc. The
# components name what each file is for, so that packages can be split
# along them: tlk-data (the kit's message and help files, which every
# program reads), tlk-dev (what a program is built with) and tlk-lib (the
# shared library's run-time file, in a shared build only). Without
# TLK_INSTALL only tlk-data and tlk-lib are installed.

# The kit's own message and help files, once for every program of the suite.
install(FILES ${TLK_DATA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tlk/tolvane
  COMPONENT tlk-data)
if(NOT TLK_INSTALL)
  if(BUILD_SHARED_LIBS)
    install(TARGETS tlk
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tlk-lib NAMELINK_SKIP
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tlk-lib)
  endif()
  return()
endif()

set(TLK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tlk)
install(TARGETS tlk EXPORT tlkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tlk-dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tlk-lib NAMELINK_COMPONENT tlk-dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tlk-lib)
install(FILES ${PROJECT_SOURCE_DIR}/include/tlk/tlk.h ${PROJECT_SOURCE_DIR}/include/tlk/stream.h
  ${PROJECT_BINARY_DIR}/include/tlk/export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tlk COMPONENT tlk-dev)
install(EXPORT tlkTargets NAMESPACE tlk:: DESTINATION ${TLK_CMAKE_DIR} COMPONENT tlk-dev)
include(CMakePackageConfigHelpers)
set(TLK_NEEDS_THREADS 0)
if(TLK_THREAD)
  set(TLK_NEEDS_THREADS 1)
endif()
set(TLK_CONFIG_EDIT 0)
if(TLK_EDIT_FOUND)
  set(TLK_CONFIG_EDIT 1)
endif()
# The package finds the prefix, and the kit's data files in it, from its
# own folder.
file(RELATIVE_PATH TLK_CONFIG_UP /prefix/${TLK_CMAKE_DIR} /prefix)
set(TLK_CONFIG_DATA ${CMAKE_INSTALL_DATADIR}/tlk/tolvane)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tlk/tlkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tlk/tlkConfig.cmake @ONLY)
# A kit of a later 2.x is a kit of 2.0 still; 3.0 would not be.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tlk/tlkConfigVersion.cmake
  VERSION ${TLK_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tlk/tlkConfig.cmake
  ${PROJECT_BINARY_DIR}/tlk/tlkConfigVersion.cmake ${CMAKE_CURRENT_LIST_DIR}/tlk/tlkData.cmake
  DESTINATION ${TLK_CMAKE_DIR} COMPONENT tlk-dev)
# A kit cross-built for Windows comes with the toolchain file it was built
# with, which finds packages under CMAKE_PREFIX_PATH too: a program is
# built against the unpacked kit with -DCMAKE_TOOLCHAIN_FILE=<it> and
# -DCMAKE_PREFIX_PATH=<the kit's folder>.
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_TOOLCHAIN_FILE)
  install(FILES ${CMAKE_TOOLCHAIN_FILE} DESTINATION ${TLK_CMAKE_DIR} COMPONENT tlk-dev)
endif()
# tlk.pc finds the prefix from its own folder, as the CMake package does,
# so that the installed tree can be moved. A static archive, which a
# build without BUILD_SHARED_LIBS installs in place of the library, names
# what it needs in Libs, so that a plain "pkg-config --libs tlk" links
# with it; libedit also as Requires.private, whose own static needs
# "pkg-config --static" adds for a wholly static program. A shared
# library has its needs linked in already.
file(RELATIVE_PATH TLK_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TLK_PC_UP "${TLK_PC_UP}")
set(TLK_PC_LIBS "-L\${libdir} -ltlk")
set(TLK_PC_REQUIRES)
if(NOT BUILD_SHARED_LIBS)
  if(TLK_EDIT_FOUND)
    string(APPEND TLK_PC_LIBS " -ledit")
    set(TLK_PC_REQUIRES "Requires.private: libedit")
  endif()
  # The POSIX host calls use the POSIX threads, also in a build that
  # writes in one thread.
  if(NOT WIN32)
    string(APPEND TLK_PC_LIBS " -pthread")
  elseif(TLK_THREAD AND CMAKE_THREAD_LIBS_INIT)
    string(APPEND TLK_PC_LIBS " ${CMAKE_THREAD_LIBS_INIT}")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tlk/tlk.pc.in ${PROJECT_BINARY_DIR}/tlk/tlk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tlk/tlk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT tlk-dev)

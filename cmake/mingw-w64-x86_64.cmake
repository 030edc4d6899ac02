# mingw-w64-x86_64.cmake: cross-compiles for 64-bit Windows with Debian's
# mingw-w64 (g++-mingw-w64-x86-64-posix). The -posix compilers are named
# outright: the plain names may lead to the win32-thread variant, whose
# C++ library lacks the standard threads. The programs run here under
# Wine, which CMake uses to start them (tests, test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELMO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELMO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELMO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELMO_MINGW}-windres)

# Packages, libraries and headers are looked for under the target's root
# only, and under each folder of CMAKE_PREFIX_PATH, which holds things
# built for the target too (an unpacked kit, say): a folder that is a root
# itself is searched as it stands.
set(CMAKE_FIND_ROOT_PATH /usr/${KELMO_MINGW} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, a program needs nothing beyond KERNEL32 and msvcrt;
# and so does the kit built as a DLL (BUILD_SHARED_LIBS), which takes the
# C++ run-time in, not exported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KELMO_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(KELMO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELMO_WINE})
endif()

#!/usr/bin/env bash
# consumer.sh: the kit as another program of the suite meets it. From a
# configured and built folder of this tree (build/ unless one is given):
#
#  1. installs the kit alone (components tlk-dev and tlk-data) into a
#     scratch prefix and checks the tree: the interface's headers and no
#     other, the archive, the CMake package, tlk.pc, the kit's data files;
#     and that kelmo's component holds kelmo and none of the kit;
#  2. builds examples/lnum three ways against it (find_package, pkg-config,
#     add_subdirectory of this tree), installs each into a prefix of its
#     own, and runs each once in each argument mode: command line, response
#     file with a log, console answers from a pipe (help, a file that will
#     not open). Its output bytes, its messages and the kit's, and its exit
#     status are checked;
#  3. builds and runs a program whose own global readln, filesize and
#     tstream meet the kit's names;
#  4. builds the kit as a shared library (kelmo with it, no tests): only
#     the interface's names are exported, and the installed kelmo, run
#     against it, gives the bytes of the static one on the sample.
#
# tests/consumer.sh [--windows] [BUILD]
#   --windows: BUILD is a mingw-w64 build (build-windows/); everything is
#   cross-built with cmake/mingw-w64-x86_64.cmake and run under Wine (the
#   caller sets up WINEPREFIX and its server, as .ci/windows does).
# Scratch files go to BUILD/consumer, which is made afresh.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)

windows=
if [ "${1:-}" = --windows ]; then
  windows=1
  shift
fi
build=$(cd "${1:-$src/build}" && pwd)
[ -f "$build/CMakeCache.txt" ] || { echo "consumer: $build is not a configured build folder" >&2; exit 1; }

for tool in pkg-config nm readelf; do
  command -v "$tool" >/dev/null ||
    { echo "consumer: $tool is missing (Debian packages pkgconf, binutils)" >&2; exit 1; }
done

# The kit's version, as its header gives it: the major number is the
# shared library's SONAME.
part() { sed -n "s/^#define TLK_VERSION_$1 \([0-9]*\)$/\1/p" "$src/include/tlk/tlk.h"; }
major=$(part MAJOR)
version=$major.$(part MINOR).$(part PATCH)

work=$build/consumer
rm -rf "$work"
mkdir -p "$work"
unset TOLSPEC TOLTEMP

# Every check that fails says so and counts; a part that adds none to the
# count says that it passed.
failed=0
fail() {
  echo "consumer: $*" >&2
  failed=$((failed + 1))
}
mark=0
passed() {
  if [ "$failed" = "$mark" ]; then echo "consumer: ok: $*"; fi
  mark=$failed
}

# The build type names the export set's file of the configuration.
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
config=${config:-noconfig}
# The library folder of the installed tree (lib/x86_64-linux-gnu on a
# multiarch Linux), and the kit's version and ABI number as the build
# gives them.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}
kitversion=$(sed -n 's/^Version: //p' "$build/tlk/tlk.pc")
abi=$(sed -n 's/^set(CPACK_DEBIAN_TLK-LIB_PACKAGE_NAME "libtlk\(.*\)")$/\1/p' \
  "$build/CPackConfig.cmake")
cross=()
exe=
run=()
if [ -n "$windows" ]; then
  cross=("-DCMAKE_TOOLCHAIN_FILE=$src/cmake/mingw-w64-x86_64.cmake")
  exe=.exe
  run=(wine)
  export WINEDEBUG=-all
fi
# Warnings as errors in what the consumers compile: the installed headers
# must be clean under them.
strict="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror"

# Configures, builds and installs the project in $1 into the prefix $3,
# in the build folder $2, with further cache settings; the log goes to $2.log.
project() {
  local from=$1 to=$2 prefix=$3
  shift 3
  if ! { cmake -S "$from" -B "$to" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS=$strict" "-DCMAKE_PREFIX_PATH=$prefix" \
      "-DCMAKE_INSTALL_PREFIX=$prefix" "$@" &&
    cmake --build "$to" -j 4 && cmake --install "$to"; } >"$to.log" 2>&1; then
    cat "$to.log" >&2
    return 1
  fi
}

# ---- 1. The kit installed alone.
kit=$work/kit
for c in tlk-dev tlk-data; do
  cmake --install "$build" --prefix "$kit" --component "$c" >/dev/null
done
want=(include/tlk/export.h include/tlk/stream.h include/tlk/tlk.h
  "$libdir/cmake/tlk/tlkConfig.cmake" "$libdir/cmake/tlk/tlkConfigVersion.cmake"
  "$libdir/cmake/tlk/tlkData.cmake"
  "$libdir/cmake/tlk/tlkTargets-${config,,}.cmake" "$libdir/cmake/tlk/tlkTargets.cmake"
  "$libdir/libtlk.a" "$libdir/pkgconfig/tlk.pc" share/tlk/tolvane/TLK.EHL share/tlk/tolvane/TLK.ERM)
# The Windows kit comes with the toolchain file that builds against it.
[ -z "$windows" ] || want+=("$libdir/cmake/tlk/mingw-w64-x86_64.cmake")
# Documentation (share/man, share/doc) is left to the checks of its own.
got=$(cd "$kit" && find . -type f -o -type l | sed 's|^\./||' | grep -v '^share/\(man\|doc\)/' |
  LC_ALL=C sort)
if [ "$got" != "$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)" ]; then
  fail "the kit's installed tree is not what it should be:"
  diff <(printf '%s\n' "${want[@]}" | LC_ALL=C sort) <(echo "$got") >&2 || true
fi
for f in tlk.h stream.h; do
  cmp -s "$src/include/tlk/$f" "$kit/include/tlk/$f" || fail "include/tlk/$f differs from the source"
done
# The kit's manual pages come with it: tlk(3) with the development files,
# tlk(5) with the data files; as pages where there are manual pages (gzip
# may be missing). On Windows tlk.3 is text among the kit's documents,
# and tlk.5's text goes with the program's.
if [ -n "$windows" ]; then
  pages=(share/doc/tlk/tlk.3.txt)
else
  pages=(share/man/man3/tlk.3 share/man/man5/tlk.5)
fi
for p in "${pages[@]}"; do
  [ -s "$kit/$p" ] || [ -s "$kit/$p.gz" ] || fail "the kit's installed tree has no $p"
done
for f in TLK.ERM TLK.EHL; do
  cmp -s "$src/data/$f" "$kit/share/tlk/tolvane/$f" || fail "share/tlk/tolvane/$f differs from data/$f"
done
grep -q '^#define TLK_API$' "$kit/include/tlk/export.h" ||
  fail "the static kit's export.h does not make TLK_API empty"
# pcin PREFIX COMMAND...: runs the command (a function too) with
# pkg-config finding tlk.pc in the prefix before any other; the host's own
# folders give libedit.pc, which tlk.pc requires. A cross build looks in
# the prefix only.
pcin() {
  local at=$1/$libdir/pkgconfig
  shift
  if [ -n "$windows" ]; then
    PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$at "$@"
  else
    PKG_CONFIG_PATH=$at "$@"
  fi
}
pc() { pcin "$kit" pkg-config "$@" tlk; }
[[ "$kitversion" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the kit's version is '$kitversion', not MAJOR.MINOR.PATCH"
[ "$(pc --modversion)" = "$kitversion" ] ||
  fail "tlk.pc gives version '$(pc --modversion)', not the kit's $kitversion"
# The static kit names what its archive needs in Libs, so that the plain
# flags link a program with it (lnum's pkg-config build below).
pclibs=$(pc --libs)
[[ " $pclibs " == *" -ltlk "* ]] || fail "pkg-config --libs tlk lacks -ltlk: $pclibs"
# A kit built with the line editor (libedit) hands it on to the programs
# that link its archive, through both packages; tlk.pc names it as
# Requires.private, whose own needs --static adds.
edit=
grep -q 'edit-posix\.cc' "$build/compile_commands.json" && edit=1
if [ -z "$windows" ]; then
  [[ " $pclibs " == *" -pthread "* ]] || fail "tlk.pc's Libs lacks -pthread: $pclibs"
  if [ -n "$edit" ]; then
    [[ " $pclibs " == *" -ledit "* ]] || fail "tlk.pc's Libs lacks -ledit: $pclibs"
    grep -qx 'Requires.private: libedit' "$kit/$libdir/pkgconfig/tlk.pc" ||
      fail "tlk.pc does not name libedit in Requires.private"
    grep -q 'LINK_ONLY:tlk::edit' "$kit/$libdir/cmake/tlk/tlkTargets.cmake" ||
      fail "the CMake package does not link libedit with the archive"
  fi
fi
incdir=$(pc --cflags-only-I | sed 's/^-I//; s/ .*$//')
[ "$(cd "$incdir" 2>/dev/null && pwd)" = "$kit/include" ] ||
  fail "tlk.pc's include folder '$incdir' is not the prefix's include"
# kelmo's own component: the program and its files, none of the kit's.
cmake --install "$build" --prefix "$work/kelmo" --component kelmo >/dev/null
for f in "bin/kelmo$exe" share/tlk/tolvane/kelmo.ERM share/tlk/tolvane/kelmo.EHL; do
  [ -f "$work/kelmo/$f" ] || fail "component kelmo lacks $f"
done
for f in include lib share/tlk/tolvane/TLK.ERM share/tlk/tolvane/TLK.EHL; do
  [ ! -e "$work/kelmo/$f" ] || fail "component kelmo holds the kit's $f"
done
passed "the kit's installed tree, tlk.pc, and kelmo's component apart"

# ---- 2. lnum, built three ways and run in each argument mode.
# The input: CR LF and LF line ends, an empty line, a zero byte, a line
# of 400 bytes (one number, however long), and a last line without its
# line end, which gets one.
long=$(printf '%0400d' 0)
printf 'first\r\nse\0cond\n\r\n%s\r\nlast' "$long" >"$work/in.txt"
printf '     1 first\r\n     2 se\0cond\r\n     3 \r\n     4 %s\r\n     5 last\r\n' \
  "$long" >"$work/want.txt"
banner=$'lnum 1;0  Copyright 1992 Tolvane\r\n'
note=$'* Lines numbered and written: 5\r\n'
prompt1=$'- Input file to number [..]?:\r\n'
prompt2=$'- Output file to write [..]?:\r\n'
# The help of the first question as the kit shows it: lnum.EHL's lines
# up to the next key line, comments left out, each with its line end.
help1=$(sed -n '/^>lnum 200\r$/,/^>/{/^[>;]/d;p}' "$src/examples/lnum/lnum.EHL" | tr -d '\r' |
  sed 's/$/\r/')$'\n'

# Compares the bytes of file $1 with the string $2; says what is wrong.
same() {
  if [ "$(od -An -c "$1")" != "$(printf '%s' "$2" | od -An -c)" ]; then
    fail "$3: $1 holds"
    od -c "$1" | head -n 30 >&2
    echo "consumer: where it should hold" >&2
    printf '%s' "$2" | od -c | head -n 30 >&2
  fi
}

# Runs lnum ($1, the prefix it is installed in) in each argument mode, in a
# fresh folder; $2 names the build in reports.
modes() {
  local lnum=$1/bin/lnum$exe how=$2 dir=$work/run-$2 status
  mkdir "$dir"
  cp "$work/in.txt" "$dir/in.txt"
  # The command line.
  status=0
  (cd "$dir" && "${run[@]}" "$lnum" in.txt out.txt </dev/null >stdout 2>stderr) || status=$?
  [ "$status" = 0 ] || fail "$how, command line: status $status"
  cmp -s "$dir/out.txt" "$work/want.txt" || fail "$how, command line: out.txt is not the numbered input"
  same "$dir/stderr" "$banner$note" "$how, command line"
  same "$dir/stdout" "" "$how, command line"
  # A response file, the messages appended to a log.
  rm -f "$dir/out.txt"
  printf 'in.txt\r\nout.txt\r\n' >"$dir/job.rsp"
  printf 'before\r\n' >"$dir/run.log"
  status=0
  (cd "$dir" && "${run[@]}" "$lnum" @run.log job.rsp </dev/null >stdout 2>stderr) || status=$?
  [ "$status" = 0 ] || fail "$how, response file: status $status"
  cmp -s "$dir/out.txt" "$work/want.txt" || fail "$how, response file: out.txt is not the numbered input"
  same "$dir/run.log" $'before\r\n'"$banner$note" "$how, response file"
  same "$dir/stderr" "" "$how, response file"
  # Answers from a pipe: help for the first question, a file that will
  # not open (the kit's message, status 2 at the end), then the input, and
  # CON, standard output, as the output file.
  status=0
  (cd "$dir" && printf '\005\nmissing.txt\nin.txt\nCON\n' |
    "${run[@]}" "$lnum" >stdout 2>stderr) || status=$?
  [ "$status" = 2 ] || fail "$how, console: status $status, not 2"
  cmp -s "$dir/stdout" "$work/want.txt" || fail "$how, console: standard output is not the numbered input"
  same "$dir/stderr" "$banner"$'* No file names given: answer each question. Ctrl-E then Enter shows help;\r\n".." ends the program. \r\n'"$prompt1$help1$prompt1"$'# This file cannot be opened: missing.txt\r\n'"$prompt1$prompt2$note" \
    "$how, console"
}

for how in package pkg-config subdirectory; do
  prefix=$work/$how
  if [ "$how" != subdirectory ]; then
    # Each build installs lnum beside a copy of the kit: a moved tree.
    cp -a "$kit" "$prefix"
  fi
  # The package is found through CMAKE_PREFIX_PATH alone; a cross build
  # uses the toolchain file that came with the kit, which searches there.
  # pkg-config finds tlk.pc in the prefix first (in a cross build there
  # only).
  hostcross=("${cross[@]}")
  if [ -n "$windows" ] && [ "$how" = package ]; then
    cross=("-DCMAKE_TOOLCHAIN_FILE=$prefix/$libdir/cmake/tlk/mingw-w64-x86_64.cmake")
  fi
  built=0
  pcin "$prefix" project "$src/examples/lnum" "$work/$how-build" "$prefix" -DLNUM_TLK="$how" ||
    built=$?
  cross=("${hostcross[@]}")
  if [ "$built" != 0 ]; then
    fail "lnum does not build with LNUM_TLK=$how"
    continue
  fi
  for f in "bin/lnum$exe" share/tlk/tolvane/lnum.ERM share/tlk/tolvane/lnum.EHL \
    share/tlk/tolvane/TLK.ERM share/tlk/tolvane/TLK.EHL; do
    [ -f "$prefix/$f" ] || fail "$how: the prefix lacks $f"
  done
  if [ "$how" = subdirectory ]; then
    # The kit's tree, added as a subdirectory, builds the kit alone and
    # installs of it only what lnum runs with: no development file; and
    # none of kelmo's own settings is defined.
    if [ -n "$(find "$work/$how-build" "$prefix" -name "kelmo*" -print -quit)" ]; then
      fail "add_subdirectory of the tree built or installed kelmo's files"
    fi
    for f in include "$libdir/libtlk.a" "$libdir/cmake" "$libdir/pkgconfig" share/man share/doc; do
      [ ! -e "$prefix/$f" ] || fail "add_subdirectory of the tree installed the kit's $f"
    done
    settings=$(grep -oE '^KELMO_(WERROR|TESTS|BENCH|FUZZ|GTEST_SOURCE|FAULTS|COVERAGE)[:=]' \
      "$work/$how-build/CMakeCache.txt" | tr '\n' ' ' || true)
    [ -z "$settings" ] || fail "add_subdirectory of the tree defines kelmo's settings $settings"
    grep -q '^TLK_INSTALL:BOOL=OFF$' "$work/$how-build/CMakeCache.txt" ||
      fail "add_subdirectory of the tree leaves TLK_INSTALL on"
  fi
  modes "$prefix" "$how"
  # Built with the kit's package or its tree, lnum runs from its own build
  # tree, which tlk_copy_data gave the kit's messages and lnum's: with
  # nothing installed where it could look.
  if [ "$how" != pkg-config ]; then
    mv "$prefix" "$prefix.away"
    modes "$work/$how-build" "$how-buildtree"
    mv "$prefix.away" "$prefix"
  fi
  passed "lnum built with $how: its tree, the command line, a response file, the console"
done

# find_package checks the components asked for: the kind of library the
# kit is, and nothing else.
kind=static
grep -q '^BUILD_SHARED_LIBS:BOOL=ON$' "$build/CMakeCache.txt" && kind=shared
other=shared
[ "$kind" = static ] || other=static
mkdir -p "$work/components"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(components LANGUAGES CXX)' \
  'find_package(tlk 2.0 CONFIG REQUIRED COMPONENTS ${WANT})' >"$work/components/CMakeLists.txt"
for want in "$kind:found" "$other:not found" "nosuchthing:not found" "$kind;nosuchthing:not found"; do
  status=0
  rm -rf "$work/components-build"
  cmake -S "$work/components" -B "$work/components-build" "${cross[@]}" "-DWANT=${want%%:*}" \
    "-Dtlk_DIR=$kit/$libdir/cmake/tlk" >"$work/components.log" 2>&1 || status=$?
  if [ "${want#*:}" = found ]; then
    [ "$status" = 0 ] || { cat "$work/components.log" >&2; fail "find_package(tlk COMPONENTS ${want%%:*}) fails"; }
  elif [ "$status" = 0 ] || ! grep -q 'tlk has no component' "$work/components.log"; then
    fail "find_package(tlk COMPONENTS ${want%%:*}) does not fail with its reason (status $status)"
  fi
done
passed "find_package(tlk COMPONENTS ...) finds $kind and fails on any other"

# A wholly static lnum from "pkg-config --static": the archive, libedit
# and what libedit needs in turn, with no shared library at all.
if [ -z "$windows" ]; then
  prefix=$work/static
  cp -a "$kit" "$prefix"
  mkdir -p "$prefix/bin"
  cp "$src/examples/lnum/lnum.ERM" "$src/examples/lnum/lnum.EHL" "$prefix/share/tlk/tolvane/"
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  # libedit's own file is found where the host keeps it.
  flags=$(pc --static --cflags --libs) ||
    fail "pkg-config --static finds no flags for tlk"
  # shellcheck disable=SC2086
  if ! "${cxx:-c++}" -std=c++11 $strict -static -O2 -o "$prefix/bin/lnum" \
    "$src/examples/lnum/lnum.cc" $flags >"$prefix.log" 2>&1; then
    cat "$prefix.log" >&2
    fail "lnum does not link wholly static with pkg-config --static --libs tlk: $flags"
  else
    readelf -d "$prefix/bin/lnum" 2>&1 | grep -q 'no dynamic section' ||
      fail "lnum linked with -static has a dynamic section"
    modes "$prefix" static
  fi
  passed "lnum linked wholly static with pkg-config --static: the command line, a response file, the console"
fi

# A file named on the command line that will not open: the kit's message,
# found in the kit's data files beside lnum's, and status 4.
dir=$work/run-missing
mkdir "$dir"
status=0
(cd "$dir" && "${run[@]}" "$work/package/bin/lnum$exe" missing.txt out.txt </dev/null \
  >stdout 2>stderr) || status=$?
[ "$status" = 4 ] || fail "a missing input file on the command line: status $status, not 4"
same "$dir/stderr" "$banner"$'! This file cannot be opened: missing.txt\r\n' "a missing input file"
[ ! -e "$dir/out.txt" ] || fail "a missing input file: out.txt was made"
passed "a missing input file on the command line: the kit's message, status 4"

# ---- 3. A program's own readln, filesize and tstream beside the kit's.
if project "$src/tests/consumer" "$work/clash-build" "$kit"; then
  out=$(printf 'abcdefg\nxy\n' | "${run[@]}" "$work/clash-build/clash$exe" | od -An -c)
  if [ "$out" != "$(printf 'abcdefg | abc def g\r\nxy | xy\r\n' | od -An -c)" ]; then
    fail "the program with its own readln, filesize and tstream wrote:$out"
  fi
else
  fail "a program with its own readln, filesize and tstream does not build against the kit"
fi
passed "a program's own global readln, filesize and tstream build, link and run with the kit"

# ---- 4. The shared library.
shared=$work/shared
sprefix=$work/shared-prefix
# Installs the components $2... of the shared build into the prefix $1.
components() {
  local prefix=$1 c
  shift
  for c in "$@"; do
    cmake --install "$shared" --prefix "$prefix" --component "$c" || return 1
  done
}
if ! { cmake -S "$src" -B "$shared" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DKELMO_WERROR=ON \
    -DKELMO_TESTS=OFF -DBUILD_SHARED_LIBS=ON "-DCMAKE_INSTALL_LIBDIR=$libdir" &&
  cmake --build "$shared" -j 4 --target kelmo &&
  components "$sprefix" tlk-lib tlk-dev tlk-data kelmo &&
  components "$work/shared-lib" tlk-lib; } >"$shared.log" 2>&1; then
  cat "$shared.log" >&2
  fail "the shared build failed"
else
  # The names that the interface's headers declare for the library to
  # define: each declaration at namespace level (a line that begins in
  # the first column) of a function, or of a variable that is extern;
  # constants, types and the inline functions are the headers' own.
  iface=$(sed 's://.*$::' "$src/include/tlk/tlk.h" "$src/include/tlk/stream.h" |
    grep -E '^[^ #}]' | grep -vE '^(constexpr|template|inline|using|struct|namespace)\b' |
    grep -vE '\{\s*$' | grep -E '\(|^extern ' | grep -o '^[^(;]*' |
    grep -o '[A-Za-z_][A-Za-z_0-9]*$' | LC_ALL=C sort -u)
  runtime=$(cd "$work/shared-lib" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort |
    tr '\n' ' ')
  if [ -z "$windows" ]; then
    [ "$runtime" = "$libdir/libtlk.so.$abi $libdir/libtlk.so.$kitversion " ] ||
      fail "component tlk-lib holds $runtime, not the library and its SONAME link"
    lib=$sprefix/$libdir/libtlk.so.$kitversion
    soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "libtlk.so.$abi" ] || fail "the shared library's SONAME is '$soname', not libtlk.so.$abi"
    [ -L "$sprefix/$libdir/libtlk.so" ] || fail "component tlk-dev lacks the link libtlk.so"
    [ ! -e "$sprefix/$libdir/libtlk.a" ] || fail "the shared build installed an archive too"
    # The version nodes (absolute symbols) are no names of the interface;
    # each name carries one of them (kit/tlk.map).
    exported=$(nm -D --defined-only -C "$lib" | grep -v ' A ' | sed 's/^[0-9a-f]* [A-Za-z] //')
    unversioned=$(grep -v "@@TLK_$major\.[0-9]*$" <<<"$exported" || true)
    [ -z "$unversioned" ] ||
      fail "the shared library exports names without a TLK_$major version:"$'\n'"$unversioned"
    exported=$(sed 's/@@TLK_[0-9.]*$//' <<<"$exported")
  else
    [ "$runtime" = "bin/libtlk-$abi.dll " ] ||
      fail "component tlk-lib holds $runtime, not bin/libtlk-$abi.dll"
    lib=$sprefix/bin/libtlk-$abi.dll
    [ -f "$sprefix/$libdir/libtlk.dll.a" ] || fail "component tlk-dev lacks the import library"
    exported=$(x86_64-w64-mingw32-objdump -p "$lib" |
      sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | c++filt)
    deps=$(x86_64-w64-mingw32-objdump -p "$lib" | sed -n 's/^\s*DLL Name: //p' | sort -fu |
      tr '\n' ' ')
    [ "${deps,,}" = "kernel32.dll msvcrt.dll " ] ||
      fail "the DLL needs more than KERNEL32 and msvcrt: $deps"
  fi
  # The library exports calls only: a variable would be copied into each
  # program at its load, with the size and layout of the program's header.
  # (Symbol versions show as absolute symbols.)
  if [ -z "$windows" ]; then
    data=$(nm -D --defined-only "$lib" | grep -v ' [TtWw] ' | grep -v ' A TLK_' || true)
    [ -z "$data" ] || fail "the shared library exports data:"$'\n'"$data"
  fi
  # Every exported name is one of the interface's, in namespace tlk, and
  # every name of the interface is exported.
  stray=$(grep -vE '^tlk::[A-Za-z_][A-Za-z_0-9]*(\(|$)' <<<"$exported" || true)
  names=$(grep -oE '^tlk::[A-Za-z_][A-Za-z_0-9]*' <<<"$exported" | sed 's/^tlk:://' |
    LC_ALL=C sort -u)
  [ -z "$stray" ] || fail "the shared library exports names outside the interface:"$'\n'"$stray"
  if [ "$names" != "$iface" ]; then
    fail "the shared library's exports are not the interface's names (< interface, > exported):"
    diff <(echo "$iface") <(echo "$names") >&2 || true
  fi
  passed "the shared library: SONAME or import library, and the interface's $(wc -l <<<"$iface") names exported, no other"
  # kelmo installed against it finds it from its own place, and gives the
  # static kelmo's bytes on the sample.
  if [ -z "$windows" ]; then
    loaded=$(ldd "$sprefix/bin/kelmo" | sed -n "s/^\s*libtlk\.so\.$abi => \(.*\) (0x.*/\1/p")
    [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib")" ] ||
      fail "the installed kelmo loads '$loaded', not the installed libtlk.so.$abi"
  fi
  n=0
  for k in "$build/bin/kelmo$exe" "$sprefix/bin/kelmo$exe"; do
    n=$((n + 1))
    status=0
    (cd "$src" && "${run[@]}" "$k" examples/sample.ent CON </dev/null >"$work/kelmo$n.out" \
      2>"$work/kelmo$n.err") || status=$?
    [ "$status" = 0 ] || fail "$k ended with status $status on the sample"
  done
  if ! cmp -s "$work/kelmo1.out" "$work/kelmo2.out" || ! cmp -s "$work/kelmo1.err" "$work/kelmo2.err" ||
    [ ! -s "$work/kelmo1.out" ]; then
    fail "kelmo against the shared kit and the static kelmo write different bytes on the sample"
  fi
  passed "kelmo against the shared kit gives the static kelmo's bytes ($(wc -c <"$work/kelmo2.out") bytes)"

  # A program of the suite on the shared kit, built with its package and
  # installed beside it, runs from the installed tree, moved: its
  # INSTALL_RPATH is the package's tlk_INSTALL_RPATH.
  prefix=$work/shared-lnum
  mkdir -p "$prefix"
  cp -a "$sprefix/." "$prefix/"
  if ! project "$src/examples/lnum" "$work/shared-lnum-build" "$prefix" -DLNUM_TLK=package; then
    fail "lnum does not build against the shared kit"
  else
    mv "$prefix" "$prefix-moved"
    if [ -z "$windows" ]; then
      loaded=$(ldd "$prefix-moved/bin/lnum" | sed -n "s/^\s*libtlk\.so\.$abi => \(.*\) (0x.*/\1/p")
      [ "$(readlink -f "$loaded")" = "$(readlink -f "$prefix-moved/$libdir/libtlk.so.$abi")" ] ||
        fail "lnum installed on the shared kit loads '$loaded', not the kit beside it"
    fi
    modes "$prefix-moved" shared-lnum
  fi
  passed "lnum on the shared kit runs from its installed tree, moved"

  # A program built against a header of the next major version, run
  # against this library (as if an incompatible kit had kept the SONAME),
  # is refused at tlkini with the kit's message and status 4; the same
  # program built against the installed header runs.
  if [ -z "$windows" ]; then
    later=$work/later-include
    mkdir -p "$later"
    cp -r "$sprefix/include/tlk" "$later/"
    sed -i "s/^#define TLK_VERSION_MAJOR $major\$/#define TLK_VERSION_MAJOR $((major + 1))/" "$later/tlk/tlk.h"
    cp "$src/examples/lnum/lnum.ERM" "$src/examples/lnum/lnum.EHL" "$sprefix/share/tlk/tolvane/"
    dir=$work/run-later
    mkdir "$dir"
    cp "$work/in.txt" "$dir/in.txt"
    for inc in "$sprefix/include" "$later"; do
      n=$([ "$inc" = "$later" ] && echo later || echo now)
      if ! c++ -std=c++20 $strict -I"$inc" "$src/examples/lnum/lnum.cc" -o "$sprefix/bin/lnum-$n" \
        -L"$sprefix/$libdir" -ltlk -Wl,-rpath,"$sprefix/$libdir" 2>"$work/lnum-$n.log"; then
        cat "$work/lnum-$n.log" >&2
        fail "lnum does not build against the shared kit with the header $inc"
      fi
    done
    status=0
    (cd "$dir" && "$sprefix/bin/lnum-now" in.txt out.txt </dev/null >/dev/null 2>stderr) || status=$?
    [ "$status" = 0 ] || fail "lnum built against the installed header: status $status"
    same "$dir/stderr" "$banner$note" "lnum built against the installed header"
    rm -f "$dir/out.txt"
    status=0
    (cd "$dir" && "$sprefix/bin/lnum-later" in.txt out.txt </dev/null >/dev/null 2>stderr) || status=$?
    [ "$status" = 4 ] || fail "lnum built for tlk $((major + 1)) ran on tlk $major: status $status, not 4"
    refusal=$(grep -A2 '^>tlkini -14' "$src/data/TLK.ERM" | sed -n '2,3p' | tr -d '\r')
    same "$dir/stderr" "! ${refusal/$'\n'/$'\r\n'}"$'\r\n'"lnum: built for tlk $((major + 1)).0.0, this is tlk $version"$'\r\n' \
      "lnum built for tlk $((major + 1))"
    [ ! -e "$dir/out.txt" ] || fail "lnum built for tlk $((major + 1)) made out.txt"
    passed "a program built against the header of tlk $((major + 1)) is refused by tlk $major; built against $major it runs"
  fi
fi

if [ "$failed" != 0 ]; then
  echo "consumer: $failed checks FAILED (files in $work)" >&2
  exit 1
fi
echo "consumer: all checks passed"

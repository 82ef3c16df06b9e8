#!/usr/bin/env bash
# The library as its users get it: installed into a prefix, its header
# compiled as C99 and as C++11 with every warning an error, the example
# program built against the installed tree through pkg-config (shared and
# static) and through find_package (both targets) and run, the README's C
# example linked with the archive by the README's own line and its claims
# checked, nothing but the interface's
# names exported, the SONAME, and the interface compared with the baseline
# in lib/abi/, which fails on any change that breaks a program linked with
# an earlier build. (The packages are linted in 50-packaging.sh.)
#
# After a deliberate change of the interface, the baseline is made anew from
# a build with debug information:
#   cmake -S . -B build/abi -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
#   cmake --build build/abi --target libvantlepack
#   abidw $abidw_options --out-file lib/abi/libvantlepack.so.0.abi build/abi/lib/libvantlepack.so.0
# with the options below; a change that breaks programs also moves
# VANTLEPACK_SOVERSION on in lib/CMakeLists.txt.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

# binutils (nm, readelf) comes with g++; libc6-dev, with it, has the static
# C library.
ensure_packages cmake g++ gcc make file pkgconf abigail-tools

root=$PWD
work=build/ci-library
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*"
  exit 1
}

echo "-- Release build, installed into a prefix"
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
prefix=$root/$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
version=$(sed -n 's/^project(vantlepack VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
header=$prefix/include/vantlepack.h
[ -f "$header" ] || fail "no installed header"
library=$(find "$prefix" -name libvantlepack.so.0 -print -quit)
[ -n "$library" ] || fail "no installed libvantlepack.so.0"
libdir=$(dirname "$library")
for f in libvantlepack.so "libvantlepack.so.$version" libvantlepack.a pkgconfig/vantlepack.pc \
  cmake/vantlepack/vantlepack-config.cmake cmake/vantlepack/vantlepack-config-version.cmake; do
  [ -e "$libdir/$f" ] || fail "not installed: $libdir/$f"
done
[ -f "$prefix/share/man/man3/vantlepack.3.gz" ] || fail "no installed manual page vantlepack.3"

echo "-- the header alone, as C99 and as C++11"
printf '#include <vantlepack.h>\nint main(void) { return vantlepack_version_number() == VANTLEPACK_VERSION_NUMBER ? 0 : 1; }\n' \
  >"$work/header.c"
cp "$work/header.c" "$work/header.cc"
gcc -std=c99 -Wall -Wextra -pedantic -Werror -Wstrict-prototypes -I"$prefix/include" -c "$work/header.c" \
  -o "$work/header-c.o" || fail "the header is no clean C99"
g++ -std=c++11 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$work/header.cc" \
  -o "$work/header-cc.o" || fail "the header is no clean C++11"

echo "-- the example, through pkg-config"
# A record file to list, from the installed program.
mkdir -p "$work/run"
cp examples/pages.txt "$work/run/pages.txt"
(cd "$work/run" && "$prefix/bin/vantlepack" pages.txt >/dev/null)
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion vantlepack)" = "$version" ] || fail "pkg-config tells another version"
example=$prefix/share/doc/libvantlepack-dev/examples
# shellcheck disable=SC2046 # the flags are words
gcc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags vantlepack) "$example/list_pages.c" \
  $(pkg-config --libs vantlepack) -o "$work/list_pages"
LD_LIBRARY_PATH=$libdir "$work/list_pages" "$work/run/pages.bin" >"$work/pkg-config.out" ||
  fail "the example failed"
cat "$work/pkg-config.out"
grep -qx "$work/run/pages.bin, read with libvantlepack $version" "$work/pkg-config.out" ||
  fail "the example did not run with this library"
grep -q '^page 1 "CONTENTS": ' "$work/pkg-config.out" || fail "the example listed other pages"
[ "$(grep -c '^page ' "$work/pkg-config.out")" -eq 3 ] || fail "the example listed other pages"
LD_LIBRARY_PATH=$libdir ldd "$work/list_pages" | grep -q "libvantlepack.so.0 => $libdir/" ||
  fail "the example is not linked with the installed shared library"

echo "-- the example, linked statically through pkg-config --static"
# shellcheck disable=SC2046
gcc -std=c99 -static $(pkg-config --cflags vantlepack) "$example/list_pages.c" \
  $(pkg-config --static --libs vantlepack) -o "$work/list_pages_static"
file -b "$work/list_pages_static" | grep -q 'statically linked' || fail "the static example is not static"
"$work/list_pages_static" "$work/run/pages.bin" | cmp -s - "$work/pkg-config.out" ||
  fail "the static example lists otherwise"

echo "-- the README's page, linked with the archive as the README says"
# The README's line that names the archive, its C example, the bytes it says
# the example writes, and the row and column its comment gives.
link_line=$(grep -m1 -F -e '-l:libvantlepack.a' README.md) || fail "the README names no archive"
sed -n '/^```c$/,/^```$/p' README.md | sed '1d;$d' >"$work/news.c"
[ -s "$work/news.c" ] || fail "the README holds no C example"
(cd "$work" && eval "${link_line/news.c/news.c -o news}") || fail "the README's line does not link"
if readelf -d "$work/news" | grep -q 'libvantlepack'; then fail "the README's line links the shared library"; fi
said=$(grep -o '^writes `[0-9a-f ]*`' README.md | tr -d '`' | sed 's/^writes //')
"$work/news" >"$work/news.bin" || fail "the README's example failed"
[ "$(od -An -tx1 -v "$work/news.bin" | xargs)" = "$said" ] || fail "the README's example writes other bytes than it says"
read -r row column < <(sed -n 's|.*/\* row \([0-9]*\), column \([0-9]*\) \*/.*|\1 \2|p' "$work/news.c") || true
[ -n "${row:-}" ] || fail "the README's example gives no row and column"
picture_row=$(printf '%3d|%*sHELLO' "$row" $((column - 1)) '')
"$prefix/bin/vantleshow" -r "$work/news.bin" | grep -qF "$picture_row" ||
  fail "the README's example puts HELLO elsewhere than row $row, column $column"

echo "-- the example, through find_package and the static target"
mkdir -p "$work/example-static-source"
cp "$example"/*.c "$work/example-static-source/"
sed 's/vantlepack::vantlepack)/vantlepack::vantlepack_static)/' "$example/CMakeLists.txt" \
  >"$work/example-static-source/CMakeLists.txt"
grep -q 'vantlepack::vantlepack_static' "$work/example-static-source/CMakeLists.txt" ||
  fail "the example's CMakeLists.txt names no vantlepack::vantlepack target"
cmake -S "$work/example-static-source" -B "$work/example-static" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example-static" >/dev/null
if readelf -d "$work/example-static/list_pages" | grep -q 'libvantlepack'; then
  fail "vantlepack::vantlepack_static links the shared library"
fi
"$work/example-static/list_pages" "$work/run/pages.bin" | cmp -s - "$work/pkg-config.out" ||
  fail "the example built with vantlepack::vantlepack_static lists otherwise"

echo "-- the example, through find_package"
cmake -S "$example" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
"$work/example-cmake/list_pages" "$work/run/pages.bin" | cmp -s - "$work/pkg-config.out" ||
  fail "the example built by CMake lists otherwise"

echo "-- the walker's example, through pkg-config, on a damaged file"
# The example's records, then one damaged within (its frame sound) and one
# cut short: each told as vantleshow tells it, and the walk through to the end.
cp "$work/run/pages.bin" "$work/run/damaged.bin"
printf '\006\000\301\377B\377\005\000\301' >>"$work/run/damaged.bin"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags vantlepack) "$example/list_faults.c" \
  $(pkg-config --libs vantlepack) -o "$work/list_faults"
status=0
LD_LIBRARY_PATH=$libdir "$work/list_faults" "$work/run/damaged.bin" >"$work/faults.out" || status=$?
cat "$work/faults.out"
[ "$status" -eq 1 ] || fail "the walker's example did not fail on damage"
[ "$(grep -c ', [0-9]* bytes: "' "$work/faults.out")" -eq 3 ] || fail "the walker's example listed other pages"
(cd "$work/run" && "$prefix/bin/vantleshow" --check damaged.bin 2>&1 >/dev/null || true) |
  sed 's/^damaged\.bin: offset \([0-9]*\): /\1 /' >"$work/faults.shown"
sed -n 's/^page [0-9]* at offset \([0-9]*\): /\1 /p' "$work/faults.out" | cmp -s - "$work/faults.shown" ||
  fail "the walker's example tells damage otherwise than vantleshow"
[ -x "$work/example-cmake/list_faults" ] || fail "the walker's example was not built by CMake"

echo "-- exported names and the SONAME"
nm -D --defined-only "$library" | awk '{ print $3 }' >"$work/symbols.txt"
cat "$work/symbols.txt"
if grep -Ev '^(vantlepack_[a-z_]+@@VANTLEPACK_0(\.[0-9]+)?|VANTLEPACK_0(\.[0-9]+)?)$' "$work/symbols.txt"; then
  fail "the library exports a name that is not the interface's"
fi
[ "$(grep -c '^vantlepack_' "$work/symbols.txt")" -eq 10 ] || fail "the library does not export the 10 functions"
# Each function under the version node of the release that brought it.
[ "$(grep -c '@@VANTLEPACK_0\.3$' "$work/symbols.txt")" -eq 3 ] ||
  fail "the 0.3 functions are not under VANTLEPACK_0.3"
readelf -d "$library" | grep -q 'Library soname: \[libvantlepack.so.0\]' || fail "the SONAME is not libvantlepack.so.0"
[ "$(readlink "$library")" = "libvantlepack.so.$version" ] || fail "the real name is not libvantlepack.so.$version"
if readelf -d "$library" | grep -Eq "libstdc\+\+|libgcc_s"; then fail "the library needs the C++ runtime or libgcc"; fi

echo "-- the interface against its baseline"
abidw_options=(--drop-private-types --drop-undefined-syms --no-corpus-path --no-comp-dir-path
  --short-locs --no-elf-needed)
cmake -S . -B build/ci-abi -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/ci-abi --parallel "$(nproc)" --target libvantlepack >/dev/null
abidw --headers-dir build/ci-abi/generated/include "${abidw_options[@]}" \
  --out-file "$work/built.abi" build/ci-abi/lib/libvantlepack.so.0
# Added functions are compatible; any other change (a removed or changed
# function, a changed type) fails.
abidiff --no-added-syms lib/abi/libvantlepack.so.0.abi "$work/built.abi" ||
  fail "the interface changed incompatibly from lib/abi/libvantlepack.so.0.abi"
# The check can fail: a library that lacks a function of the baseline.
sed -n '/^#include/p' "$work/header.c" >"$work/lacking.c"
cat >>"$work/lacking.c" <<'EOF'
unsigned vantlepack_version_number(void) { return 0; }
const char *vantlepack_version_string(void) { return ""; }
const char *vantlepack_error_text(int code) { return code ? "" : ""; }
long vantlepack_encode_page(const vantlepack_page *p, unsigned char *o, size_t n) { return p && o && n; }
long vantlepack_decode_record(const unsigned char *b, size_t n, vantlepack_page *p) { return b && p && n; }
long vantlepack_write_source(const vantlepack_page *p, char *o, size_t n) { return p && o && n; }
EOF
gcc -g -shared -fPIC -I"$prefix/include" "$work/lacking.c" -Wl,--version-script=lib/vantlepack.map \
  -Wl,-soname,libvantlepack.so.0 -o "$work/lacking.so"
abidw --headers-dir "$prefix/include" "${abidw_options[@]}" --out-file "$work/lacking.abi" "$work/lacking.so"
status=0
abidiff --no-added-syms lib/abi/libvantlepack.so.0.abi "$work/lacking.abi" >"$work/lacking.txt" || status=$?
# Bit 3 of the status: an incompatible change.
[ $((status & 8)) -ne 0 ] || { cat "$work/lacking.txt"; fail "abidiff did not fail on a removed function"; }
echo "-- library: ok"

#!/usr/bin/env bash
# Other machines: the program and its whole test suite cross-built for
# aarch64 and for s390x (big-endian) with Debian's cross compilers, the suite
# run under qemu-user, and the records that each cross-built program writes
# for the example and for a generated source of many pages compared byte for
# byte with those of the native build. The kernel needs no handler for the
# target machines: ctest, and the tests themselves, start every target
# program through the emulator.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

# googletest: GoogleTest's sources, built for each target by the build itself; the
# C compilers for the library's tests in C.
ensure_packages cmake g++ make file googletest qemu-user gcc-aarch64-linux-gnu gcc-s390x-linux-gnu \
  g++-aarch64-linux-gnu g++-s390x-linux-gnu

work=build/cross
rm -rf "$work/records"
mkdir -p "$work/records"

fail() {
  echo "FAILED: $*"
  exit 1
}

echo "-- native build and records"
cmake -S . -B "$work/native" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/native" --parallel "$(nproc)" >/dev/null

# Some thousand pages in the C locale, so that every byte is written as it
# is: full pages, whose records are longer than 255 bytes, names and
# comments, indented rows of varied length, bytes with bit 7 set, NUL and
# tabs, lines too long for a row, CR LF line ends, surplus rows, doubled
# separators.
LC_ALL=C awk 'BEGIN {
  text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz"
  pad = "                                        "
  for (p = 0; p < 3000; p++) {
    eol = p % 3 == 0 ? "\r\n" : "\n"
    printf "PAGE%d title words%s", p, eol
    for (r = 0; r < (p * 7 + 24) % 29; r++) {
      if (p % 5 == 0) {
        row = substr(text, 1 + r % 20, 39)
      } else {
        row = substr(pad, 1, (p + r) % 37) substr(text, 1 + r % 5, (p + 3 * r) % 58)
      }
      if (r % 7 == 3) row = row sprintf("%c%c\t%c", 128 + (p + r) % 128, 255 - r, 32 + p % 90)
      if (r % 11 == 5) row = row sprintf("%c", 0) "after a NUL"
      printf "%s%s", row, eol
    }
    printf "`%s", eol
    if (p % 7 == 0) printf "`%s", eol
  }
}' >"$work/records/many.txt"
cp examples/pages.txt "$work/records/pages.txt"
for source in pages many; do
  mkdir -p "$work/records/native"
  cp "$work/records/$source.txt" "$work/records/native/"
  (cd "$work/records/native" && "$ci_root/$work/native/vantlepack" "$source.txt" >"$source.out")
done
[ "$(head -c 2 "$work/records/native/many.bin" | od -An -tu1 | awk '{ print $2 }')" -gt 0 ] ||
  fail "the generated source's first record is not longer than 255 bytes"

for arch in aarch64 s390x; do
  triple=$arch-linux-gnu
  echo "-- $arch: build, and the tests under qemu-$arch"
  started=$SECONDS
  cmake -S . -B "$work/$arch" --toolchain "cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$work/$arch" --parallel "$(nproc)" >/dev/null
  file -b "$work/$arch/vantlepack" | grep -qE "$([ "$arch" = s390x ] && echo 'MSB.*S/390' || echo 'LSB.*aarch64')" ||
    fail "$work/$arch/vantlepack is not a program for $arch"
  ctest --test-dir "$work/$arch" --output-on-failure --no-tests=error --parallel "$(nproc)"

  echo "-- $arch: records and messages as the native build's"
  # The emulator of cmake/toolchains/$triple.cmake.
  for source in pages many; do
    mkdir -p "$work/records/$arch"
    cp "$work/records/$source.txt" "$work/records/$arch/"
    (cd "$work/records/$arch" &&
      "qemu-$arch" -L "/usr/$triple" "$ci_root/$work/$arch/vantlepack" "$source.txt" >"$source.out")
    cmp "$work/records/native/$source.bin" "$work/records/$arch/$source.bin" ||
      fail "$arch writes other records for $source.txt"
    cmp "$work/records/native/$source.out" "$work/records/$arch/$source.out" ||
      fail "$arch prints other messages for $source.txt"
  done
  echo "-- $arch: ok in $((SECONDS - started)) s"
done

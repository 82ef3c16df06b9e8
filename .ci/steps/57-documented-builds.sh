#!/usr/bin/env bash
# What the documents say of the release workflow, of the list of installed
# files and of make, checked as they say it: `cmake --workflow --preset
# release` makes a tarball and four DEBs (doc/development.md); `cpack -G
# TGZ` rewrites install_manifest.txt and `cpack -G DEB` leaves it (README,
# Installing); the README's first Makefile rule, the one to copy, converts a
# clean source and fails, leaving no record file, on one that --check warns
# of.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

ensure_packages cmake g++ make dpkg-dev file python3

root=$PWD
work=build/ci-documented-builds
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*"
  exit 1
}

echo "-- cmake --workflow --preset release"
release=build/presets/release
rm -rf "$release"
cmake --workflow --preset release >/dev/null
version=$(sed -n 's/^project(vantlepack VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
made=$(cd "$release" && ls -- *.tar.gz *.deb | sort | xargs)
expected="libvantlepack-dev_${version}_$arch.deb libvantlepack0_${version}_$arch.deb"
expected+=" python3-vantlepack_${version}_all.deb"
expected+=" vantlepack-$version-Linux.tar.gz vantlepack_${version}_$arch.deb"
[ "$made" = "$expected" ] || fail "the release workflow made: $made"

echo "-- the list of installed files beside cpack"
cmake --install "$release" --prefix "$root/$work/prefix" >/dev/null
cp "$release/install_manifest.txt" "$work/installed.txt"
grep -qx "$root/$work/prefix/bin/vantlepack" "$work/installed.txt" || fail "the list lacks the program"
(cd "$release" && cpack -G DEB >/dev/null)
cmp -s "$release/install_manifest.txt" "$work/installed.txt" || fail "cpack -G DEB rewrote the list"
[ -s "$release/install_manifest_programs.txt" ] || fail "cpack -G DEB wrote no list of a package"
(cd "$release" && cpack -G TGZ >/dev/null)
if cmp -s "$release/install_manifest.txt" "$work/installed.txt"; then
  fail "cpack -G TGZ left the list as it was"
fi

echo "-- the README's Makefile rule to copy"
mkdir -p "$work/make"
awk '/^## In a Makefile/ { in_section = 1 }
     in_section && /^```make$/ { in_rule = 1; next }
     in_rule && /^```$/ { exit }
     in_rule { print }' README.md >"$work/make/Makefile"
grep -q 'vantlepack' "$work/make/Makefile" || fail "the README's Makefile section holds no rule"
printf 'MENU\n  1  News\n' >"$work/make/clean.txt"
printf 'MENU\n  1\tNews\n' >"$work/make/tab.txt"
export PATH=$root/$release:$PATH
make -s -C "$work/make" clean.bin >/dev/null || fail "the rule does not convert a clean source"
[ -s "$work/make/clean.bin" ] || fail "the rule made no record file"
if make -s -C "$work/make" tab.bin >/dev/null 2>&1; then fail "the rule converts a source that --check warns of"; fi
[ ! -e "$work/make/tab.bin" ] || fail "the rule left a record file of a source that --check warns of"
echo "-- documented builds: ok"

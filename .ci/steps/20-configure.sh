#!/usr/bin/env bash
# The build's own safety nets: a configure without GoogleTest builds the
# program with the tests off and says so, asking for the tests without it
# fails, ctest fails when there is no test, and a compiler warning fails the
# build unless a packager turns that off. GoogleTest stays installed; CMake
# is told not to find it.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"
ensure_packages cmake g++ make

work=build/ci-configure
rm -rf "$work"
mkdir -p "$work"
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

fail() {
  echo "FAILED: $*"
  exit 1
}

echo "-- a plain configure without GoogleTest: the program, no tests"
cmake -S . -B "$work/plain" $no_gtest >"$work/plain.log" || { cat "$work/plain.log"; fail "configure"; }
grep -q "GoogleTest not found.*the tests are off" "$work/plain.log" ||
  fail "the configure does not say that the tests are off"
cmake --build "$work/plain" --parallel "$(nproc)"
"$work/plain/vantlepack" | grep -q '^Usage: vantlepack <file>$' || fail "the program does not run"
if ctest --test-dir "$work/plain" --no-tests=error >"$work/ctest.log" 2>&1; then
  fail "ctest --no-tests=error passed without a test"
fi

echo "-- the tests asked for without GoogleTest: a clear failure"
if cmake -S . -B "$work/asked" $no_gtest -DBUILD_TESTING=ON >"$work/asked.log" 2>&1; then
  fail "the configure passed without GoogleTest"
fi
grep -q "BUILD_TESTING is ON, but GoogleTest was not found" "$work/asked.log" ||
  { cat "$work/asked.log"; fail "no clear message"; }

echo "-- a warning fails the build, unless the packager says otherwise"
printf '#warning "a warning for CI"\n' >"$work/warning.h"
root_warning=$PWD/$work/warning.h
cmake -S . -B "$work/warning" -DBUILD_TESTING=OFF "-DCMAKE_CXX_FLAGS=-include $root_warning" >/dev/null
if cmake --build "$work/warning" --target vantlepack_encoding >"$work/warning.log" 2>&1; then
  fail "a warning did not fail the build"
fi
grep -q "a warning for CI" "$work/warning.log" || { cat "$work/warning.log"; fail "failed for another reason"; }
cmake -S . -B "$work/warning" --compile-no-warning-as-error >/dev/null
cmake --build "$work/warning" --target vantlepack_encoding >/dev/null 2>&1 ||
  fail "--compile-no-warning-as-error did not let the warning pass"
echo "-- configure: ok"

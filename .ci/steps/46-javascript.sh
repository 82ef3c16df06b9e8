#!/usr/bin/env bash
# The JavaScript module: the library compiled to WebAssembly with Debian's
# emscripten, and its tests under Node's own test runner (through ctest),
# which compare it with the programs built beside it; then its benchmark,
# which must keep running (its figure against the C library's is read with
# bench/javascript.sh on a quiet machine, not here); the module as it is
# installed, imported from the prefix; its type declarations, checked by
# TypeScript (from the lock in js/types/) against a program that uses every
# export; and the workbench, the one HTML file that holds the module, in
# Debian's headless Chromium driven by puppeteer-core (from the contact sheet
# test's lock, into the build folder).
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

ensure_packages cmake g++ make libgtest-dev emscripten chromium fonts-dejavu-core tidy
# This kind of machine comes with Node.js and npm: Debian's only without them.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  ensure_packages nodejs npm
fi

build=build/ci-javascript
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVANTLEPACK_JAVASCRIPT=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^javascript_'

work=$build/ci
rm -rf "$work"
mkdir -p "$work"
"$build/make_page_source" 1 20 "$work/source.txt"
node bench/javascript_perftest.mjs "$build/js/vantlepack.mjs" "$work/source.txt" 3

echo "-- the installed module"
cmake --install "$build" --prefix "$work/prefix" --component development >/dev/null
js=$work/prefix/share/vantlepack/js
for file in vantlepack.mjs vantlepack.wasm vantlepack.d.ts package.json; do
  [ -f "$js/$file" ] || { echo "FAILED: $js/$file is not installed"; exit 1; }
done
(cd "$work" && node --input-type=module -e "
import {convert, version} from '$ci_root/$js/vantlepack.mjs';
const records = convert(new TextEncoder().encode('menu\nHello\n'));
if (records.length !== 12 || !/^\d+\.\d+\.\d+\$/.test(version)) process.exit(1);
console.log('vantlepack ' + version + ' from the prefix: ' + records.length + ' bytes');
")

echo "-- the type declarations, checked by TypeScript"
cmake --build "$build" --target javascript_types_test

echo "-- the workbench in a browser"
cmake --build "$build" --target workbench_test

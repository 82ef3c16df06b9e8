#!/usr/bin/env bash
# The Python package: its tests with pytest and hypothesis, run by Debian's
# own python3 whatever comes first on the PATH, in the build tree; then the
# package installed into a prefix, imported from there, loading the library
# installed beside it. (Its Debian package is linted in 50-packaging.sh.)
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

ensure_packages cmake g++ make libgtest-dev python3 python3-pytest python3-hypothesis

root=$PWD
work=build/ci-python
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*"
  exit 1
}

echo "-- the tests, in the build tree"
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVANTLEPACK_PYTHON=ON \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^vantlepack_python_tests$'
# The document's example runs as a transcript, with the build tree's package.
ctest --test-dir "$build" --output-on-failure --no-tests=error -R 'DocTranscripts\.Markdown'

echo "-- installed into a prefix"
prefix=$root/$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
package=$prefix/lib/python3/dist-packages/vantlepack
for f in __init__.py _build.py py.typed; do
  [ -f "$package/$f" ] || fail "not installed: $package/$f"
done
library=$(find "$prefix" -name libvantlepack.so.0 -print -quit)
# From another folder, with nothing but the package's folder on the path: it
# finds the library of its own prefix, not the build tree's.
(cd "$work" && PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3 -c '
import os, sys, vantlepack
print(vantlepack.__file__, vantlepack._lib._name, vantlepack.__version__)
assert os.path.samefile(vantlepack._lib._name, sys.argv[1]), vantlepack._lib._name
assert vantlepack.convert(b"A\n  HI\nX\n") == bytes.fromhex("0900c1824849a358ff")
' "$library") || fail "the installed package does not load the library installed beside it"
echo "-- python: ok"

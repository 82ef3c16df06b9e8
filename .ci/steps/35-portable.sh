#!/usr/bin/env bash
# The portable paths, which a machine without SSE2 takes: built with the
# vector code left out, and the whole test suite run over them, since a
# build on this machine would otherwise never compile them.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"
# objdump comes with binutils, which g++ brings.
ensure_packages cmake g++ make libgtest-dev

build=build/ci-portable
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVANTLEPACK_PORTABLE=ON
cmake --build "$build" --parallel "$(nproc)"
# Not one vector compare may be left in the program.
if objdump -d "$build/vantlepack" | grep -q pcmpeqb; then
  echo "the portable build still holds vector code"
  exit 1
fi
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$(nproc)"

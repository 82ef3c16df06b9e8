#!/usr/bin/env bash
# The benchmarks must keep building and running; their figures are read with
# bench/compare.sh on a quiet machine, not here.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"
ensure_packages cmake g++ make libbenchmark-dev
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTLEPACK_BENCHMARKS=ON
cmake --build build/bench --parallel "$(nproc)"
build/bench/page_encoder_perftest --benchmark_min_time=0.01
build/bench/library_perftest --benchmark_min_time=0.01
# Every run of a program pays for each shared library it loads: they need
# libc alone (a count of bits, say, taken from libgcc would add its own).
for program in build/bench/vantlepack build/bench/vantleshow; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  if [ "$needed" != "libc.so.6 " ]; then
    echo "$program needs more than libc: $needed"
    exit 1
  fi
done

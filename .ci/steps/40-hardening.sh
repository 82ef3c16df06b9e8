#!/usr/bin/env bash
# Fault and fuzz hardening: the whole test suite under ASan and UBSan, a
# bounded fuzz run of encode_pages, and valgrind over the built program.
# Run from the repository root; fails on the first finding.
set -euo pipefail
. .ci/packages.sh

# llvm brings llvm-symbolizer, so that sanitizer reports name source lines.
ensure_packages cmake g++ make libgtest-dev clang libclang-rt-14-dev llvm valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# A small read block: the tests' sources then cross many of its ends.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTLEPACK_SANITIZE=ON \
  -DVANTLEPACK_READ_BLOCK_BYTES=97
cmake --build build-sanitize --parallel
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure

echo "-- fuzz build and a bounded run"
# Optimised: far more runs in the minute than a Debug build gets. A small read
# block, so that the fuzzer's short inputs cross many of its ends.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTLEPACK_FUZZ=ON -DVANTLEPACK_READ_BLOCK_BYTES=100
cmake --build build-fuzz --parallel --target page_encoder_fuzzer
mkdir "$work/corpus" "$work/findings"
cp fuzz/corpus/* examples/*.txt "$work/corpus/"
if ! build-fuzz/page_encoder_fuzzer -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict=fuzz/page_source.dict -artifact_prefix="$work/findings/" \
  "$work/corpus"; then
  echo "the fuzzer found an input that fails; its bytes:"
  for finding in "$work"/findings/*; do
    [ -e "$finding" ] || continue
    echo "$finding"
    od -An -tx1 -v "$finding" | head -100
  done
  exit 1
fi

echo "-- valgrind memcheck over the program"
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF
cmake --build build-valgrind --parallel
program=$PWD/build-valgrind/vantlepack

# Runs the program under memcheck in $work and checks its exit status:
# memcheck itself exits 1 on any error or leak, which no run of the program
# gives (it exits 0 or 255).
memcheck() {
  local expected=$1 status=0
  shift
  (cd "$work" && valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=all "$program" "$@") >"$work/stdout" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "memcheck: vantlepack $* exited with $status, expected $expected"
    cat "$work/stdout"
    exit 1
  fi
}

cp examples/pages.txt "$work/pages.txt"
memcheck 0 pages.txt

# A few thousand pages: names and comments, indented rows of varied length,
# lines too long for a row, CR LF line ends, surplus rows, doubled separators.
awk 'BEGIN {
  text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz"
  pad = "          "
  for (p = 0; p < 4000; p++) {
    eol = p % 3 == 0 ? "\r\n" : "\n"
    printf "PAGE%d title words%s", p, eol
    for (r = 0; r < p % 28; r++)
      printf "%s%s%s", substr(pad, 1, r % 9), substr(text, 1 + r % 5, (p + 3 * r) % 58), eol
    printf "`%s", eol
    if (p % 7 == 0) printf "`%s", eol
  }
}' >"$work/many.txt"
memcheck 0 many.txt
[ "$(grep -c '^Vantle Page: ' "$work/stdout")" -eq 4000 ]

# The failure paths free what they took as well: no argument, an output
# that would overwrite the input, a device that takes no bytes.
memcheck 0
cp examples/pages.txt "$work/same.bin"
memcheck 255 same.bin
cp examples/pages.txt "$work/full.txt"
ln -s /dev/full "$work/full.bin"
memcheck 255 full.txt
grep -q "Could not write file - 'full.bin'" "$work/stdout"

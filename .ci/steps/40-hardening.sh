#!/usr/bin/env bash
# Fault and fuzz hardening: the whole test suite under ASan and UBSan,
# bounded fuzz runs of encode_pages, of the record decoder and source writer
# and of the library's interface, and valgrind over the built programs. Fails on the first finding.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

# llvm brings llvm-symbolizer, so that sanitizer reports name source lines.
ensure_packages cmake g++ make libgtest-dev llvm valgrind
ensure_clang

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# A small read block: the tests' sources then cross many of its ends.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DVANTLEPACK_SANITIZE=ON \
  -DVANTLEPACK_READ_BLOCK_BYTES=97
cmake --build build-sanitize --parallel "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error --parallel "$(nproc)"

echo "-- fuzz builds and bounded runs"
# Optimised: far more runs in the minute than a Debug build gets. A small read
# block, so that the fuzzer's short inputs cross many of its ends. The fuzz
# targets need no GoogleTest.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVANTLEPACK_FUZZ=ON -DVANTLEPACK_READ_BLOCK_BYTES=100
cmake --build build-fuzz --parallel "$(nproc)" --target page_encoder_fuzzer record_decoder_fuzzer \
  vantleshow_fuzzer library_fuzzer

# Runs the fuzzer $1 for $2 seconds over the corpus folder $3 (further
# arguments go to the fuzzer), and shows the bytes of any input that fails.
run_fuzzer() {
  local fuzzer=$1 seconds=$2 corpus=$3
  shift 3
  mkdir -p "$work/findings-$fuzzer"
  if ! "build-fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/findings-$fuzzer/" "$@" "$corpus"; then
    echo "$fuzzer found an input that fails; its bytes:"
    for finding in "$work/findings-$fuzzer"/*; do
      [ -e "$finding" ] || continue
      echo "$finding"
      od -An -tx1 -v "$finding" | head -100
    done
    exit 1
  fi
}

mkdir "$work/corpus" "$work/record_corpus"
cp fuzz/corpus/* examples/*.txt "$work/corpus/"
run_fuzzer page_encoder_fuzzer 60 "$work/corpus" -dict=fuzz/page_source.dict
# Record files, whole and damaged; each page also goes through the converter.
cp fuzz/record_corpus/* "$work/record_corpus/"
run_fuzzer record_decoder_fuzzer 30 "$work/record_corpus"
# vantleshow's whole command line, every mode, over both corpora.
# The two corpora share some names: each file keeps its corpus's name too.
mkdir "$work/show_corpus"
for seed in "$work/corpus/"* "$work/record_corpus/"*; do
  cp "$seed" "$work/show_corpus/$(basename "$(dirname "$seed")")-$(basename "$seed")"
done
run_fuzzer vantleshow_fuzzer 30 "$work/show_corpus" -dict=fuzz/page_source.dict
# The library's interface, on the same record files, each also read as a page.
mkdir "$work/library_corpus"
cp fuzz/record_corpus/* "$work/library_corpus/"
run_fuzzer library_fuzzer 30 "$work/library_corpus"

echo "-- valgrind memcheck over the program"
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF
cmake --build build-valgrind --parallel "$(nproc)"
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

echo "-- valgrind memcheck over vantleshow"
show_program=$PWD/build-valgrind/vantleshow
# Its statuses are 0 to 2; memcheck's own, 9, stands apart from them.
show_memcheck() {
  local expected=$1 status=0
  shift
  (cd "$work" && valgrind --quiet --error-exitcode=9 --leak-check=full \
    --errors-for-leak-kinds=all "$show_program" "$@") >/dev/null 2>"$work/stderr" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "memcheck: vantleshow $* exited with $status, expected $expected"
    cat "$work/stderr"
    exit 1
  fi
}

# Pictures, the source written back and the check, from the source and from
# its records, and from a pipe; then damage, and a file that cannot be opened.
show_memcheck 0 many.txt many.bin
show_memcheck 0 --source many.bin
cat "$work/many.bin" | show_memcheck 0 --color=always -
show_memcheck 1 --check many.txt
head -c 1000 "$work/many.bin" >"$work/cut.bin"
show_memcheck 1 cut.bin
show_memcheck 2 no-such-file.txt

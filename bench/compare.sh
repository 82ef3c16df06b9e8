#!/usr/bin/env bash
# Times vantlepack in whole-process runs beside yardstick tools on this machine:
#   - a 200 MiB generated page source, against `tr -s ' '` on the same file;
#   - a one-page file, against `cp` of that file (batches of runs, as one run
#     is too short to time alone);
#   - peak memory on 20 MiB and on 200 MiB, and that of `cp` on 200 MiB.
# The two commands of a pair run one after the other, in alternating order;
# each figure is the median over the pairs. Exits 1 when a target is missed.
#
#   bench/compare.sh [PAIRS]     (default 7; at least 5)
# Set VANTLEPACK_BENCH_DIR to keep the generated files somewhere else than a
# temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
[ "$pairs" -ge 5 ] || { echo "compare.sh: at least 5 pairs"; exit 2; }
batch=200  # one-page runs in a timed batch

build=build/compare
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTLEPACK_BENCHMARKS=ON >/dev/null
cmake --build "$build" --parallel >/dev/null
vantlepack=$PWD/$build/vantlepack

work=${VANTLEPACK_BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${VANTLEPACK_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
[ -s big.txt ] || "$OLDPWD/$build/make_page_source" 1 200 big.txt
[ -s mid.txt ] || "$OLDPWD/$build/make_page_source" 1 20 mid.txt
printf 'P1 One page\n  HELLO\n\n  100  News\n  200  Weather\n`\n' > one.txt

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds
# time_us COMMAND: runs it once and prints its wall time in microseconds.
# The outputs of earlier runs are removed first, outside the timing.
time_us() {
  local t0 t1
  rm -f big.bin big.tr one.bin one.copy
  t0=$(now)
  "$1"
  t1=$(now)
  echo $((t1 - t0))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_vantlepack_big() { "$vantlepack" big.txt >/dev/null; }
run_tr_big() { tr -s ' ' <big.txt >big.tr; }
run_vantlepack_one() { local i; for ((i = 0; i < batch; i++)); do "$vantlepack" one.txt >/dev/null; done; }
run_cp_one() { local i; for ((i = 0; i < batch; i++)); do cp one.txt one.copy; done; }

# pairs_of A B: times A and B once a pair, alternating which goes first, and
# prints a line for each pair: A's microseconds, B's, and their ratio.
pairs_of() {
  local i a b
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      a=$(time_us "$1"); b=$(time_us "$2")
    else
      b=$(time_us "$2"); a=$(time_us "$1")
    fi
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%d %d %.3f\n", a, b, a / b }'
  done
}
column() { awk -v c="$1" '{ print $c }' | median; }

# The median peak resident set, in KiB, over many runs: from one run to the
# next it wanders by a couple of hundred KiB, whatever the input.
peak_kib() {
  local i
  for ((i = 0; i < 3 * pairs; i++)); do
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  done | median
}

status=0
check() {  # check NAME VALUE OP LIMIT
  if awk -v v="$2" -v l="$4" "BEGIN { exit !(v $3 l) }"; then
    printf '  %-52s %10s  (target %s %s)  met\n' "$1" "$2" "$3" "$4"
  else
    printf '  %-52s %10s  (target %s %s)  MISSED\n' "$1" "$2" "$3" "$4"
    status=1
  fi
}

echo "vantlepack against yardsticks, $pairs pairs, medians ($(nproc) cores)"
run_vantlepack_big; run_tr_big  # warm the page cache
big=$(pairs_of run_vantlepack_big run_tr_big)
mem_mid=$(peak_kib "$vantlepack" mid.txt)
mem_big=$(peak_kib "$vantlepack" big.txt)
mem_cp=$(peak_kib cp big.txt big.copy)
rm -f big.copy
one=$(pairs_of run_vantlepack_one run_cp_one)
big_ratio=$(column 3 <<<"$big")
one_ratio=$(column 3 <<<"$one")
printf '  200 MiB:  vantlepack %.3f s, tr -s %.3f s\n' \
  "$(column 1 <<<"$big" | awk '{ print $1 / 1e6 }')" "$(column 2 <<<"$big" | awk '{ print $1 / 1e6 }')"
printf '  one page: vantlepack %.0f us, cp %.0f us (a run, over batches of %d)\n' \
  "$(column 1 <<<"$one" | awk -v n=$batch '{ print $1 / n }')" \
  "$(column 2 <<<"$one" | awk -v n=$batch '{ print $1 / n }')" "$batch"
printf '  peak memory: vantlepack %s KiB on 20 MiB, %s KiB on 200 MiB; cp %s KiB on 200 MiB\n' \
  "$mem_mid" "$mem_big" "$mem_cp" 

check "200 MiB: vantlepack time / tr -s ' ' time" "$big_ratio" "<=" 0.8
check "one page: vantlepack time / cp time" "$one_ratio" "<=" 1.0
# Medians of an even count may be fractional: subtract in awk, not in bash.
apart=$(awk -v a="$mem_big" -v b="$mem_mid" 'BEGIN { d = a - b; print d < 0 ? -d : d }')
over_cp=$(awk -v a="$mem_big" -v b="$mem_cp" 'BEGIN { print a - b }')
check "peak KiB, vantlepack: 200 MiB against 20 MiB, apart by" "$apart" "<=" 64
check "peak KiB, vantlepack on 200 MiB, less that of cp" "$over_cp" "<=" 0
exit $status

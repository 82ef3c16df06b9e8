#!/usr/bin/env bash
# Times vantlepack in whole-process runs beside yardstick tools on this
# machine, and checks each figure against its target:
#   - a table of input shapes, 50 MiB each, against `tr -s ' '` and against
#     `cat FILE > out` on the same file (vantlepack's records to a file and
#     its messages to /dev/null; the outputs of tr and cat to a file);
#   - a 200 MiB realistic source against the same two, and the portable
#     build (the vector code left out) against the vector one on it;
#   - a one-page file against one_page_floor, a minimal C program that does
#     the same reads, writes and messages, and against `cp` (batches of runs,
#     as one run is too short to time alone);
#   - `vantleshow --check` on the 20 MiB source against vantlepack on it,
#     its findings as text and as JSON; `--source` and the pictures of its
#     records against the conversion and against `cat` of as many bytes;
#   - the library's reading side against its conversion, in memory;
#   - every figure again with the portable build (the vector code left
#     out), over the vector build's;
#   - peak memory of every program and mode on 20 MiB and on 200 MiB,
#     against that of `cp` on 200 MiB.
# With --baseline REV, a build of that commit is timed beside the current one
# on every shape, so that a change shows what it bought, and its records and
# messages must be the current build's, byte for byte.
#
# The commands of a round run one after the other, in an order that turns
# from round to round; each figure is the median over the rounds, and each
# ratio the median of the rounds' ratios. Exits 1 when a target is missed.
#
#   bench/compare.sh [--baseline REV] [ROUNDS]     (default 7; at least 5)
# Set VANTLEPACK_BENCH_DIR to keep the generated files (about 750 MiB)
# somewhere else than a temporary folder, and to reuse them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

baseline=""
rounds=7
while [ $# -gt 0 ]; do
  case $1 in
    --baseline)
      [ $# -ge 2 ] || { echo "compare.sh: --baseline needs a revision"; exit 2; }
      baseline=$2
      shift 2
      ;;
    *)
      rounds=$1
      shift
      ;;
  esac
done
[ "$rounds" -ge 5 ] || { echo "compare.sh: at least 5 rounds"; exit 2; }
batch=200  # one-page runs in a timed batch
mib=50     # the size of each shape

echo "building (Release) in build/compare, and the portable build in build/compare-portable"
build=$root/build/compare
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTLEPACK_BENCHMARKS=ON >/dev/null
cmake --build "$build" --parallel "$jobs" >/dev/null
portable_build=$root/build/compare-portable
cmake -S . -B "$portable_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVANTLEPACK_BENCHMARKS=ON -DVANTLEPACK_PORTABLE=ON >/dev/null
cmake --build "$portable_build" --parallel "$jobs" >/dev/null
vantlepack=$build/vantlepack
portable=$portable_build/vantlepack

work=${VANTLEPACK_BENCH_DIR:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${VANTLEPACK_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

old=""
if [ -n "$baseline" ]; then
  commit=$(git rev-parse --verify "$baseline^{commit}")
  echo "building the baseline $commit in $work/baseline"
  rm -rf "$work/baseline"
  mkdir -p "$work/baseline"
  git archive "$commit" | tar -x -C "$work/baseline"
  cmake -S "$work/baseline" -B "$work/baseline/build" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$work/baseline/build" --parallel "$jobs" --target vantlepack >/dev/null
  old=$(find "$work/baseline/build" -name vantlepack -type f -perm -u+x | head -n 1)
  [ -n "$old" ] || { echo "compare.sh: the baseline built no vantlepack"; exit 2; }
fi

cd "$work"
echo "generating the sources in $work"
# The writers that `head` cuts off die of SIGPIPE, which is no failure here.
set +o pipefail
# make_shape FILE TEXT: TEXT and a line feed, over and over, cut at $mib MiB.
make_shape() { [ -s "$1" ] || yes "$2" | head -c $((mib << 20)) >"$1"; }
# page NAME LINE ROWS: a page of ROWS copies of LINE, and a separator.
page() {
  local s=$1 i
  for ((i = 0; i < $3; i++)); do s+=$'\n'$2; done
  printf '%s\n`' "$s"
}
[ -s realistic.txt ] || "$build/make_page_source" 2 "$mib" realistic.txt
make_shape full.txt "$(page FULL ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc 24)"
make_shape single.txt "$(page SINGLE 'a a a a a a a a a a a a a a a a a a a a' 24)"
make_shape double.txt "$(page DOUBLE 'a  a  a  a  a  a  a  a  a  a  a  a  a  a' 24)"
make_shape onebyte.txt x
make_shape empty.txt "$(page EMPTY '' 23 | sed '$d'; printf 'x\n`')"
make_shape blank.txt "$(page BLANK "$(printf '%39s' '')" 24)"
make_shape separators.txt '`'
# Short pages, millions of them: a name alone, a name and a few short rows,
# 24 one-byte rows, empty names, and separators between.
make_shape names.txt "$(printf 'P1\n`')"
make_shape few.txt "$(printf 'PAGE\nab\ncd ef\ng\n`')"
make_shape tiny24.txt "$(page TINY x 24)"
make_shape nameless.txt "$(printf '\nHI\n`')"
make_shape between.txt "$(printf 'P\nx\n`\n`\n`')"
[ -s nolf.txt ] || yes 'lorem ipsum dolor' | tr '\n' ' ' | head -c $((mib << 20)) >nolf.txt
[ -s lf.txt ] || head -c $((mib << 20)) /dev/zero | tr '\0' '\n' >lf.txt
[ -s big.txt ] || "$build/make_page_source" 1 200 big.txt
[ -s mid.txt ] || "$build/make_page_source" 1 20 mid.txt
printf 'P1 One page\n  HELLO\n\n  100  News\n  200  Weather\n`\n' >one.txt
set -o pipefail

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds
# time_us COMMAND: runs it once and prints its wall time in microseconds.
# The outputs of earlier runs are removed first, outside the timing.
time_us() {
  local t0 t1
  rm -f ./*.bin out.tr out.cat one.copy source.out pictures.out pictures.copy big.copy
  t0=$(now)
  "$@"
  t1=$(now)
  echo $((t1 - t0))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# rounds_of COMMAND...: runs the commands once a round, starting each round
# one command further on, and prints a line a round with each command's
# microseconds in the order given.
rounds_of() {
  local r i n=$# k
  local -a cmds=("$@") t
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      k=$(((i + r) % n))
      t[k]=$(time_us "${cmds[k]}")
    done
    echo "${t[*]}"
  done
}
column() { awk -v c="$1" '{ print $c }' | median; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' | median; }  # of columns a and b
ms() { column "$1" | awk '{ printf "%.0f", $1 / 1000 }'; }

f=""  # the file the commands below run on
run_new() { "$vantlepack" "$f" >/dev/null 2>&1; }
run_old() { "$old" "$f" >/dev/null 2>&1; }
run_portable() { "$portable" "$f" >/dev/null 2>&1; }
run_tr() { tr -s ' ' <"$f" >out.tr; }
run_cat() { cat "$f" >out.cat; }
# Its warnings go where vantlepack's messages and warnings go.
run_show() { "$build/vantleshow" --check "$f" >/dev/null 2>&1 || [ $? -eq 1 ]; }
run_show_portable() { "$portable_build/vantleshow" --check "$f" >/dev/null 2>&1 || [ $? -eq 1 ]; }
run_show_json() { "$build/vantleshow" --check --format=json "$f" >/dev/null 2>&1 || [ $? -eq 1 ]; }
run_new_one() { local i; for ((i = 0; i < batch; i++)); do "$vantlepack" one.txt >/dev/null; done; }
run_portable_one() { local i; for ((i = 0; i < batch; i++)); do "$portable" one.txt >/dev/null; done; }
run_floor_one() { local i; for ((i = 0; i < batch; i++)); do "$build/one_page_floor" one.txt >/dev/null; done; }
run_cp_one() { local i; for ((i = 0; i < batch; i++)); do cp one.txt one.copy; done; }

status=0
verdict=""
judge() {  # judge VALUE OP LIMIT: sets verdict to met or MISSED
  if awk -v v="$1" -v l="$3" "BEGIN { exit !(v $2 l) }"; then verdict=met; else
    verdict=MISSED
    status=1
  fi
}
check() {  # check NAME VALUE OP LIMIT
  judge "$2" "$3" "$4"
  printf '  %-58s %8s  (target %s %s)  %s\n' "$1" "$2" "$3" "$4" "$verdict"
}

echo
echo "vantlepack against yardsticks, $rounds rounds, medians ($(nproc) cores)"
[ -z "$old" ] || echo "baseline: $baseline ($commit)"
echo
echo "Shapes of $mib MiB: wall time in ms, and vantlepack's time over each other's"
echo "(port: the portable build, and /vec its time over the vector build's: target <= 1.5 on"
echo " the realistic pages and the short ones)"
if [ -n "$old" ]; then
  printf '  %-11s %6s %6s %6s %6s %6s  %5s %5s %5s %5s  %s\n' shape new tr cat port base /tr /cat \
    /vec /base "target /tr"
else
  printf '  %-11s %6s %6s %6s %6s  %5s %5s %5s  %s\n' shape new tr cat port /tr /cat /vec "target /tr"
fi
for shape in realistic full single double onebyte empty blank separators nolf lf \
  names few tiny24 nameless between; do
  f=$shape.txt
  limit=1.0
  # Each input byte of this shape brings a 25-byte message; short pages
  # each bring a message and a record.
  case $shape in
    lf) limit=2.0 ;;
    names | few | tiny24 | nameless | between) limit=1.35 ;;
  esac
  run_new  # warm the page cache
  if [ -n "$old" ]; then
    t=$(rounds_of run_new run_tr run_cat run_portable run_old)
  else
    t=$(rounds_of run_new run_tr run_cat run_portable)
  fi
  by_tr=$(ratio 1 2 <<<"$t")
  by_cat=$(ratio 1 3 <<<"$t")
  by_vector=$(ratio 4 1 <<<"$t")
  # The portable build is held to the vector one on the realistic source and
  # the short pages; on the other shapes the vector code does most of the work.
  case $shape in
    realistic | names | few | tiny24 | nameless | between)
      judge "$by_vector" "<=" 1.5
      [ "$verdict" = met ] ||
        echo "  $shape: portable build / vector build $by_vector (target <= 1.5)  MISSED"
      ;;
  esac
  judge "$by_tr" "<=" "$limit"
  if [ -n "$old" ]; then
    printf '  %-11s %6s %6s %6s %6s %6s  %5.2f %5.2f %5.2f %5.2f  <= %s %s\n' "$shape" \
      "$(ms 1 <<<"$t")" "$(ms 2 <<<"$t")" "$(ms 3 <<<"$t")" "$(ms 4 <<<"$t")" "$(ms 5 <<<"$t")" \
      "$by_tr" "$by_cat" "$by_vector" "$(ratio 1 5 <<<"$t")" "$limit" "$verdict"
  else
    printf '  %-11s %6s %6s %6s %6s  %5.2f %5.2f %5.2f  <= %s %s\n' "$shape" "$(ms 1 <<<"$t")" \
      "$(ms 2 <<<"$t")" "$(ms 3 <<<"$t")" "$(ms 4 <<<"$t")" "$by_tr" "$by_cat" "$by_vector" \
      "$limit" "$verdict"
  fi
  if [ -n "$old" ]; then
    # A faster converter is no gain unless it writes the very same bytes.
    "$old" "$f" >old.out && mv "$shape.bin" old.bin
    "$vantlepack" "$f" >new.out
    if ! cmp -s old.bin "$shape.bin" || ! cmp -s old.out new.out; then
      echo "  $shape: records or messages differ from the baseline's  MISSED"
      status=1
    fi
    rm -f old.bin old.out new.out
  fi
done

echo
f=big.txt
run_new
if [ -n "$old" ]; then
  t=$(rounds_of run_new run_tr run_cat run_portable run_old)
else
  t=$(rounds_of run_new run_tr run_cat run_portable)
fi
printf '  200 MiB realistic: vantlepack %s ms, tr -s %s ms, cat %s ms, portable build %s ms\n' \
  "$(ms 1 <<<"$t")" "$(ms 2 <<<"$t")" "$(ms 3 <<<"$t")" "$(ms 4 <<<"$t")"
check "200 MiB: vantlepack / tr -s ' '" "$(ratio 1 2 <<<"$t")" "<=" 0.25
check "200 MiB: vantlepack / cat FILE > out" "$(ratio 1 3 <<<"$t")" "<=" 1.8
check "200 MiB: portable build / vector build" "$(ratio 4 1 <<<"$t")" "<=" 1.5
if [ -n "$old" ]; then
  printf '  200 MiB realistic: baseline %s ms\n' "$(ms 5 <<<"$t")"
  check "200 MiB: vantlepack / baseline" "$(ratio 1 5 <<<"$t")" "<=" 1.05
fi

echo
# The floor program writes a fixed record: it must be the one vantlepack
# writes, or the two runs would not do the same work.
"$vantlepack" one.txt >new.out
cp one.bin new.bin.keep
"$build/one_page_floor" one.txt >floor.out
cmp -s one.bin new.bin.keep && cmp -s new.out floor.out ||
  { echo "compare.sh: one_page_floor does not write what vantlepack writes"; exit 2; }
rm -f new.bin.keep new.out floor.out
t=$(rounds_of run_new_one run_floor_one run_cp_one run_portable_one)
printf '  one page: vantlepack %.0f us, one_page_floor %.0f us, cp %.0f us (a run, over batches of %d)\n' \
  "$(column 1 <<<"$t" | awk -v n=$batch '{ print $1 / n }')" \
  "$(column 2 <<<"$t" | awk -v n=$batch '{ print $1 / n }')" \
  "$(column 3 <<<"$t" | awk -v n=$batch '{ print $1 / n }')" "$batch"
check "one page: vantlepack / one_page_floor" "$(ratio 1 2 <<<"$t")" "<=" 1.10
printf '  %-58s %8.2f\n' "one page: vantlepack / cp" "$(ratio 1 3 <<<"$t")"
check "one page: portable build / vector build" "$(ratio 4 1 <<<"$t")" "<=" 1.5

echo
if [ -x "$build/vantleshow" ]; then
  f=mid.txt
  run_show
  t=$(rounds_of run_show run_new run_show_json run_show_portable)
  printf '  20 MiB realistic: vantleshow --check %s ms, as JSON %s ms, vantlepack %s ms, portable --check %s ms\n' \
    "$(ms 1 <<<"$t")" "$(ms 3 <<<"$t")" "$(ms 2 <<<"$t")" "$(ms 4 <<<"$t")"
  check "20 MiB: vantleshow --check / vantlepack" "$(ratio 1 2 <<<"$t")" "<=" 1.5
  check "20 MiB: vantleshow --check --format=json / vantlepack" "$(ratio 3 2 <<<"$t")" "<=" 2.0
  check "20 MiB: --check, portable build / vector build" "$(ratio 4 1 <<<"$t")" "<=" 1.5
  # The reading side, on the records of the same source: a source written
  # back, and the pictures, against the conversion and a copy of as much.
  "$vantlepack" mid.txt >/dev/null 2>&1
  cp mid.bin mid.records
  "$build/vantleshow" mid.records >pictures.txt
  run_source() { "$build/vantleshow" --source mid.records >source.out 2>/dev/null || true; }
  run_pictures() { "$build/vantleshow" mid.records >pictures.out 2>/dev/null || true; }
  run_cat_pictures() { cat pictures.txt >pictures.copy; }
  run_source_portable() { "$portable_build/vantleshow" --source mid.records >source.out 2>/dev/null || true; }
  run_pictures_portable() { "$portable_build/vantleshow" mid.records >pictures.out 2>/dev/null || true; }
  t=$(rounds_of run_source run_new run_pictures run_cat_pictures run_source_portable run_pictures_portable)
  printf '  20 MiB realistic: --source %s ms, pictures %s ms, cat of the pictures %s ms\n' \
    "$(ms 1 <<<"$t")" "$(ms 3 <<<"$t")" "$(ms 4 <<<"$t")"
  printf '  20 MiB realistic, portable build: --source %s ms, pictures %s ms\n' \
    "$(ms 5 <<<"$t")" "$(ms 6 <<<"$t")"
  check "20 MiB: vantleshow --source / vantlepack" "$(ratio 1 2 <<<"$t")" "<=" 1.0
  check "20 MiB: vantleshow pictures / cat of as much" "$(ratio 3 4 <<<"$t")" "<=" 1.3
  check "20 MiB: --source, portable build / vector build" "$(ratio 5 1 <<<"$t")" "<=" 1.5
  check "20 MiB: pictures, portable build / vector build" "$(ratio 6 3 <<<"$t")" "<=" 1.5
  rm -f pictures.txt pictures.out pictures.copy source.out
else
  echo "  (no vantleshow in this build: its --check row is left out)"
fi

# The Python package's conversion in memory against the C library's call,
# on the same source, in one process (Debian's python3, as the package is
# installed for it).
echo
if [ -d "$build/python/vantlepack" ] && [ -x /usr/bin/python3 ]; then
  t=$(PYTHONPATH=$build/python /usr/bin/python3 "$root/bench/python_convert.py" mid.txt "$rounds")
  printf '  20 MiB realistic in memory: Python convert %s ms, C vantlepack_convert_buffer %s ms\n' \
    "$(ms 1 <<<"$t")" "$(ms 2 <<<"$t")"
  check "20 MiB in memory: Python / C library" "$(ratio 1 2 <<<"$t")" "<=" 1.2
else
  echo "  (no Python package in this build: its row is left out)"
fi

# The library's reading side against its conversion, in memory: the medians
# of the benchmark's repetitions, the two timed in turns.
library_figures() {  # library_figures BUILD: "ratio read_ms convert_ms"
  "$1/library_perftest" --benchmark_repetitions="$rounds" \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '$1 ~ /_median$/ { t[$1] = $2 } END {
      printf "%.2f %s %s", t["bm_decode_and_write_source_median"] / t["bm_convert_source_median"],
        t["bm_decode_and_write_source_median"], t["bm_convert_source_median"] }'
}
if [ -x "$build/library_perftest" ]; then
  read -r lib_ratio lib_read lib_convert <<<"$(library_figures "$build")"
  printf '  32 MiB in memory: decode and write source %s ms, convert %s ms\n' "$lib_read" "$lib_convert"
  check "library: decode + write_source / convert" "$lib_ratio" "<=" 0.7
  if [ -x "$portable_build/library_perftest" ]; then
    read -r _ port_read port_convert <<<"$(library_figures "$portable_build")"
    printf '  32 MiB in memory, portable build: decode and write source %s ms, convert %s ms\n' \
      "$port_read" "$port_convert"
    check "library: decode + write_source, portable / vector" \
      "$(awk -v a="$port_read" -v b="$lib_read" 'BEGIN { printf "%.2f", a / b }')" "<=" 1.5
    check "library: convert, portable / vector" \
      "$(awk -v a="$port_convert" -v b="$lib_convert" 'BEGIN { printf "%.2f", a / b }')" "<=" 1.5
  fi
fi

echo
# The median peak resident set, in KiB, over many runs. From one run to the
# next it wanders by a few hundred KiB, whatever the input, with where
# address-space randomisation places the mappings: the runs are made without
# it where the system allows, so that the figures compare the programs. Each
# run starts with no output file, as the timed runs do: a record file
# written over costs a different peak from one made new.
fixed_layout=()
if setarch -R true 2>/dev/null; then fixed_layout=(setarch -R); fi
peak_kib() {
  local i
  for ((i = 0; i < 5 * rounds; i++)); do
    rm -f ./*.bin big.copy
    # A run that finds something lost exits 1, which is no failure here.
    "${fixed_layout[@]}" /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 || true
  done | median
}
mem_cp=$(peak_kib cp big.txt big.copy)
printf '  peak memory in KiB, 20 MiB and 200 MiB (cp on 200 MiB: %s KiB):\n' "$mem_cp"
# peak_of LABEL COMMAND...: COMMAND run on mid.* and on big.*, for a word
# FILE in it, held to be flat and below cp's peak.
peak_of() {
  local label=$1 mid big
  shift
  mid=$(peak_kib "${@/FILE/mid}")
  big=$(peak_kib "${@/FILE/big}")
  printf '    %-40s %6s %6s\n' "$label" "$mid" "$big"
  # Medians of an even count may be fractional: subtract in awk, not in bash.
  check "peak KiB, $label: 200 MiB against 20 MiB, apart by" \
    "$(awk -v a="$big" -v b="$mid" 'BEGIN { d = a - b; print d < 0 ? -d : d }')" "<=" 64
  check "peak KiB, $label on 200 MiB, less that of cp" \
    "$(awk -v a="$big" -v b="$mem_cp" 'BEGIN { print a - b }')" "<" 0
}
peak_of vantlepack "$vantlepack" FILE.txt
peak_of "vantlepack, portable build" "$portable" FILE.txt
if [ -x "$build/vantleshow" ]; then
  [ -s mid.records ] || { "$vantlepack" mid.txt >/dev/null 2>&1 && mv mid.bin mid.records; }
  [ -s big.records ] || { "$vantlepack" big.txt >/dev/null 2>&1 && mv big.bin big.records; }
  for mode in "" --source --list --html; do
    peak_of "vantleshow ${mode:-(pictures)}" "$build/vantleshow" $mode FILE.records
  done
  for mode in --check "--check --format=json" "--check --format=sarif"; do
    # shellcheck disable=SC2086 # the mode's words are meant to be split
    peak_of "vantleshow $mode" "$build/vantleshow" $mode FILE.txt
  done
fi
rm -f mid.records
exit $status

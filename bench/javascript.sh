#!/usr/bin/env bash
# The JavaScript module's conversion in Node against the C library's, both in
# memory on the realistic 20 MiB source (make_page_source 1 20): the module's
# convert() (javascript_perftest.mjs, which copies the source into the
# module's memory and the records out, as a caller gets them) and the
# library's vantlepack_convert_buffer called from Python's ctypes into a
# buffer made beforehand (python_convert.py, the call that compare.sh holds
# the Python package to). Prints the medians and their ratio, and exits 1
# when Node takes more than twice as long. Run it on a quiet machine: the
# figures of a busy one mean little.
#
#   bench/javascript.sh [ROUNDS]     (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-15}

build=build/compare-javascript
echo "building (Release, with the tests' generator, the Python package and the JavaScript module) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTLEPACK_BENCHMARKS=ON \
  -DVANTLEPACK_JAVASCRIPT=ON -DVANTLEPACK_PYTHON=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_page_source" 1 20 "$work/source.txt"

# Five runs of each in turn, so that a busy moment of the machine costs
# both; each run's figure is the median of its rounds, after a first one in
# which the engine compiles the module's hot functions in full.
c=()
js=()
for _ in 1 2 3 4 5; do
  c+=("$(PYTHONPATH=$build/python /usr/bin/python3 bench/python_convert.py "$work/source.txt" "$rounds" |
    awk '{print $2}' | sort -n | sed -n "$(((rounds + 1) / 2))p")")
  js+=("$(node bench/javascript_perftest.mjs "$build/js/vantlepack.mjs" "$work/source.txt" "$rounds" |
    sed 's/.*"median_ms":\([0-9.]*\).*/\1/')")
done
node -e '
const n = 5;
const median = (list) => list.map(Number).sort((a, b) => a - b)[Math.floor(list.length / 2)];
const c = median(process.argv.slice(1, 1 + n)) / 1000;
const js = median(process.argv.slice(1 + n));
const ratio = js / c;
console.log(`20 MiB in memory: C vantlepack_convert_buffer ${c.toFixed(1)} ms, ` +
    `JavaScript convert in Node ${js.toFixed(1)} ms: ${ratio.toFixed(2)}x (target: 2x at most)`);
process.exit(ratio <= 2 ? 0 : 1);' "${c[@]}" "${js[@]}"

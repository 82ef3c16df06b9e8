#!/usr/bin/env bash
# Every SARIF log that vantleshow's tests write, validated against the SARIF
# 2.1.0 schema and its rules by the SARIF multitool (from the committed lock,
# into the build folder, with its self-contained Linux build). Nothing is
# written into the tree.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

ensure_packages cmake g++ make libgtest-dev
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  ensure_packages nodejs npm
fi

build=build/ci-sarif
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target vantleshow_cli_tests vantleshow vantlepack

tools="$build/sarif-tools"
mkdir -p "$tools"
cp tests/sarif/package.json tests/sarif/package-lock.json "$tools/"
(cd "$tools" && npm ci --no-audit --no-fund)
# Its postinstall makes the program executable; an npm that holds back
# install scripts leaves that to us.
multitool="$tools/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool"
chmod u+x "$multitool"

logs="$build/sarif-logs"
rm -rf "$logs"
mkdir -p "$logs"
VANTLEPACK_SARIF_LOGS="$(pwd)/$logs" "$build/vantleshow_cli_tests" --gtest_filter='FindingOutput.*'
count=$(find "$logs" -name '*.sarif' | wc -l)
if [ "$count" -lt 10 ]; then
  echo "CI: the tests wrote only $count SARIF logs" >&2
  exit 1
fi
# The multitool ends with status 0 whatever it finds: its report is read.
report="$build/sarif-report.txt"
"$multitool" validate "$logs"/*.sarif >"$report" 2>&1 || true
cat "$report"
if grep -q ': error ' "$report" || ! grep -q 'Analysis completed successfully' "$report"; then
  echo "CI: a SARIF log is not valid" >&2
  exit 1
fi
echo "CI: $count SARIF logs valid"

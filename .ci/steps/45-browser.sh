#!/usr/bin/env bash
# vantleshow's contact sheet in a real browser: the sheets of the example (its
# source and its records) and of a hostile record file, opened in Debian's
# headless Chromium by puppeteer-core (from the committed lock, into the
# build folder), each checked for rows of one width that hold the page's
# cells, no script run, no request but the document, a screenshot in the
# build folder, and no error from tidy. Nothing is written into the tree.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

# fonts-dejavu-core: the monospace font that the sheet names first, so that
# the widths measured are those of a font the machine is known to have.
ensure_packages cmake g++ make chromium tidy fonts-dejavu-core
# This kind of machine comes with Node.js and npm: Debian's only without them.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  ensure_packages nodejs npm
fi

build=build/ci-browser
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target browser_test

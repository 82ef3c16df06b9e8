#!/usr/bin/env bash
# The editor kit, the shell completions and the type of a page record file,
# each through the program that uses it: Vim's quickfix list and the LSP
# diagnostics of efm-langserver equal the findings of the built vantleshow,
# VS Code's problem matcher reads every kind of finding, bash completes page
# names through its function, and file(1) and the shared MIME database know
# a record file by its content and take no file under /usr/share/doc for one
# (editors/tests/kit_test.sh). Nothing is written into the tree.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

# python3: the LSP client and the JSON the tests read (Debian's own, at
# /usr/bin/python3); libglib2.0-bin: gio, which reads the MIME database.
ensure_packages cmake g++ make vim-nox efm-langserver bash-completion zsh fish file \
  shared-mime-info libglib2.0-bin python3
if ! command -v node >/dev/null 2>&1; then
  ensure_packages nodejs
fi

build=build/ci-editors
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target vantlepack vantleshow
bash editors/tests/kit_test.sh "$build" "$build/kit"

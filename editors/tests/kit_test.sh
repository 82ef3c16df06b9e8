#!/usr/bin/env bash
# The editor kit, the shell completions and the type of a record file, each
# through the program that uses it, against the built vantlepack and
# vantleshow:
#
#   kit_test.sh BUILD_DIR WORK_DIR
#
# - Vim (vim-nox, no terminal): `:compiler vantleshow`, `:make %`, and the
#   quickfix list equals the findings of `--check --format=json`; a page
#   source is detected by the modeline on its separator line.
# - efm-langserver: a small LSP client opens the document and its
#   diagnostics equal the findings.
# - The VS Code problem matcher's pattern reads every text finding (of every
#   kind that the fixtures give) as the JSON says it.
# - bash completion through its function; the zsh and fish files name every
#   long option of `vantleshow --help`.
# - file(1) with the magic file and the shared MIME database (through gio)
#   know the example's records, and no file under /usr/share/doc.
set -euo pipefail

build=$(cd "$1" && pwd)
work=$2
kit=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$kit/.." && pwd)
rm -rf "$work"
mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
ln -s "$build/vantlepack" "$build/vantleshow" "$work/bin/"
export PATH=$work/bin:$PATH LC_ALL=C.UTF-8
python=/usr/bin/python3

failures=0
section_start=0
section() {
  echo "-- $1"
  section_start=$failures
}
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
pass() { [ "$failures" -eq "$section_start" ] && echo "ok: $*" || true; }

cd "$work"
cp "$root/examples/pages.txt" pages.txt
vantlepack pages.txt >/dev/null
"$kit/tests/make_fixtures.sh" fixtures

# The findings of one source as "LINE COLUMN ID MESSAGE" lines, from JSON.
json_findings() {
  { vantleshow --check --format=json -- "$1" || true; } | "$python" -c '
import json, sys
for line in sys.stdin:
    f = json.loads(line)
    print(f["line"], f["byte_column"], f["id"], f["message"])'
}

section "Vim"
for source in fixtures/*.txt; do
  rm -f qf.json
  vim -Nu NONE -i NONE -n -es --cmd "set rtp^=$kit/vim" \
    -c 'filetype plugin on' -c 'compiler vantleshow' -c 'silent make! %' \
    -c 'call writefile([json_encode(getqflist())], "qf.json")' -c 'qa!' -- "$source" </dev/null >vim.log 2>&1 || true
  [ -s qf.json ] || { fail "vim wrote no quickfix list for $source"; continue; }
  "$python" -c '
import json, sys
for e in json.load(open("qf.json")):
    if not e["valid"]:
        continue
    text, _, rest = e["text"].rpartition(" [")
    print(e["lnum"], e["col"], rest.rstrip("]"), text)' >qf.txt
  json_findings "$source" >expected.txt
  # The quickfix text is the message and its fix: compare it from the start.
  if ! "$python" - qf.txt expected.txt <<'PY'
import sys
got = open(sys.argv[1]).read().splitlines()
want = open(sys.argv[2]).read().splitlines()
ok = len(got) == len(want) and all(
    g.split(" ", 3)[:3] == w.split(" ", 3)[:3] and g.split(" ", 3)[3].startswith(w.split(" ", 3)[3])
    for g, w in zip(got, want))
if not ok:
    print("quickfix:", *got, "findings:", *want, sep="\n  ")
sys.exit(0 if ok else 1)
PY
  then
    fail "quickfix list of $source"
  fi
done
pass "quickfix lists equal the findings"

printf '` vim: set filetype=vantlepages:\nMENU\n  text\n' >detected.txt
printf 'MENU\n  text\n' >undetected.txt
for case in detected:vantlepages undetected:text; do
  file=${case%%:*}.txt
  want=${case#*:}
  got=$(vim -Nu NONE -i NONE -n -es --cmd "set rtp^=$kit/vim" --cmd 'filetype plugin on' \
    -c 'call writefile([&filetype, &makeprg], "ft.txt")' -c 'qa!' -- "$file" </dev/null; head -1 ft.txt)
  [ "$got" = "$want" ] || fail "filetype of $file: '$got', not '$want'"
done
vim -Nu NONE -i NONE -n -es --cmd "set rtp^=$kit/vim" --cmd 'filetype plugin on' \
  -c 'call writefile([&makeprg], "mp.txt")' -c 'qa!' -- detected.txt </dev/null || true
[ "$(cat mp.txt)" = "vantleshow --check" ] || fail "the filetype does not set the compiler: $(cat mp.txt)"
pass "filetype by modeline"

section "efm-langserver"
# A document reaches the server as text: a source that is not valid UTF-8
# reaches vantleshow otherwise than the file holds it.
for source in fixtures/*.txt; do
  iconv -f UTF-8 -t UTF-8 "$source" >/dev/null 2>&1 || continue
  if ! "$python" "$kit/tests/lsp_client.py" "$source" vantlepages -- \
    efm-langserver -c "$kit/efm-langserver/config.yaml" >diagnostics.json 2>efm.log; then
    fail "no diagnostics for $source: $(tail -3 efm.log)"
    continue
  fi
  "$python" -c '
import json
for d in json.load(open("diagnostics.json")):
    text, _, rest = d["message"].rpartition(" [")
    print(d["range"]["start"]["line"] + 1, d["range"]["start"]["character"] + 1, rest.rstrip("]"), text)' \
    | sort -n -k1,1 -k2,2 -s >got.txt
  json_findings "$source" | "$python" -c '
import sys
for line in sys.stdin:
    l, c, rest = line.split(" ", 2)
    print(l, max(int(c), 1), rest, end="")' | sort -n -k1,1 -k2,2 -s >want.txt
  cut -d' ' -f1-3 got.txt >got3.txt
  cut -d' ' -f1-3 want.txt >want3.txt
  cmp -s got3.txt want3.txt || { fail "diagnostics of $source"; diff want3.txt got3.txt | head; }
done
pass "diagnostics equal the findings"

section "VS Code's problem matcher"
# A damaged record is told by its offset, as vantleshow tells every fault of
# a record file, with no line for an editor to go to: the pattern reads the
# findings of sources, and the records' kind is looked for in their JSON.
: >text-findings.txt
: >json-findings.txt
for source in fixtures/*.txt; do
  vantleshow --check -- "$source" 2>>text-findings.txt >/dev/null || true
  vantleshow --check --format=json -- "$source" >>json-findings.txt || true
done
for records in fixtures/*.bin; do
  vantleshow --check --format=json -- "$records" >>json-findings.txt || true
done
vantleshow --list-checks >checks.txt
if ! node - "$kit/vscode/package.json" text-findings.txt json-findings.txt checks.txt <<'JS'
const fs = require('fs');
const [manifest, textFile, jsonFile, checksFile] = process.argv.slice(2);
const pattern = JSON.parse(fs.readFileSync(manifest, 'utf8')).contributes.problemPatterns[0];
const regexp = new RegExp(pattern.regexp);
const lines = fs.readFileSync(textFile, 'utf8').split('\n').filter((l) => / \[[a-z0-9-]+\]$/.test(l));
const all = fs.readFileSync(jsonFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
const findings = all.filter((f) => f.line > 0);
let bad = 0;
if (lines.length !== findings.length) {
  console.log(`${lines.length} text findings, ${findings.length} in JSON`);
  bad++;
}
lines.forEach((line, i) => {
  const m = regexp.exec(line);
  const f = findings[i] || {};
  const got = m && [m[pattern.file], +m[pattern.line], +(m[pattern.column] || 0), m[pattern.severity], m[pattern.code]];
  const want = [f.file, f.line, f.byte_column, f.severity, f.id];
  if (!got || JSON.stringify(got) !== JSON.stringify(want)) {
    console.log(`not read as ${JSON.stringify(want)}: ${line}`);
    bad++;
  }
});
// A page that a display cannot read at all is told where pages are shown,
// in place of its picture, not by --check.
const kinds = new Set(all.map((f) => f.id).concat(['unreadable-page']));
const missing = fs.readFileSync(checksFile, 'utf8').split('\n').filter(Boolean)
  .map((l) => l.split(/\s+/)[0]).filter((id) => !kinds.has(id));
if (missing.length) {
  console.log(`no fixture gives: ${missing.join(' ')}`);
  bad++;
}
process.exit(bad ? 1 : 0);
JS
then
  fail "the problem matcher"
else
  pass "the problem matcher reads every kind of finding"
fi

section "bash completion"
complete_words() {
  # complete_words N WORD... : what bash offers for the Nth word (from 0).
  bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$0"
    COMP_CWORD=$1
    shift
    COMP_WORDS=("$@")
    COMP_LINE="${COMP_WORDS[*]}"
    upto="${COMP_WORDS[*]:0:COMP_CWORD+1}"
    COMP_POINT=${#upto}
    _vantleshow 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' "$kit/../completions/vantleshow.bash" "$@"
}
names=$(vantleshow --list --format=json pages.bin | "$python" -c '
import json, sys
for line in sys.stdin:
    print(json.loads(line)["name"])' | LC_ALL=C sort)
got=$(complete_words 3 vantleshow pages.bin -p '')
[ "$got" = "$names" ] || fail "-p <TAB> offered '$got', not the page names '$names'"
first=$(printf '%s\n' "$names" | head -1)
got=$(complete_words 2 vantleshow -p "${first:0:2}" pages.bin)
printf '%s\n' "$got" | grep -qx -- "$first" || fail "-p ${first:0:2}<TAB> missed $first: '$got'"
got=$(complete_words 3 vantleshow pages.bin -p "1,${first:0:2}")
printf '%s\n' "$got" | grep -qx -- "1,$first" || fail "-p 1,${first:0:2}<TAB>: '$got'"
printf 'A,B\n  x\n`\n2024\n  y\n' >names.txt
got=$(complete_words 3 vantleshow names.txt -p '')
[ "$got" = "$(printf '=2024\n=A,B')" ] || fail "names that -p reads otherwise are not offered after '=': '$got'"
got=$(complete_words 1 vantleshow --form)
[ "$got" = "--format=" ] || fail "--form<TAB>: '$got'"
got=$(complete_words 2 vantleshow --format '')
[ "$got" = "$(printf 'json\nsarif\ntext')" ] || fail "--format <TAB>: '$got'"
got=$(complete_words 2 vantleshow --ignore "$(head -1 checks.txt | cut -c1-3)")
printf '%s\n' "$got" | grep -qx -- "$(head -1 checks.txt | awk '{print $1}')" || fail "--ignore <TAB>: '$got'"
pass "bash completes options, formats, IDs and page names"

for option in $(vantleshow --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" "$kit/../completions/_vantleshow" || fail "zsh completion lacks $option"
  grep -q -- "-l ${option#--}" "$kit/../completions/vantleshow.fish" || fail "fish completion lacks $option"
done
zsh -n "$kit/../completions/_vantleshow" || fail "zsh completion syntax"
fish -n "$kit/../completions/vantleshow.fish" || fail "fish completion syntax"
pass "zsh and fish name every option"

section "the type of a page record file"
magic=$root/mime/vantlepack.magic
[ "$(file -b -m "$magic" pages.bin)" = "vantle page records" ] || fail "file -m: $(file -b -m "$magic" pages.bin)"
[ "$(file -b --mime-type -m "$magic" pages.bin)" = "application/x-vantle-pages" ] || fail "file --mime-type"
mkdir -p mime/mime/packages
cp "$build/mime/vantlepack.xml" mime/mime/packages/
update-mime-database mime/mime 2>mime.log || { cat mime.log; fail "update-mime-database"; }
type=$(XDG_DATA_HOME=$work/mime gio info -a standard::content-type pages.bin | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-vantle-pages ] || fail "the MIME database: '$type'"
false_file=$(find /usr/share/doc -type f -print0 | xargs -0 file -m "$magic" | grep ': vantle page records$' | head -3 || true)
[ -z "$false_file" ] || fail "file -m takes these for records: $false_file"
false_mime=$(find /usr/share/doc -type f -print0 | XDG_DATA_HOME=$work/mime xargs -0 -n 500 gio info -a standard::content-type 2>/dev/null |
  grep -c 'content-type: application/x-vantle-pages' || true)
[ "$false_mime" = 0 ] || fail "the MIME database takes $false_mime files of /usr/share/doc for records"
pass "records known by content, no false match in $(find /usr/share/doc -type f | wc -l) files"

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all the kit's tests passed"

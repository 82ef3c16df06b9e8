#!/usr/bin/env bash
# Packaging and hygiene: formatting, clang-tidy, an installed build that
# works and uninstalls, manual pages without warnings, and the tarball and
# the three DEBs (the programs, the shared library, its development files)
# with the right files and dependencies, the DEBs silent under lintian.
set -euo pipefail
. "$(dirname "$0")/../packages.sh"
cd "$ci_root"

ensure_packages cmake g++ make libgtest-dev clang-format clang-tidy man-db groff-base \
  dpkg-dev file git lintian python3

root=$PWD
work=build/ci-packaging
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*"
  exit 1
}

# The tracked files matching the patterns, or, outside a git checkout (an
# unpacked source tarball), those in the tree outside the build folders.
# safe.directory: the checkout may belong to another user.
sources() {
  if git -c safe.directory="$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -c safe.directory="$root" ls-files -- "$@"
  else
    local names=() p
    for p in "$@"; do names+=(-o -name "$p"); done
    find . -path './build*' -prune -o -type f \( "${names[@]:1}" \) -print | sed 's|^\./||' | sort
  fi
}

echo "-- formatting"
sources '*.cc' '*.h' | tr '\n' '\0' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror

echo "-- clang-tidy"
cmake -S . -B "$work/tidy" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Every tracked source that the build compiles; the headers come in through
# them under the HeaderFilterRegex of .clang-tidy.
tidy_sources=()
while IFS= read -r f; do
  if grep -qF "\"$root/$f\"" "$work/tidy/compile_commands.json"; then tidy_sources+=("$f"); fi
done < <(sources '*.cc')
[ ${#tidy_sources[@]} -gt 0 ] || fail "no sources for clang-tidy"
printf '%s\0' "${tidy_sources[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$work/tidy" --quiet --warnings-as-errors='*'

echo "-- Release build"
# The tree that the README's test command builds and .ci/run has just tested:
# the same configuration, so this is a no-op there, and a build when the step
# runs alone. (A warning fails it, as CMakeLists.txt has it.)
build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

echo "-- install into a staging folder, stripped, as the README says"
stage=$root/$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip
doc=$stage/usr/share/doc/vantlepack
installed=$stage/usr/bin/vantlepack
manual=$stage/usr/share/man/man1/vantlepack.1.gz
example=$doc/examples/pages.txt
# The README's links lead to doc/ beside it.
for f in "$installed" "$manual" "$example" "$doc/README.md" "$doc/LICENSE" "$doc/copyright" \
  "$doc/changelog.gz" "$doc/doc/reference.md" "$doc/doc/development.md" "$doc/doc/performance.md" \
  "$doc/doc/editors.md" "$doc/doc/javascript.md" "$doc/doc/python.md" "$doc/doc/workbench.png" \
  "$doc/doc/contact-sheet.png"; do
  [ -f "$f" ] || fail "not installed: $f"
done
file -b "$installed" | grep -q '^ELF' || fail "the installed program is no ELF executable"
file -b "$installed" | grep -q ', stripped' || fail "the installed program is not stripped"
cmp -s "$doc/LICENSE" LICENSE || fail "the installed LICENSE differs"
# The changelog's latest entry is this version.
changelog_version=$(dpkg-parsechangelog -l doc/changelog -S Version)
project_version=$(sed -n 's/^project(vantlepack VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[ "$changelog_version" = "$project_version" ] ||
  fail "doc/changelog's latest entry is $changelog_version, the project is at $project_version"

echo "-- run the installed program on the installed example"
run=$work/run
mkdir -p "$run"
cp "$example" "$run/pages.txt"
status=0
(cd "$run" && "$installed" pages.txt >out.txt 2>err.txt) || status=$?
cat "$run/out.txt"
[ "$status" -eq 0 ] || fail "exit status $status on the example"
[ ! -s "$run/err.txt" ] || fail "the program wrote to standard error"
[ "$(head -n 1 "$run/out.txt")" = "Output filename is pages.bin." ] || fail "no output name line"
grep -qx 'Vantle Page: CONTENTS.' "$run/out.txt" || fail "no message for the first page"
[ -s "$run/pages.bin" ] || fail "no record file for the example"

# The page of the manual's example gives the record the manual shows.
printf 'A\n  HI\nX\n' >"$run/page.txt"
(cd "$run" && "$installed" page.txt >/dev/null)
[ "$(od -A n -t x1 -v "$run/page.bin" | tr -s ' \n' ' ')" = " 09 00 c1 82 48 49 a3 58 ff " ] ||
  fail "the manual's example gives another record"

echo "-- render the installed manual pages"
# A locale the machine lacks would make man complain on standard error.
LC_ALL=C.UTF-8 man --warnings -l "$manual" >"$work/man.txt" 2>"$work/man.err" || fail "man failed"
if [ -s "$work/man.err" ]; then
  cat "$work/man.err"
  fail "the manual page has warnings"
fi
# Page and program tell the same version (looked for in the page's source,
# since rendering may break the line).
version_line=$("$installed" | tail -n 1)
zcat "$manual" | grep -qF "$version_line" || fail "the manual page lacks '$version_line'"
library_manual=$stage/usr/share/man/man3/vantlepack.3.gz
LC_ALL=C.UTF-8 man --warnings -l "$library_manual" >/dev/null 2>"$work/man3.err" || fail "man failed"
[ ! -s "$work/man3.err" ] || { cat "$work/man3.err"; fail "vantlepack.3 has warnings"; }
zcat "$library_manual" | grep -qF "vantlepack $project_version" || fail "vantlepack.3 lacks the version"

echo "-- install into a prefix and uninstall, as the README says"
# Before cpack, whose own installs write the build tree's list of installed
# files anew. The list names the files as under the prefix, without DESTDIR.
prefix=$root/$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
[ -x "$prefix/bin/vantlepack" ] || fail "not installed into the prefix"
xargs -d '\n' rm -f -- <"$build/install_manifest.txt"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "left after the uninstall: $(echo $left)"

echo "-- packages"
# Into a folder of their own, so that no package left by an earlier run is
# taken for this one.
packages=$root/$work/packages
(cd "$build" && cpack -G TGZ -B "$packages" && cpack -G DEB -B "$packages")
deb=$(ls "$packages"/vantlepack_*.deb)
lib_deb=$(ls "$packages"/libvantlepack0_*.deb)
dev_deb=$(ls "$packages"/libvantlepack-dev_*.deb)
python_deb=$(ls "$packages"/python3-vantlepack_*.deb)
tgz=$(ls "$packages"/vantlepack-*.tar.gz)
for package in "$deb" "$lib_deb" "$dev_deb"; do
  dpkg-deb -f "$package" Package Version Section Maintainer Depends
done
dpkg-deb -c "$deb" | tee "$work/deb-contents.txt"
dpkg-deb -c "$lib_deb" | tee "$work/lib-deb-contents.txt"
dpkg-deb -c "$dev_deb" | tee "$work/dev-deb-contents.txt"
grep -q ' \./usr/bin/vantlepack$' "$work/deb-contents.txt" || fail "the DEB lacks the program"
grep -q ' \./usr/share/man/man1/vantlepack\.1\.gz$' "$work/deb-contents.txt" ||
  fail "the DEB lacks the manual page"
grep -q ' \./usr/share/doc/vantlepack/examples/pages\.txt$' "$work/deb-contents.txt" ||
  fail "the DEB lacks the example"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the DEB is not in section utils"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the DEB's dependencies were not worked out"
# The programs hold the codec: their package needs none of the library's.
if dpkg-deb -f "$deb" Depends | grep -q libvantlepack; then fail "the programs' DEB needs the library's"; fi
if grep -q 'libvantlepack' "$work/deb-contents.txt"; then fail "the programs' DEB holds the library"; fi
# The shared library alone in its package, the rest of it in the -dev one,
# which needs that very build of it.
for f in 'libvantlepack\.so\.0 -> libvantlepack\.so\.[0-9.]*' 'libvantlepack\.so\.[0-9]*\.[0-9]*\.[0-9]*'; do
  grep -Eq " \./usr/lib/([a-z0-9_]+-linux-gnu/)?$f$" "$work/lib-deb-contents.txt" ||
    fail "the library's DEB lacks $f"
done
[ "$(dpkg-deb -f "$lib_deb" Section)" = libs ] || fail "the library's DEB is not in section libs"
dpkg-deb -I "$lib_deb" shlibs | grep -q '^libvantlepack 0 libvantlepack0 ' ||
  fail "the library's DEB has no shlibs file"
dpkg-deb -I "$lib_deb" triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "the library's DEB does not trigger ldconfig"
for f in '/usr/include/vantlepack\.h' 'libvantlepack\.so -> libvantlepack\.so\.0' 'libvantlepack\.a' \
  'pkgconfig/vantlepack\.pc' 'cmake/vantlepack/vantlepack-config\.cmake' \
  'cmake/vantlepack/vantlepack-config-version\.cmake' '/usr/share/man/man3/vantlepack\.3\.gz' \
  '/usr/share/doc/libvantlepack-dev/examples/list_pages\.c'; do
  grep -Eq "$f$" "$work/dev-deb-contents.txt" || fail "the -dev DEB lacks $f"
done
[ "$(dpkg-deb -f "$dev_deb" Section)" = libdevel ] || fail "the -dev DEB is not in section libdevel"
# Where the build has the JavaScript module (emscripten found): the module
# in the -dev DEB, the workbench with the programs.
if [ -f "$build/js/vantlepack.wasm" ]; then
  for f in vantlepack.mjs vantlepack.wasm vantlepack.d.ts package.json; do
    grep -q " \./usr/share/vantlepack/js/$f$" "$work/dev-deb-contents.txt" ||
      fail "the -dev DEB lacks the JavaScript module's $f"
  done
  grep -q ' \./usr/share/vantlepack/vantlepack-workbench\.html$' "$work/deb-contents.txt" ||
    fail "the DEB lacks the workbench"
fi
# The Python package, the same on every machine, needs the library of 0.3 on.
dpkg-deb -c "$python_deb" | tee "$work/python-deb-contents.txt"
for f in __init__.py _build.py py.typed; do
  grep -q " \./usr/lib/python3/dist-packages/vantlepack/$f$" "$work/python-deb-contents.txt" ||
    fail "the Python DEB lacks $f"
done
[ "$(dpkg-deb -f "$python_deb" Architecture)" = all ] || fail "the Python DEB is not for all machines"
dpkg-deb -f "$python_deb" Depends | grep -q "libvantlepack0 (>= $project_version)" ||
  fail "the Python DEB does not need the library"
dpkg-deb -f "$dev_deb" Depends | grep -qx "libvantlepack0 (= $project_version)" ||
  fail "the -dev DEB does not need its very library"
tar -tzf "$tgz" >"$work/tgz-contents.txt"
grep -q '/bin/vantlepack$' "$work/tgz-contents.txt" || fail "the tarball lacks the program"
grep -q '/share/man/man1/vantlepack\.1\.gz$' "$work/tgz-contents.txt" ||
  fail "the tarball lacks the manual page"
grep -q '/include/vantlepack\.h$' "$work/tgz-contents.txt" || fail "the tarball lacks the header"
# Only the programs and the library are packaged, whatever else the build
# tree holds: no test, benchmark, fuzz target, nor the codec's own archive.
if grep -Eq '_tests|perftest|make_page_source|one_page_floor|fuzz|libvantlepack_|\.a$' "$work/deb-contents.txt" "$work/lib-deb-contents.txt"; then
  fail "a package holds a test, benchmark or static library"
fi
if grep -Ev '/libvantlepack\.a$' "$work/dev-deb-contents.txt" "$work/tgz-contents.txt" |
  grep -Eq '_tests|perftest|make_page_source|one_page_floor|fuzz|\.a$'; then
  fail "a package holds a test or benchmark file"
fi
echo "-- vantleshow: installed, packaged, its manual page clean"
show=$stage/usr/bin/vantleshow
show_manual=$stage/usr/share/man/man1/vantleshow.1.gz
[ -f "$show" ] && [ -f "$show_manual" ] || fail "vantleshow or its manual page is not installed"
(cd "$run" && "$show" pages.txt pages.bin >show.txt 2>/dev/null) || fail "vantleshow failed on the example"
[ "$(grep -c ': page [0-9]* "' "$run/show.txt")" -eq 6 ] || fail "vantleshow showed other pages"
LC_ALL=C.UTF-8 man --warnings -l "$show_manual" >/dev/null 2>"$work/show-man.err" || fail "man failed"
[ ! -s "$work/show-man.err" ] || { cat "$work/show-man.err"; fail "vantleshow's manual page has warnings"; }
zcat "$show_manual" | grep -qF "$("$show" --version | sed 's/.* //')" || fail "vantleshow's page lacks its version"
for listing in "$work/deb-contents.txt" "$work/tgz-contents.txt"; do
  grep -q '/bin/vantleshow$' "$listing" || fail "$listing lacks vantleshow"
  grep -q '/share/man/man1/vantleshow\.1\.gz$' "$listing" || fail "$listing lacks vantleshow's manual page"
done
grep -q '/share/doc/vantlepack/LICENSE$' "$work/tgz-contents.txt" || fail "the tarball lacks the licence"
echo "-- the editor kit, the completions and the file type, with the programs"
for f in vantlepack/editors/vim/compiler/vantleshow.vim vantlepack/editors/vim/ftdetect/vantlepages.vim \
  vantlepack/editors/vim/ftplugin/vantlepages.vim vantlepack/editors/efm-langserver/config.yaml \
  vantlepack/editors/vscode/package.json vantlepack/editors/vscode/tasks.json \
  vantlepack/editors/editorconfig bash-completion/completions/vantlepack \
  bash-completion/completions/vantleshow zsh/vendor-completions/_vantlepack \
  zsh/vendor-completions/_vantleshow fish/vendor_completions.d/vantlepack.fish \
  fish/vendor_completions.d/vantleshow.fish mime/packages/vantlepack.xml vantlepack/vantlepack.magic; do
  grep -q " \./usr/share/$f$" "$work/deb-contents.txt" || fail "the DEB lacks /usr/share/$f"
done
echo "-- lintian"
# Information notes are allowed; an error or a warning is not.
lintian --fail-on error,warning "$deb" "$lib_deb" "$dev_deb" "$python_deb"

echo "-- packaging: ok"

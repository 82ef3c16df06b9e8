# Sourced by .ci/run and by every step in .ci/steps/, right after
# `set -euo pipefail`, so that a step runs alone, from any folder, on a fresh
# Debian 12 machine, as root or as a user with sudo:
#
#   . "$(dirname "$0")/../packages.sh"   # by a path relative to the step
#   cd "$ci_root"                         # the step works from the root
#   ensure_packages cmake g++ ...         # every Debian package it uses

ci_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Runs a command as root: directly as root, through sudo otherwise.
ci_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "CI: '$*' needs root: run as root, or as a user who may use sudo" >&2
    return 1
  fi
}

ci_installed() {
  # dpkg -s also succeeds for a removed package whose configuration is left.
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

# apt-get update, at most once per run of .ci/run: it hands its steps a
# folder (VANTLEPACK_CI_STATE) to leave a mark in. A step run alone keeps the
# mark to itself.
ci_apt_update_once() {
  if [ -n "${VANTLEPACK_CI_STATE:-}" ] && [ -e "$VANTLEPACK_CI_STATE/apt-updated" ]; then
    return 0
  fi
  [ -z "${ci_apt_updated:-}" ] || return 0
  # Waits for another apt-get or dpkg to finish rather than failing on its lock.
  ci_as_root apt-get -o DPkg::Lock::Timeout=600 update
  ci_apt_updated=1
  if [ -n "${VANTLEPACK_CI_STATE:-}" ]; then : >"$VANTLEPACK_CI_STATE/apt-updated"; fi
}

# ensure_packages PKG... installs from Debian's archive whatever of PKG... is
# not installed yet.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    ci_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  ci_apt_update_once
  ci_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"
}

# ensure_clang installs clang and the sanitizer and libFuzzer runtimes of
# whatever release of it the archive gives: libclang-rt-N-dev since clang 14,
# inside libclang-common-N-dev (which clang pulls in) before.
ensure_clang() {
  ensure_packages clang
  local runtime
  runtime=libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev
  ci_installed "$runtime" && return 0
  ci_apt_update_once
  if apt-cache show "$runtime" >/dev/null 2>&1; then ensure_packages "$runtime"; fi
}

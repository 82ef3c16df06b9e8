# Sourced by the CI scripts: ensure_packages PKG... installs from Debian's
# archive whatever of PKG... the machine lacks.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if [ -z "${ci_apt_updated:-}" ]; then
    $sudo apt-get update
    ci_apt_updated=1
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

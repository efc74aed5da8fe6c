#!/usr/bin/env bash
# Installs with apt-get whatever the build needs and the machine lacks.
# Usage: setup-debian.sh run|package|test
# The package lists live in packages/: run.txt for building and opening the
# window; for making the Debian package, run.txt plus package.txt; for the
# tests, all of those plus test.txt and every test-*.txt.
set -euo pipefail
lists="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages"

case "${1:-}" in
  run) files=("$lists/run.txt") ;;
  package) files=("$lists/run.txt" "$lists/package.txt") ;;
  test)
    files=("$lists/run.txt" "$lists/package.txt" "$lists/test.txt") && shopt -s nullglob &&
      files+=("$lists"/test-*.txt)
    ;;
  *) echo "usage: $0 run|package|test" >&2; exit 2 ;;
esac

missing=()
while read -r package; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done < <(grep -hv '^\s*\(#\|$\)' "${files[@]}" | sort -u)
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Every C++ file in the tree is as clang-format (.clang-format) writes it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../stage-common.bash"
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
[ ${#sources[@]} -gt 0 ] || fail "no C++ files found"
if ! clang-format --dry-run --Werror "${sources[@]}" 2>"$root/build/format.log"; then
  grep -m 20 'error:' "$root/build/format.log" >&2 || true
  fail "files differ from clang-format's layout; run: clang-format -i \$(git ls-files '*.cpp' '*.h')"
fi
echo "PASS $stage: ${#sources[@]} files as clang-format writes them"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the CTest
# suite inside a private network namespace on Qt's offscreen platform, then
# every further stage in test.d/ in name order.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
"$here/setup-debian.sh" test
"$here/build.sh" -DKORVEL_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
"$here/in-private-netns.sh" ctest --test-dir "$root/build" --no-tests=error --output-on-failure -j "$(nproc)"
for stage in "$here"/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  "$stage"
done

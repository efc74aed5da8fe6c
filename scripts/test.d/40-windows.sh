#!/usr/bin/env bash
# Cross-builds the device link, the text helpers and their tests for 64-bit Windows with mingw-w64
# into build-windows/, and runs the tests as Windows programs under wine, on loopback only, inside
# a private network namespace. The tests are the native suite's own, built from the same sources
# over the Winsock stand-ins of tests/support, less the POSIX-named files and the window's. Wine's prefix lives in build-windows/wineprefix; its first start
# prepares it, quietly and within a bound.
#
#   KORVEL_WINDOWS_BUILD_DIR   build folder (default: build-windows/ at the top of the tree)
#
# The sh -c snippets take their values as positional arguments, so their single quotes are meant.
# shellcheck disable=SC2016
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../stage-common.bash
source "$here/../stage-common.bash"
build="${KORVEL_WINDOWS_BUILD_DIR:-$root/build-windows}"

# The 64-bit loader where Debian keeps it (its /usr/bin/wine wrapper looks for a 32-bit wine
# first), otherwise whatever wine is on the PATH.
wine_loader() {
  if [ -x /usr/lib/wine/wine64 ]; then
    echo /usr/lib/wine/wine64
  else
    command -v wine64 || command -v wine
  fi
}

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No .NET or HTML engine in the prefix: console test programs need neither, and wineboot would
# otherwise look for installers of its own.
export WINEDLLOVERRIDES="mscoree=;mshtml="
WINELOADER="$(wine_loader)" || fail "no wine found (scripts/setup-debian.sh test installs it)"
export WINELOADER
# Console programs only: no display is opened.
unset DISPLAY WAYLAND_DISPLAY

# --- Inside the private network namespace -----------------------------------------------------

# Every socket of a wine program belongs to the wineserver, so the server must start in here. One
# left running elsewhere for this prefix would be found through its socket in /tmp and serve the
# tests from its own namespace: stop it first.
run_in_namespace() {
  local logs="$1"
  mkdir -p "$WINEPREFIX"
  wineserver -k 2>/dev/null || true
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  run_logged "$logs/wineboot.log" timeout 180 "$WINELOADER" wineboot --init ||
    { echo "wine could not prepare its prefix in $WINEPREFIX" >&2; return 1; }
  # Now and then a program under wine ends at once with no output at all, before any test ran
  # (about one run of the stage in five here); a second try tells that apart from a failing test,
  # which fails both times.
  timeout 600 ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 120 --repeat until-pass:2 \
    -j "$(nproc)" >"$logs/ctest.log" 2>&1 ||
    { cat "$logs/ctest.log" >&2; return 1; }
  grep -o '^[0-9]*% tests passed, .*' "$logs/ctest.log" | tail -n 1 >"$logs/summary"
}

if [ "${1:-}" = "--in-namespace" ]; then
  run_in_namespace "$2"
  exit
fi

# --- In the machine's namespace: cross build ---------------------------------------------------

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

run_logged "$logs/configure.log" cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVEL_BUILD_GUI=OFF ||
  fail "cmake could not configure the Windows build"
run_logged "$logs/build.log" cmake --build "$build" || fail "the Windows build failed"

"$root/scripts/in-private-netns.sh" "$here/$(basename "${BASH_SOURCE[0]}")" --in-namespace "$logs" ||
  fail "the Windows tests did not pass under wine"

echo "PASS 40-windows: $(cat "$logs/summary") (Windows programs from mingw-w64, under wine, on loopback)"

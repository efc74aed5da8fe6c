#!/usr/bin/env bash
# Makes a PNG of the Korvel Updater window as a desktop shows it: the real program from the build
# folder on a private X server (Xvfb), inside a private network namespace, with the desktop's look
# set the way a user sets it for Qt programs (qt6ct: palette and font).
#
# Usage: screenshot.sh OUTPUT.png [--dark] [--font FAMILY POINTS] [--scale FACTOR]
#   --dark          qt6ct's "darker" colour scheme instead of Fusion's light palette
#   --font          the desktop's font, e.g. --font "DejaVu Sans" 14 (default: the toolkit's own)
#   --scale         QT_SCALE_FACTOR, e.g. 2
#   KORVEL_BUILD_DIR  build folder holding app/korvel-updater (default: build/ at the top of the tree)
#
# Needs the packages in packages/test-screenshots.txt (./scripts/setup-debian.sh test installs them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
window_name="Korvel Updater"

usage() {
  echo "usage: $0 OUTPUT.png [--dark] [--font FAMILY POINTS] [--scale FACTOR]" >&2
  exit 2
}

# --- Inside the private network namespace -----------------------------------------------------

if [ "${1:-}" = "--inside" ]; then
  shift
  work="$1" output="$2" scale="$3"
  xvfb_pid=""
  app_pid=""
  stop() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
  }
  trap stop EXIT
  # Room for the window at twice its size.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 2800x1500x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  timeout 15 sh -c 'until [ -s "$1" ]; do sleep 0.1; done' _ "$work/display" || {
    cat "$work/xvfb.log" >&2
    exit 1
  }
  export DISPLAY=":$(cat "$work/display")"
  (cd "$work/run" && exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME=qt6ct \
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_SCALE_FACTOR="$scale" \
    "$work/run/korvel-updater") >"$work/app.log" 2>&1 &
  app_pid=$!
  window=""
  for _ in $(seq 100); do
    window="$(xdotool search --onlyvisible --name "^$window_name\$" 2>/dev/null | head -n 1)" && [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    echo "no window named \"$window_name\" appeared" >&2
    cat "$work/app.log" >&2
    exit 1
  fi
  sleep 1 # the first paint
  import -window "$window" "$output"
  exit 0
fi

# --- In the machine's namespace ---------------------------------------------------------------

[ $# -ge 1 ] || usage
output="$(realpath -m "$1")"
shift
dark=false family="" points="" scale=1
while [ $# -gt 0 ]; do
  case "$1" in
    --dark) dark=true && shift ;;
    --font) [ $# -ge 3 ] || usage; family="$2" points="$3" && shift 3 ;;
    --scale) [ $# -ge 2 ] || usage; scale="$2" && shift 2 ;;
    *) usage ;;
  esac
done

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "$tool not found: ./scripts/setup-debian.sh test installs packages/test-screenshots.txt" >&2
    exit 1
  }
done
build="${KORVEL_BUILD_DIR:-$root/build}"
[ -x "$build/app/korvel-updater" ] || { echo "no $build/app/korvel-updater: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config/qt6ct"
cp "$build/app/korvel-updater" "$root/assets/cadelle.ico" "$root/assets/logo.png" "$work/run/"
{
  echo "[Appearance]"
  echo "style=Fusion"
  if $dark; then
    echo "custom_palette=true"
    echo "color_scheme_path=/usr/share/qt6ct/colors/darker.conf"
  else
    echo "custom_palette=false"
  fi
  if [ -n "$family" ]; then
    echo "[Fonts]"
    echo "general=\"$family,$points,-1,5,50,0,0,0,0,0\""
    echo "fixed=\"DejaVu Sans Mono,$points,-1,5,50,0,0,0,0,0\""
  fi
} >"$work/config/qt6ct/qt6ct.conf"

"$here/in-private-netns.sh" "$here/$(basename "${BASH_SOURCE[0]}")" --inside "$work" "$output" "$scale"
echo "wrote $output"

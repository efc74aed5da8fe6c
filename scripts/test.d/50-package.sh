#!/usr/bin/env bash
# Builds the Debian package from an existing build folder, checks it with lintian and the desktop
# validators, unpacks it into a scratch root (nothing is installed into the machine) and starts the
# program there the way its menu entry says, under Xvfb inside a private network namespace, until
# the "Korvel Updater" window shows; korvel-send, installed beside it, must answer --version there.
#
#   KORVEL_BUILD_DIR   build folder to package (default: build/ at the top of the tree)
#   KORVEL_SCREENSHOT  if set, a PNG of the screen with the window on it is written there
#
# The sh -c snippets take their values as positional arguments, so their single quotes are meant.
# shellcheck disable=SC2016
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../stage-common.bash
source "$here/../stage-common.bash"
window_name="Korvel Updater"

# --- Inside the private network namespace -----------------------------------------------------

stop_process() {
  local pid="$1"
  kill -TERM "$pid" 2>/dev/null || return 0
  timeout 10 sh -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.1; done' _ "$pid" ||
    kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

xvfb_pid=""
app_pid=""
stop_all() {
  [ -z "$app_pid" ] || stop_process "$app_pid"
  [ -z "$xvfb_pid" ] || stop_process "$xvfb_pid"
  app_pid=""
  xvfb_pid=""
}

# A private X server on the first free display; sets DISPLAY.
start_xvfb() {
  local work="$1"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if ! timeout 15 sh -c 'until [ -s "$1" ]; do sleep 0.1; done' _ "$work/display"; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# Waits up to 20 s for the window; gives up early if the program ends first.
wait_for_window() {
  local deadline=$((SECONDS + 20))
  until timeout 5 xdotool search --onlyvisible --name "^$window_name\$" >/dev/null 2>&1; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "the program ended before a window named \"$window_name\" appeared" >&2
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "no window named \"$window_name\" appeared within 20 s" >&2
      return 1
    fi
    sleep 0.2
  done
}

# Runs the command in the working directory as a desktop would, and waits for its window.
launch_in_namespace() {
  local work="$1" workdir="$2"
  shift 2
  local status=0
  trap stop_all EXIT
  start_xvfb "$work"

  # A menu start carries none of the test suite's Qt settings.
  (cd "$workdir" && exec env -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS "$@") \
    >"$work/app.log" 2>&1 &
  app_pid=$!

  if ! wait_for_window; then
    status=1
  else
    # Still running a moment later: the window is not the last gasp of a failed start.
    sleep 1
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "the program ended after its window appeared" >&2
      status=1
    elif [ -n "${KORVEL_SCREENSHOT:-}" ]; then
      import -window root "$KORVEL_SCREENSHOT" || status=1
    fi
  fi

  stop_all
  if [ "$status" -ne 0 ]; then
    sed 's/^/  program: /' "$work/app.log" >&2
  fi
  return "$status"
}

if [ "${1:-}" = "--launch-in-namespace" ]; then
  shift
  launch_in_namespace "$@"
  exit
fi

# --- In the machine's namespace: package, check, unpack -----------------------------------------

build="${KORVEL_BUILD_DIR:-$root/build}"
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build (build the project first)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_logged "$work/cpack.log" sh -c 'cd "$1" && timeout 240 cpack -G DEB' _ "$build" ||
  fail "cpack could not make the package"
deb="$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$work/cpack.log" | tail -n 1)"
[ -f "$deb" ] || fail "cpack named no .deb file"

# lintian fails on errors; warnings and notes are shown only when it fails. Its hardening notes
# (informational tags) name a program built without the flags an optimised build gets.
run_logged "$work/lintian.log" timeout 240 lintian --display-info --fail-on error "$deb" ||
  fail "lintian reports errors in $(basename "$deb")"
if hardening="$(grep ': hardening-' "$work/lintian.log")"; then
  fail "lintian finds programs in $(basename "$deb") not hardened: $hardening"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 fonts-liberation; do
  grep -qw "$needed" <<<"$depends" || fail "the package does not depend on $needed"
done

scratch="$work/root"
dpkg-deb -x "$deb" "$scratch"

desktop_files=("$scratch"/usr/share/applications/*.desktop)
if [ ${#desktop_files[@]} -ne 1 ] || [ ! -f "${desktop_files[0]}" ]; then
  fail "expected one menu entry in /usr/share/applications"
fi
desktop="${desktop_files[0]}"
metainfo="$scratch/usr/share/metainfo/$(basename "$desktop" .desktop).metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metainfo beside the menu entry's id"

# desktop-file-validate exits 0 on hints and warnings; any remark at all counts here.
if ! report="$(desktop-file-validate "$desktop" 2>&1)" || [ -n "$report" ]; then
  fail "desktop-file-validate: $report"
fi
run_logged "$work/appstream.log" appstreamcli validate --no-net "$metainfo" ||
  fail "appstreamcli does not accept $(basename "$metainfo")"

# The entry's own keys, from its [Desktop Entry] group only.
entry_key() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop" | head -n 1
}
exec_line="$(entry_key Exec)"
workdir="$(entry_key Path)"
[ -n "$exec_line" ] || fail "the menu entry has no Exec"
[ -n "$workdir" ] || fail "the menu entry has no Path"

# Field codes (%U and the like) expand to nothing when the entry is started from the menu.
read -r -a command <<<"${exec_line//%[a-zA-Z]/}"
case "${command[0]}" in
  /*) command[0]="$scratch${command[0]}" ;;
  *) command[0]="$scratch/usr/bin/${command[0]}" ;;
esac
[ -x "${command[0]}" ] || fail "Exec names ${command[0]#"$scratch"}, which the package does not hold"
[ -d "$scratch$workdir" ] || fail "Path names $workdir, which the package does not hold"
for picture in cadelle.ico logo.png; do
  [ -f "$scratch$workdir/$picture" ] || fail "$picture is missing from $workdir"
done

# The console program beside the window, with its own man page. --version connects to nothing; it
# still runs in a private namespace, as everything of this program does here.
send="$scratch/usr/bin/korvel-send"
[ -x "$send" ] || fail "the package holds no /usr/bin/korvel-send"
[ -f "$scratch/usr/share/man/man1/korvel-send.1.gz" ] || fail "korvel-send has no man page in the package"
version="$("$root/scripts/in-private-netns.sh" "$send" --version)" || fail "korvel-send --version failed"
[ "$version" = "korvel-send $(dpkg-deb -f "$deb" Version)" ] ||
  fail "korvel-send --version says \"$version\", the package is $(dpkg-deb -f "$deb" Version)"

if ! "$root/scripts/in-private-netns.sh" "$here/$(basename "${BASH_SOURCE[0]}")" --launch-in-namespace \
     "$work" "$scratch$workdir" "${command[@]}" 2>"$work/launch.log"; then
  cat "$work/launch.log" >&2
  fail "the program did not start from its menu entry"
fi

echo "PASS 50-package: $(basename "$deb") has no lintian errors or hardening notes," \
     "its menu entry and metainfo validate, the entry opens the \"$window_name\" window," \
     "and korvel-send answers as $version"

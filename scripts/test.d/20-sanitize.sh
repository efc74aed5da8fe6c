#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer (and its LeakSanitizer) and UndefinedBehaviorSanitizer
# into build-asan/ and runs the whole CTest suite there; then builds the Qt-free modules (text, device
# link, stand-in devices) with ThreadSanitizer into build-tsan/ and runs their tests. The tests run
# inside a private network namespace on Qt's offscreen platform, as the main suite does.
#
# Fails on a failing test and on any sanitizer report at all, also one from a program that a test
# starts and whose exit status it does not look at: every report goes to a file of its own in a
# folder that is checked at the end.
#
# The window's tests do not run under ThreadSanitizer: Qt is not built with it, so its own threads
# (the raster engine's pooled image workers) take locks that ThreadSanitizer cannot see, and it
# reports races inside Qt on every paint.
#
#   CMAKE_BUILD_PARALLEL_LEVEL, CTEST_PARALLEL_LEVEL   jobs for the builds and for the tests
#
# Installs nothing: setup-debian.sh installs scripts/packages/test-sanitize.txt.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../stage-common.bash
source "$here/../stage-common.bash"
jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
reports="$work/reports"
mkdir -p "$reports"

# Every finding stops the program; the reports name their files and lines.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

# Configures and builds one sanitized tree: folder, KORVEL_SANITIZE, further cmake arguments.
build_sanitized() {
  local build="$1" sanitizers="$2"
  shift 2
  run_logged "$work/configure-$sanitizers.log" cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DKORVEL_BUILD_TESTS=ON -DKORVEL_BUILD_BENCH=OFF \
    -DKORVEL_SANITIZE="$sanitizers" "$@" ||
    fail "cmake could not configure $build with KORVEL_SANITIZE=$sanitizers"
  run_logged "$work/build-$sanitizers.log" cmake --build "$build" ||
    fail "the build in $build with KORVEL_SANITIZE=$sanitizers failed"
}

# A stage that passes because the sanitizers went missing from the build would prove nothing: every
# program in the tree must hold a call into each sanitizer's run-time (symbols named as GCC and Clang
# both name them).
check_instrumented() {
  local build="$1" program symbols count=0
  shift
  while IFS= read -r -d '' program; do
    [ "$(head -c 4 "$program" | tail -c 3)" = ELF ] || continue
    symbols="$(nm "$program")"
    for symbol in "$@"; do
      grep -q " $symbol" <<<"$symbols" || fail "${program#"$build"/} calls no $symbol*: not instrumented"
    done
    count=$((count + 1))
  done < <(find "$build" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print0)
  [ "$count" -gt 0 ] || fail "no programs found in $build"
}

# Runs one tree's tests (folder, name for the messages); fails on a failing test or a report.
run_sanitized_tests() {
  local build="$1" name="$2"
  "$root/scripts/in-private-netns.sh" ctest --test-dir "$build" --no-tests=error --output-on-failure \
    --timeout 120 -j "$jobs" >"$work/ctest-$name.log" 2>&1 || {
    cat "$work/ctest-$name.log" >&2
    show_reports
    fail "tests fail under $name"
  }
  if [ -n "$(ls -A "$reports")" ]; then
    show_reports
    fail "$name reported the findings above, though every test passed"
  fi
  grep -o '^[0-9]*% tests passed, .*' "$work/ctest-$name.log" | tail -n 1
}

show_reports() {
  local report
  for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "--- $(basename "$report")" >&2
    head -n 80 "$report" >&2
  done
}

build_sanitized "$root/build-asan" address,undefined
check_instrumented "$root/build-asan" __asan_init __ubsan_handle_
asan_summary="$(run_sanitized_tests "$root/build-asan" "ASan+UBSan")"

build_sanitized "$root/build-tsan" thread -DKORVEL_BUILD_GUI=OFF
check_instrumented "$root/build-tsan" __tsan_init
tsan_summary="$(run_sanitized_tests "$root/build-tsan" "TSan")"

echo "PASS 20-sanitize: whole suite under ASan+UBSan ($asan_summary);" \
     "Qt-free modules under TSan ($tsan_summary); no sanitizer report"

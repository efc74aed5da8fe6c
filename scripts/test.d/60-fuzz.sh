#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/, replays every input kept in
# fuzz/regressions/<target>/, then fuzzes each target for a bounded time on a
# scratch copy of its seed corpus, so the committed corpus never grows.
# Fails on the first crash, leak, time-out or broken property.
#
#   KORVEL_FUZZ_SECONDS  fuzzing time per target (default 25)
#
# Installs nothing: setup-debian.sh installs scripts/packages/test-fuzz.txt.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../stage-common.bash
source "$here/../stage-common.bash"
build="$root/build-fuzz"
seconds="${KORVEL_FUZZ_SECONDS:-25}"
targets=(formrequest textconv)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null ||
  fail "cannot configure fuzz/ with clang"
cmake --build "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; fail "the fuzz targets do not build"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A crashing input is kept where it outlives the scratch folder.
artifacts="$build/artifacts"
mkdir -p "$artifacts"

# Shows the fuzzer's log on failure; quiet otherwise.
run_target() {
  local target="$1" log="$2"
  shift 2
  if ! "$build/fuzz_$target" "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    return 1
  fi
}

for target in "${targets[@]}"; do
  regressions=()
  if [ -d "$root/fuzz/regressions/$target" ]; then
    while IFS= read -r -d '' input; do regressions+=("$input"); done \
      < <(find "$root/fuzz/regressions/$target" -type f -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    run_target "$target" "$work/$target-regressions.log" "${regressions[@]}" ||
      fail "fuzz_$target fails on an input in fuzz/regressions/$target"
  fi

  corpus="$work/corpus-$target"
  cp -r "$root/fuzz/corpus/$target" "$corpus"
  run_target "$target" "$work/$target.log" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "$corpus" ||
    fail "fuzz_$target found a failing input; it is kept in $artifacts/"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")"
  echo "fuzz_$target: ${runs:-?} inputs in ${seconds} s, ${#regressions[@]} kept regressions replayed, no failure"
done

echo "PASS 60-fuzz: ${targets[*]/#/fuzz_} ran ${seconds} s each under ASan and UBSan without a failure"

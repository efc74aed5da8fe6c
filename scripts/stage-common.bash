# Shared by the test stages in test.d/: source it right after `set -euo pipefail`.
# Sets `root` (the top of the tree) and `stage` (the stage's name, e.g. 50-package).

# shellcheck disable=SC2034  # used by the stages that source this
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
stage="$(basename "${BASH_SOURCE[1]}" .sh)"

fail() {
  echo "FAIL $stage: $*" >&2
  exit 1
}

# Shows a saved log on failure; quiet otherwise.
run_logged() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

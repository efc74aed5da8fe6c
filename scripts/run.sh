#!/usr/bin/env bash
# Installs what is missing, builds, and opens the Korvel Updater window.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup-debian.sh" run
# The window alone: the test libraries are the test command's to install.
"$here/build.sh" -DKORVEL_BUILD_TESTS=OFF
# The program reads its pictures from the working directory; the build puts
# them beside it.
cd "$here/../build/app"
exec ./korvel-updater

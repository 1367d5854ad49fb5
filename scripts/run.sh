#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and starts it on the desktop.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "${VARDOLIN_BUILD_DIR:-$top/build}/vardolin" "$@"

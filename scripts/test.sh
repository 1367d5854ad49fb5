#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and runs every test.
# Integration tests start the services they need themselves (a private smbd,
# Xvfb with openbox, a syslog socket) and stop them by PID.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "${VARDOLIN_BUILD_DIR:-$top/build}"
ctest --output-on-failure -j "$(nproc)" --timeout 600

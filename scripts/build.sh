#!/usr/bin/env bash
# Configures and builds Vardolin in build/ (or $VARDOLIN_BUILD_DIR) with all cores.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDOLIN_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

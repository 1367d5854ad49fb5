#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and starts it on the desktop.
# Only the program is built, with what it reads at run time (its language
# modules and Ports.dat come with the vardolin target); the tests and
# benchmarks are ./scripts/test.sh's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDOLIN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vardolin
exec "$build/vardolin" "$@"

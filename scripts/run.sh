#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and starts it on the desktop.
# Only the program is built, with what it reads at run time (its language
# modules and Ports.dat come with the vardolin target), and only the packages
# for that are installed; the tests and benchmarks, and what they need, are
# ./scripts/test.sh's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDOLIN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh" run
# Without the test frameworks the tests cannot be configured: a build folder
# made here leaves them out until test.sh asks for them.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDOLIN_TESTS=OFF -DVARDOLIN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vardolin
exec "$build/vardolin" "$@"

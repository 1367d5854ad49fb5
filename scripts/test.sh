#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and runs every test:
#   1. the unit and integration suites (ctest) on the normal build;
#   2. the same suites once more under AddressSanitizer and UBSan;
#   3. each libFuzzer target for a bounded time (scripts/fuzz.sh);
#   4. the long run of polls under LeakSanitizer (scripts/longrun.sh).
# Integration tests start the services they need themselves (a private smbd,
# Xvfb with openbox, a syslog socket) and stop them by PID.
# VARDOLIN_QUICK=1 runs step 1 only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

build=${VARDOLIN_BUILD_DIR:-$top/build}
VARDOLIN_BUILD_DIR=$build "$top/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
[ "${VARDOLIN_QUICK:-0}" = 1 ] && exit 0

echo "== the suites under AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$top/build-asan
VARDOLIN_BUILD_DIR=$asan "$top/scripts/build.sh" -DVARDOLIN_SANITIZE=ON -DVARDOLIN_BENCH=OFF
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== fuzzing"
"$top/scripts/fuzz.sh"

if [ -x "$top/scripts/longrun.sh" ]; then
  echo "== long run"
  "$top/scripts/longrun.sh"
fi

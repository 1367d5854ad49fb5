#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and runs every test:
#   1. the unit and integration suites (ctest) on the normal build, then
#      each unit program once more as a whole, in a shuffled order;
#   2. the same suites once more under AddressSanitizer and UBSan;
#   3. each libFuzzer target for a bounded time (scripts/fuzz.sh);
#   4. the long run of polls under LeakSanitizer (scripts/longrun.sh).
# Integration tests start the services they need themselves (a private smbd,
# Xvfb with openbox, a syslog socket) and stop them by PID.
# Every build here treats a compiler warning as an error (VARDOLIN_WERROR).
# VARDOLIN_QUICK=1 runs step 1 only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh" test

build=${VARDOLIN_BUILD_DIR:-$top/build}
# A build folder that run.sh made leaves the tests out; here they are in.
VARDOLIN_BUILD_DIR=$build "$top/scripts/build.sh" -DVARDOLIN_TESTS=ON -DVARDOLIN_BENCH=ON -DVARDOLIN_WERROR=ON
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)

# ctest runs every test case in a process of its own; here each unit program
# runs all its cases in one process, in an order drawn from a seed that is
# printed, so a test that relies on another's leftovers shows, and the same
# seed repeats the order. Each gets the environment ctest gives its tests.
echo "== the unit programs, each whole and shuffled"
shuffle_failed=()
for exe in "$build"/tests/unit_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  environment=()
  [ -s "$build/tests/environment/$name" ] && mapfile -t environment <"$build/tests/environment/$name"
  seed=$(( RANDOM + 1 ))
  echo "shuffled: $name --gtest_shuffle --gtest_random_seed=$seed"
  if ! (cd "$build/tests" && env "${environment[@]}" "$exe" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1); then
    shuffle_failed+=("$name (seed $seed)")
  fi
done
if [ ${#shuffle_failed[@]} -gt 0 ]; then
  echo "shuffled: FAILED: ${shuffle_failed[*]}"
  exit 1
fi
[ "${VARDOLIN_QUICK:-0}" = 1 ] && exit 0

echo "== the suites under AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$top/build-asan
VARDOLIN_BUILD_DIR=$asan "$top/scripts/build.sh" -DVARDOLIN_SANITIZE=ON -DVARDOLIN_TESTS=ON -DVARDOLIN_BENCH=OFF -DVARDOLIN_WERROR=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== fuzzing"
"$top/scripts/fuzz.sh" -DVARDOLIN_WERROR=ON

if [ -x "$top/scripts/longrun.sh" ]; then
  echo "== long run"
  "$top/scripts/longrun.sh" -DVARDOLIN_WERROR=ON
fi

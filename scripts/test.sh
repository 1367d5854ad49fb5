#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Vardolin and runs every test:
#   1. the unit and integration suites (ctest) on the normal build, then
#      each unit program once more as a whole, in a shuffled order;
#   2. the same suites once more under AddressSanitizer and UBSan;
#   3. each libFuzzer target for a bounded time (scripts/fuzz.sh);
#   4. the long run of polls under LeakSanitizer (scripts/longrun.sh).
# The long run is the normal build's program and mostly waits for Samba's
# tools: it runs beside steps 1 and 2 (it starts before the first ctest and
# that waits until the long run's private smbd and test users are there, so
# the two never add the same users at once; it measures its own process
# alone). Its step time is its own, from start to end, marked "beside".
# Integration tests start the services they need themselves (a private smbd,
# Xvfb with openbox, a syslog socket) and stop them by PID.
# Every build here treats a compiler warning as an error (VARDOLIN_WERROR).
# A step that fails does not stop the ones that do not need it; at the end
# each step's time and result are printed, then one line
# "N passed, N failed" that counts the tests, shuffled programs, fuzz
# targets and the long run; the exit status is 1 when anything failed.
# VARDOLIN_QUICK=1 runs step 1 only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh" test

passed=0
failed=0
summary=()
# step NAME COMMAND...: runs the command, timed, and keeps its result.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local took=$(( SECONDS - start ))
  summary+=("$(printf '%-34s %3dm%02ds  %s' "$name" $(( took / 60 )) $(( took % 60 )) \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  return $status
}
# count N_PASSED N_FAILED
count() { passed=$(( passed + $1 )); failed=$(( failed + $2 )); }

# A step that runs beside the others: background NAME LOG COMMAND... starts
# it with its output in LOG; background_end NAME waits for it, shows that
# output and adds its time, result and counts.
declare -A background_pid background_result background_log
background() {
  local name=$1 log=$2 result
  shift 2
  result=$(mktemp)
  (
    passed=0 failed=0 start=$SECONDS status=0
    "$@" >"$log" 2>&1 || status=$?
    echo "$passed $failed $status $(( SECONDS - start ))" >"$result"
  ) &
  background_pid[$name]=$!
  background_result[$name]=$result
  background_log[$name]=$log
  echo "== $name (beside the others; its output in $log)"
}
background_end() {
  local name=$1 p=0 f=1 status=1 took=0
  wait "${background_pid[$name]}" || true
  read -r p f status took <"${background_result[$name]}" || true
  rm -f "${background_result[$name]}"
  echo "== $name (ran beside the others)"
  cat "${background_log[$name]}"
  count "$p" "$f"
  summary+=("$(printf '%-34s %3dm%02ds  %s' "$name (beside)" $(( took / 60 )) $(( took % 60 )) \
    "$([ "$status" -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  return "$status"
}

# ctest in the build folder; its "N tests failed out of M" line counts.
suite() {
  local dir=$1 timeout=$2 log status=0
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout "$timeout") 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    count $(( BASH_REMATCH[2] - BASH_REMATCH[1] )) "${BASH_REMATCH[1]}"
  else
    count 0 1  # ctest itself did not get to its tests
    status=1
  fi
  rm -f "$log"
  return $status
}

# ctest runs every test case in a process of its own; here each unit program
# runs all its cases in one process, in an order drawn from a seed that is
# printed, so a test that relies on another's leftovers shows, and the same
# seed repeats the order. Each gets the environment ctest gives its tests.
shuffled() {
  local build=$1 exe name seed bad=()
  local environment=()
  for exe in "$build"/tests/unit_*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    name=$(basename "$exe")
    environment=()
    [ -s "$build/tests/environment/$name" ] && mapfile -t environment <"$build/tests/environment/$name"
    seed=$(( RANDOM + 1 ))
    echo "shuffled: $name --gtest_shuffle --gtest_random_seed=$seed"
    if (cd "$build/tests" && env "${environment[@]}" "$exe" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1); then
      count 1 0
    else
      count 0 1
      bad+=("$name (seed $seed)")
    fi
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "shuffled: FAILED: ${bad[*]}"
    return 1
  fi
}

finish() {
  echo
  echo "== steps"
  printf '%s\n' "${summary[@]}"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$1" -eq 0 ]
}

# The long run (in the background: see the top) and its start.
longrun() {
  if VARDOLIN_LONGRUN_PROGRAM="$build/bench/bench_longrun" "$top/scripts/longrun.sh"; then
    count 1 0
  else
    count 0 1
    return 1
  fi
}
longrun_started=0
start_longrun() {
  [ "${VARDOLIN_QUICK:-0}" != 1 ] && [ -x "$top/scripts/longrun.sh" ] || return 0
  local log=$build/longrun.log
  background "long run" "$log" longrun
  longrun_started=1
  # Its first poll is made once its smbd serves and the test users exist;
  # a run that cannot start says so and ends. Bounded: smbd starts in seconds.
  local waited=0
  until grep -Eq '^longrun: (0 polls|cannot run)' "$log" 2>/dev/null || ! kill -0 "${background_pid[long run]}" 2>/dev/null; do
    if [ "$waited" -ge 600 ]; then
      echo "long run: no first poll after ${waited}s; the tests start anyway"
      break
    fi
    sleep 1
    waited=$(( waited + 1 ))
  done
}

any=0
build=${VARDOLIN_BUILD_DIR:-$top/build}
# A build folder that run.sh made leaves the tests out; here they are in.
# Line tables (-g1) are all of the debug information anything here reads
# (the sanitizer's and gtest's stacks); full -g doubles what the linker moves.
if step "build" env VARDOLIN_BUILD_DIR="$build" "$top/scripts/build.sh" -DVARDOLIN_TESTS=ON -DVARDOLIN_BENCH=ON \
    -DVARDOLIN_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"; then
  start_longrun
  step "ctest" suite "$build" 600 || any=1
  step "shuffled unit programs" shuffled "$build" || any=1
else
  count 0 1
  any=1
fi
if [ "${VARDOLIN_QUICK:-0}" = 1 ]; then
  finish $any
  exit
fi

# The sanitizer build keeps line tables (-g1) for its reports at -O1, which
# is what AddressSanitizer's own documentation asks for, and builds in about
# half the time of -O2 -g. The test programs' own code goes at -O0 there
# (still instrumented, and a sanitizer build has no checked copies that need
# optimising): it compiles in half the time of -O1 under the sanitizers.
asan=$top/build-asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
# fuzz.sh ends with a line "fuzz: N passed, N failed".
fuzz() {
  local log status=0
  log=$(mktemp)
  "$top/scripts/fuzz.sh" -DVARDOLIN_WERROR=ON 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)
  if [[ $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    count "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
  else
    count 0 1
  fi
  rm -f "$log"
  return $status
}
fuzz_beside() {
  export VARDOLIN_FUZZ_STEP=run VARDOLIN_FUZZ_ONE_WHILE="$asan/ctest-running"
  fuzz
}
asan_built=0
if step "build under ASan and UBSan" env VARDOLIN_BUILD_DIR="$asan" "$top/scripts/build.sh" \
    -DVARDOLIN_SANITIZE=ON -DVARDOLIN_TESTS=ON -DVARDOLIN_BENCH=OFF -DVARDOLIN_WERROR=ON -DVARDOLIN_TEST_OPTIMIZE=-O0 \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"; then
  asan_built=1
else
  count 0 1
  any=1
fi
# The fuzz targets run beside the sanitizer's ctest, which mostly waits for
# its locks and its programs' windows: one at a time while it runs, two once
# it is done.
fuzz_started=0
if step "fuzz build" env VARDOLIN_FUZZ_STEP=build "$top/scripts/fuzz.sh" -DVARDOLIN_WERROR=ON; then
  [ "$asan_built" = 1 ] && touch "$asan/ctest-running"
  background "fuzzing" "$top/build-fuzz/fuzzing.log" fuzz_beside
  fuzz_started=1
else
  count 0 1
  any=1
fi
if [ "$asan_built" = 1 ]; then
  step "ctest under ASan and UBSan" suite "$asan" 900 || any=1
  rm -f "$asan/ctest-running"
fi
if [ "$fuzz_started" = 1 ]; then
  background_end "fuzzing" || any=1
fi

if [ "$longrun_started" = 1 ]; then
  background_end "long run" || any=1
fi
finish $any

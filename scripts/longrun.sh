#!/usr/bin/env bash
# The long run: VARDOLIN_LONGRUN_POLLS (10000) session polls with TCP/IP
# watching on against a private smbd that changes all the time and a changing
# loopback TCP table, built with LeakSanitizer in build-longrun. Fails on a
# leak, on live data that grows with the polls or resident memory that grows
# beyond the live data's peak (bench/longrun.cpp says how much), or when the
# time limit (VARDOLIN_LONGRUN_SECONDS, 2400) runs out first. Needs root (smbd, users).
# Arguments go to CMake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDOLIN_LONGRUN_BUILD_DIR:-$top/build-longrun}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDOLIN_TESTS=OFF -DVARDOLIN_BENCH=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=leak -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=leak" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_longrun
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0:exitcode=23}
limit=$(( ${VARDOLIN_LONGRUN_SECONDS:-2400} + 120 ))
set +e
timeout --signal=KILL "$limit" "$build/bench/bench_longrun"
rc=$?
set -e
case $rc in
  0) echo "longrun: no leak";;
  23) echo "longrun: FAILED: LeakSanitizer found leaks";;
  77) echo "longrun: skipped"; rc=0;;
  137) echo "longrun: FAILED: killed after ${limit}s";;
esac
exit $rc

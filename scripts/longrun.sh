#!/usr/bin/env bash
# The long run: VARDOLIN_LONGRUN_POLLS (10000) session polls with TCP/IP
# watching on against a private smbd that changes all the time and a changing
# loopback TCP table, under LeakSanitizer. Fails on a leak, on live data that
# grows with the polls or resident memory that grows beyond the live data's
# peak (bench/longrun.cpp says how much), or when the time limit
# (VARDOLIN_LONGRUN_SECONDS, 2400) runs out first. Needs root (smbd, users).
# The program is bench_longrun of the normal build (build/, or
# $VARDOLIN_BUILD_DIR): GCC links it with LeakSanitizer there, so it is the
# normal build's own code and costs no build of its own. Arguments go to
# CMake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# VARDOLIN_LONGRUN_PROGRAM names one built already (scripts/test.sh's, whose
# build folder its tests use meanwhile): then nothing is configured or built.
program=${VARDOLIN_LONGRUN_PROGRAM:-}
if [ -z "$program" ]; then
  build=${VARDOLIN_LONGRUN_BUILD_DIR:-${VARDOLIN_BUILD_DIR:-$top/build}}
  cmake -S "$top" -B "$build" -DVARDOLIN_BENCH=ON "$@" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target bench_longrun
  program=$build/bench/bench_longrun
fi
# Without a leak checker the run would prove nothing about leaks.
needed=$(readelf -d "$program")
if ! [[ $needed =~ NEEDED[^$'\n']*lib[la]san\.so ]]; then
  echo "longrun: FAILED: $program is linked with no LeakSanitizer (GCC links it with one)"
  exit 1
fi
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0:exitcode=23}
limit=$(( ${VARDOLIN_LONGRUN_SECONDS:-2400} + 120 ))
set +e
timeout --signal=KILL "$limit" "$program"
rc=$?
set -e
case $rc in
  0) echo "longrun: no leak";;
  23) echo "longrun: FAILED: LeakSanitizer found leaks";;
  77) echo "longrun: skipped"; rc=0;;
  137) echo "longrun: FAILED: killed after ${limit}s";;
esac
exit $rc

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan and UBSan and runs each
# for a bounded time (VARDOLIN_FUZZ_SECONDS, default 60), two at a time. A
# finding fails the run and leaves its input in build-fuzz/findings/<target>/;
# put it into fuzz/corpus/<target>/ as a regression case once fixed. Arguments go to
# CMake's configure step (scripts/test.sh passes -DVARDOLIN_WERROR=ON).
#   VARDOLIN_FUZZ_STEP=build  only builds; =run only runs what is built
#   VARDOLIN_FUZZ_ONE_WHILE=FILE  one target at a time while FILE exists (the
#                     targets run beside something that needs a core)
# The build keeps line tables (-g1), all that a finding's stack needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VARDOLIN_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${VARDOLIN_FUZZ_SECONDS:-60}
stage=${VARDOLIN_FUZZ_STEP:-all}
if [ "$stage" != run ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DVARDOLIN_FUZZ=ON -DVARDOLIN_TESTS=OFF -DVARDOLIN_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target fuzz_all
fi
[ "$stage" = build ] && exit 0
# Two targets at a time (VARDOLIN_FUZZ_JOBS), each for its whole time: a
# libFuzzer process uses one core.
parallel=${VARDOLIN_FUZZ_JOBS:-2}
one_while=${VARDOLIN_FUZZ_ONE_WHILE:-}
results=$build/results
rm -rf "$results"; mkdir -p "$results"
fuzz_one() {
  local exe=$1 name seeds work findings
  name=$(basename "$exe"); name=${name#fuzz_}
  seeds="$top/fuzz/corpus/$name"
  work="$build/corpus/$name"; findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  echo "fuzz: $name for ${seconds}s"
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "$seeds" 2>"$build/$name.log"; then
    echo passed >"$results/$name"
  else
    echo failed >"$results/$name"
    echo "fuzz: $name FOUND A FAULT; see $build/$name.log and $findings/"; tail -40 "$build/$name.log"
  fi
  grep -E '^stat::number_of_executed_units' "$build/$name.log" | sed "s/^/fuzz: $name /" || true
}
running=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  while :; do
    limit=$parallel
    if [ -n "$one_while" ] && [ -e "$one_while" ]; then limit=1; fi
    [ "$running" -lt "$limit" ] && break
    wait -n || true
    running=$(( running - 1 ))
  done
  fuzz_one "$exe" &
  running=$(( running + 1 ))
done
wait
ok=$(cat "$results"/* 2>/dev/null | grep -cx passed || true)
bad=$(cat "$results"/* 2>/dev/null | grep -cx failed || true)
echo "fuzz: $ok passed, $bad failed"
[ "$bad" -eq 0 ] && [ "$ok" -gt 0 ]

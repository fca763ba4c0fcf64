#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

# Each step's time, for the log.
step_start=$SECONDS
took() {
  echo "== $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

scripts/deps.sh
took "installing"
# ccache keeps what was compiled for the next run and for other clones
# (paths below this folder count as relative). Its depend mode reads the
# headers a file took from the compiler's own dependency list instead of
# running the preprocessor once more on every file it has not seen: an
# empty cache costs a twentieth of the build instead of a ninth.
# The test programs and the window parse their common headers once
# (precompiled headers), which ccache takes with these sloppinesses.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
jobs="$(nproc)"
# Most tests wait on a server or a child process, so twice as many run as
# there are cores.
test_jobs=$((2 * jobs))

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
took "building"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$test_jobs" --timeout 600
took "testing"

# The library and its tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (programs the tests start come from this tree).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_SANITIZE=ON \
  -DQUILLET_WITH_WINDOW=OFF -DQUILLET_WITH_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
took "building with sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$test_jobs" --timeout 600
took "testing with sanitizers"

# Every fuzz target for a few seconds from its seed corpus.
scripts/fuzz.sh 5
took "fuzzing"
echo "== all steps took $SECONDS s"

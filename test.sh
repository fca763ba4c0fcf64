#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
# ccache keeps what was compiled for the next run and for other clones
# (paths below this folder count as relative); an empty cache costs little.
# The test programs and the window parse their common headers once
# (precompiled headers), which ccache takes with these sloppinesses.
# Most tests wait on a server or a child process, so twice as many run as
# there are cores.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
jobs="$(nproc)"
test_jobs=$((2 * jobs))

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$test_jobs" --timeout 600

# The library and its tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (programs the tests start come from this tree).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_SANITIZE=ON \
  -DQUILLET_WITH_WINDOW=OFF -DQUILLET_WITH_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$test_jobs" --timeout 600

# Every fuzz target for a few seconds from its seed corpus.
scripts/fuzz.sh 5

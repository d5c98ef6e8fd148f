#!/usr/bin/env bash
# The whole test suite built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer: the suite's clang build (the native stage and
# the Windows stage build it with g++).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TENDREL_ASAN_BUILD:-$root/build-asan}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTENDREL_SANITIZE=ON \
  -DTENDREL_BENCH=OFF -DTENDREL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tendrel_tests Tendrel tendrel
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan_suppressions.txt:print_suppressions=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

#!/usr/bin/env bash
# The libFuzzer targets (formula, scene file, link records), built with
# clang 14 with AddressSanitizer and UBSan: each replays its seed corpus,
# then fuzzes for a bounded time. New inputs go to a scratch directory; the
# repository keeps its seeds. Any crash, leak, timeout or sanitizer report
# fails the stage; the input that caused it is kept in BUILD/artifacts.
#
#   TENDREL_FUZZ_SECONDS  time per target (default 60)
#   TENDREL_FUZZ_TARGETS  which targets (default "formula scene links")
#   TENDREL_FUZZ_BUILD    build directory (default build-fuzz)
#
# A longer run keeps what it finds, for example an hour of the links target
# on both cores with its corpus growing in place:
#   build-fuzz/links_fuzz -max_total_time=3600 -jobs=2 -workers=2 -timeout=10 \
#     -malloc_limit_mb=512 fuzz/corpus/links
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TENDREL_FUZZ_BUILD:-$root/build-fuzz}
seconds=${TENDREL_FUZZ_SECONDS:-60}
targets=${TENDREL_FUZZ_TARGETS:-formula scene links}

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDREL_FUZZ=ON \
  -DTENDREL_BENCH=OFF >/dev/null
fuzzers=()
for t in $targets; do fuzzers+=("${t}_fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${fuzzers[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"
summary=()
for t in $targets; do
  fuzzer="$build/${t}_fuzz"
  corpus="$root/fuzz/corpus/$t"
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  # A length field or a formula must never ask for a huge block: 512 MB is
  # far above what any input of these sizes needs.
  limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$artifacts/$t-")

  echo "--- $t: replaying $(find "$corpus" -type f | wc -l) seeds"
  (cd "$scratch" && "$fuzzer" "${limits[@]}" -runs=0 "$corpus")

  echo "--- $t: fuzzing for ${seconds}s"
  mkdir -p "$scratch/$t"
  log="$scratch/$t.log"
  if ! (cd "$scratch" && "$fuzzer" "${limits[@]}" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        "$scratch/$t" "$corpus") >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$t: the fuzzer found a failure; the input is in $artifacts:"
    ls "$artifacts"
    exit 1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  summary+=("$t: ${runs:-?} inputs in ${seconds}s (${rate:-?}/s), ${cov:-cov: ?}, corpus $(find "$scratch/$t" "$corpus" -type f | wc -l)")
done
printf '%s\n' "${summary[@]}"

#!/usr/bin/env bash
# valgrind memcheck on the demo: every example scene through `tendrel run`
# (the plug-in loaded as the host loads it) and `tendrel eval` on formulas
# that reach every kind of term, failure and function. Any memory error or
# leak fails the stage.
#
#   TENDREL_VALGRIND_BUILD  build directory (default build, the native build
#                           of scripts/test.sh: the same RelWithDebInfo tree)
#   TENDREL_VALGRIND_LIMIT  seconds one run may take before it counts as
#                           failed (default 300): a hang ends the stage, not CI
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TENDREL_VALGRIND_BUILD:-$root/build}

# Reuses the tree when it is there (nothing to rebuild after the native stage).
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tendrel Tendrel

limit=${TENDREL_VALGRIND_LIMIT:-300}
memcheck=(timeout "$limit" valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

runs=0
check() {  # expected exit status, command...
  local expected=$1 status=0
  shift
  "${memcheck[@]}" "$@" >/dev/null 2>"$scratch/err" || status=$?
  if [ "$status" != "$expected" ]; then
    cat "$scratch/err"
    [ "$status" = 124 ] && echo "over ${limit}s under memcheck (TENDREL_VALGRIND_LIMIT): $*"
    echo "failed under memcheck (exit status $status, expected $expected): $*"
    exit 1
  fi
  runs=$((runs + 1))
}
for scene in "$root"/examples/*.json; do
  echo "--- tendrel run $(basename "$scene")"
  plots=()
  grep -q '"play"' "$scene" && plots=(--csv "$scratch/plot.csv" --svg "$scratch/plot.svg")
  check 0 "$build/tendrel" run "$scene" --save "$scratch/saved.json" "${plots[@]}" --plugin "$build/Tendrel.so"
done

# Each with the exit status of `tendrel eval`: 1 where the evaluation fails.
formulas=(
  "0 A*2+B/3-C^2+sqrt(D)+sin(E)"
  "1 1+(2*(3/0))"
  "1 log(0)+asin(2)"
  "0 X+Y+Z+T*rate+pi"
  "0 ((((((((((A"
  "0 ソ表ア*2"
  "0 Sin(1)+max(1,2,3)+2**3+3A"
)
for entry in "${formulas[@]}"; do
  f=${entry#* }
  echo "--- tendrel eval '$f'"
  check "${entry%% *}" "$build/tendrel" eval --A=30 --B=-2 --C=0.5 --D=9 --E=1 --time=12 -- "$f"
done
echo "memcheck: $runs runs, no errors"

#!/usr/bin/env bash
# The formula evaluator built in its standard C++ form (a switch where the
# native build jumps by address), for compilers without labels as values:
# the tests of the formula, the evaluation and the command line run
# against it.
#
# It switches the native build's tree (scripts/test.sh's build/), where the
# evaluator's two files are a target of their own: two files recompile and
# the programs relink, instead of a second build of everything. The tree is
# switched back on the way out, for the stages after this one use it.
#
#   TENDREL_PORTABLE_BUILD  build directory (default build, the native tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TENDREL_PORTABLE_BUILD:-$root/build}
targets=(tendrel_tests Tendrel tendrel)

dispatch() {  # ON or OFF: configure and build the tree with that form
  cmake -S "$root" -B "$build" -DTENDREL_PORTABLE_DISPATCH="$1" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDREL_WERROR=ON -DTENDREL_BENCH=OFF >/dev/null
trap 'echo "--- the native form again"; dispatch OFF' EXIT
dispatch ON
(cd "$build" && ctest --output-on-failure -j"$(nproc)" -L 'formula|tools|evaluation')

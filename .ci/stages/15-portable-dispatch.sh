#!/usr/bin/env bash
# The formula evaluator built in its standard C++ form (a switch where the
# native build jumps by address), for compilers without labels as values:
# the tests of the formula, the evaluation and the command line run
# against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$root" -B "$root/build-portable" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDREL_BENCH=OFF \
  -DTENDREL_PORTABLE_DISPATCH=ON >/dev/null
cmake --build "$root/build-portable" -j"$(nproc)" --target tendrel_tests Tendrel tendrel
(cd "$root/build-portable" && ctest --output-on-failure -j"$(nproc)" -L 'formula|tools|evaluation')

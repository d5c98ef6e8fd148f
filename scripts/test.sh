#!/usr/bin/env bash
# Sets up, builds and runs every test: native, sanitizers, Windows under wine,
# fuzzing (short), valgrind on the demo. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh" full

stage() { echo; echo "=== $* ==="; }

stage "native build and tests"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

stage "exports"
exports=$(nm -D --defined-only "$root/build/Tendrel.so" | awk '{print $3}' | sort | tr '\n' ' ')
expected="create_interface get_id get_interface_version get_name has_interface is_resident "
if [ "$exports" != "$expected" ]; then
  echo "Tendrel.so exports: $exports (expected: $expected)"; exit 1
fi
echo "Tendrel.so exports exactly: $exports"

for script in "$root"/.ci/stages/*.sh; do
  [ -e "$script" ] || continue
  stage "$(basename "$script" .sh)"
  bash "$script"
done
echo; echo "all tests passed"

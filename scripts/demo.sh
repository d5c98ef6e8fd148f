#!/usr/bin/env bash
# Sets up, builds and runs the demo scene; writes the plot next to the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" native
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target tendrel Tendrel
if [ -f "$root/examples/arm.json" ] && "$root/build/tendrel" run --help >/dev/null 2>&1; then
  "$root/build/tendrel" run "$root/examples/arm.json" --csv "$root/build/arm.csv" --svg "$root/build/arm.svg"
  echo "plot: $root/build/arm.svg"
else
  "$root/build/tendrel" components
fi

#!/usr/bin/env bash
# Sets up, builds and runs every test: native, sanitizers, Windows under wine,
# fuzzing (short), valgrind on the demo. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh" full

# Each stage says how long it took; the whole run prints every stage's time.
times=()
stage_name=""
stage_start=$SECONDS
end_stage() {
  if [ -n "$stage_name" ]; then
    local t=$((SECONDS - stage_start))
    times+=("$(printf '%4dm%02ds  %s' $((t / 60)) $((t % 60)) "$stage_name")")
    echo "=== $stage_name: $((t / 60))m$((t % 60))s ==="
  fi
}
stage() { end_stage; stage_name="$*"; stage_start=$SECONDS; echo; echo "=== $* ==="; }

stage "native build and tests"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDREL_WERROR=ON >/dev/null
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
end_stage
echo; printf '%s\n' "${times[@]}"
echo "all tests passed in $((SECONDS / 60))m$((SECONDS % 60))s"

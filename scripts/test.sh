#!/usr/bin/env bash
# Sets up, builds and runs every test: native, sanitizers, Windows under wine,
# fuzzing (short), valgrind on the demo. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# Each stage says how long it took, in wall time and in processor time (user
# and system of every process it waited for: on a shared machine the wall
# time varies, the processor time much less); the whole run prints both for
# every stage.
times=()
stage_name=""
tick=$(getconf CLK_TCK)
cpu_ticks() {  # this shell's and its waited-for children's user+sys, in ticks
  local st
  read -r -a st </proc/$$/stat
  echo $((st[13] + st[14] + st[15] + st[16]))
}
run_cpu_start=$(cpu_ticks)
minsec() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
  if [ -n "$stage_name" ]; then
    local t=$((SECONDS - stage_start)) c=$((($(cpu_ticks) - stage_cpu_start) / tick))
    times+=("$(printf '%8s %8s  %s' "$(minsec $t)" "$(minsec $c)" "$stage_name")")
    echo "=== $stage_name: $(minsec $t) wall, $(minsec $c) cpu ==="
  fi
}
stage() {
  end_stage
  stage_name="$*" stage_start=$SECONDS stage_cpu_start=$(cpu_ticks)
  echo; echo "=== $* ==="
}

stage "setup"
"$root/scripts/setup.sh" full

stage "native build and tests"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDREL_WERROR=ON \
  -DTENDREL_PORTABLE_DISPATCH=OFF >/dev/null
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
echo; printf '%8s %8s  %s\n' wall cpu stage; printf '%s\n' "${times[@]}"
echo "all tests passed in $(minsec $SECONDS) ($(minsec $((($(cpu_ticks) - run_cpu_start) / tick))) cpu)"

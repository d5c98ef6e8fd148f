#!/usr/bin/env bash
# Windows stage: cross-builds Tendrel.dll, tendrel.exe and the tests with
# MinGW-w64, checks the DLL's exports and imports, runs the whole test suite
# under wine and compares the demo's transcript under wine with the native one.
# Exits non-zero on any failure.
#
# Environment (all optional):
#   WIN_BUILD     cross build directory            (default: build-win)
#   NATIVE_BUILD  native build with tendrel in it  (default: build)
#   BUILD_TYPE    CMake build type of the cross build (default: RelWithDebInfo)
#   JOBS          parallel jobs                     (default: nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win_build=${WIN_BUILD:-$root/build-win}
native_build=${NATIVE_BUILD:-$root/build}
build_type=${BUILD_TYPE:-RelWithDebInfo}
jobs=${JOBS:-$(nproc)}
demo_scene=examples/arm.json

step() { echo; echo "--- windows: $* ---"; }

# --- packages, only those missing -------------------------------------------
missing=()
if ! dpkg -s g++-mingw-w64-x86-64-posix >/dev/null 2>&1 && ! dpkg -s g++-mingw-w64-x86-64 >/dev/null 2>&1; then
  missing+=(g++-mingw-w64-x86-64-posix)
fi
for p in wine wine64; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- cross build -------------------------------------------------------------
step "cross build in $win_build"
cmake -S "$root" -B "$win_build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="$build_type" -DTENDREL_BENCH=OFF >/dev/null
cmake --build "$win_build" -j"$jobs"

step "Tendrel.dll"
bash "$root/scripts/check_dll.sh" "$win_build/Tendrel.dll"

# --- wine: a throw-away prefix, one persistent server ----------------------
wine_tmp=$(mktemp -d -t tendrel-wine.XXXXXX)
export WINEPREFIX="$wine_tmp/prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: the tests need neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_tmp"
}
trap cleanup EXIT

step "wine prefix"
wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
wineserver -p

step "tests under wine"
# ctest runs every test (and the test discovery) through wine, the toolchain's
# emulator; wine's text-mode output ends lines with \r.
ctest --test-dir "$win_build" --output-on-failure -j"$jobs" --timeout 600 2>&1 | tr -d '\r'

# --- the demo, native and under wine -----------------------------------------
# Both must print the same transcript; only values of "rand" may differ (the
# C library's generator).
if [ ! -x "$native_build/tendrel" ]; then
  step "native tendrel in $native_build"
  cmake -S "$root" -B "$native_build" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
  cmake --build "$native_build" -j"$jobs" --target tendrel Tendrel
fi

if [ -f "$root/$demo_scene" ]; then
  demo_args=(run "$demo_scene")
else
  demo_args=(components)
fi
step "tendrel ${demo_args[*]}: native against wine"
out="$wine_tmp/transcripts"
mkdir -p "$out"
status=0
(cd "$root" && "$native_build/tendrel" "${demo_args[@]}") >"$out/native.out" 2>"$out/native.err" || status=$?
echo "exit $status" >>"$out/native.out"
status=0
(cd "$root" && wine "$win_build/tendrel.exe" "${demo_args[@]}") >"$out/wine.raw" 2>"$out/wine.rawerr" || status=$?
echo "exit $status" >>"$out/wine.raw"
tr -d '\r' <"$out/wine.raw" >"$out/wine.out"
tr -d '\r' <"$out/wine.rawerr" >"$out/wine.err"

same=true
for stream in out err; do
  if [ "$(wc -l <"$out/native.$stream")" != "$(wc -l <"$out/wine.$stream")" ]; then
    echo "std$stream: native has $(wc -l <"$out/native.$stream") lines, wine $(wc -l <"$out/wine.$stream")" >&2
    same=false
  fi
  if ! diff -u --label "native std$stream" --label "wine std$stream" \
      <(grep -v 'rand' "$out/native.$stream" || true) <(grep -v 'rand' "$out/wine.$stream" || true) >&2; then
    same=false
  fi
done
if [ "$same" != true ]; then
  echo "windows: the transcripts of tendrel ${demo_args[*]} differ" >&2
  exit 1
fi
echo "transcripts agree ($(wc -l <"$out/native.out") lines; lines naming rand not compared)"

wineserver -k
echo; echo "windows: all passed"

#!/usr/bin/env bash
# Windows stage: cross-builds Tendrel.dll, tendrel.exe and the tests with
# MinGW-w64, checks the DLL's exports and imports, compares the boundary's
# tables under the Microsoft and the g++ ABI, runs the Microsoft-ABI probe
# host against the DLL, runs the whole test suite under wine and runs the
# demo scenes (examples/*.json) through tendrel.exe under wine, comparing
# each transcript with the native one.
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

step() { echo; echo "--- windows: $* ---"; }
# Ends the stage when a check of the step before added to failed.
stop_if_failed() {
  if [ ${#failed[@]} -gt 0 ]; then
    echo "windows: ${1:-failed}: ${failed[*]}" >&2
    exit 1
  fi
}

# --- packages, only those missing -------------------------------------------
# clang, lld-link and llvm-dlltool build the Microsoft-ABI probe host;
# locales holds the sources of the locales that set wine's code page.
packages=(wine wine64 clang lld llvm locales)
# Either MinGW-w64 compiler will do.
if ! dpkg -s g++-mingw-w64-x86-64 >/dev/null 2>&1; then
  packages+=(g++-mingw-w64-x86-64-posix)
fi
bash "$root/scripts/install_missing.sh" "${packages[@]}"

# --- cross build -------------------------------------------------------------
step "cross build in $win_build"
cmake -S "$root" -B "$win_build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="$build_type" -DTENDREL_BENCH=OFF -DTENDREL_WERROR=ON >/dev/null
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
# The persistent server first (a second server cannot start while wineboot's
# runs), then the prefix. The server and wine's services outlive the commands
# that start them and keep their output open: started here, away from pipes.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null || { echo "wineserver -p failed" >&2; exit 1; }
wineboot -i >"$wine_tmp/wineboot.log" 2>&1 </dev/null || { cat "$wine_tmp/wineboot.log" >&2; echo "wineboot failed" >&2; exit 1; }

step "boundary tables: Microsoft ABI against g++"
bash "$root/simhost/msabi/vtable_check.sh"

step "Microsoft-ABI probe host against Tendrel.dll"
bash "$root/simhost/msabi/run.sh" "$win_build/Tendrel.dll" "$wine_tmp/msabi"

step "tests under wine"
# ctest runs every test (and the test discovery) through wine, the toolchain's
# emulator; wine's text-mode output ends lines with \r.
ctest --test-dir "$win_build" --output-on-failure -j"$jobs" --timeout 600 2>&1 | tr -d '\r'

# --- the demo scenes, native and under wine ---------------------------------
# Each transcript (standard output, standard error, exit status) must be the
# same on both. In a scene whose formulas use "rand", lines may differ in
# their numbers only: the generator is the C library's.
if [ ! -x "$native_build/tendrel" ]; then
  step "native tendrel in $native_build"
  cmake -S "$root" -B "$native_build" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
  cmake --build "$native_build" -j"$jobs" --target tendrel Tendrel
fi
out="$wine_tmp/transcripts"
mkdir -p "$out"

# compare_transcripts NAME TOLERANT: native.NAME.* against wine.NAME.*
compare_transcripts() {
  local name=$1 tolerant=$2 same=true stream
  for stream in out err; do
    local a="$out/native.$name.$stream" b="$out/wine.$name.$stream"
    if [ "$(wc -l <"$a")" != "$(wc -l <"$b")" ]; then
      echo "std$stream: native has $(wc -l <"$a") lines, wine $(wc -l <"$b")" >&2
      diff -u --label "native std$stream" --label "wine std$stream" "$a" "$b" >&2 || true
      same=false
      continue
    fi
    awk -v tolerant="$tolerant" -v stream="std$stream" '
      function mask(t) { gsub(/[-+]?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?|[-+]?(nan|inf)/, "#", t); return t }
      NR == FNR { native[FNR] = $0; next }
      native[FNR] != $0 {
        if (tolerant && mask(native[FNR]) == mask($0)) { ++rand_lines; next }
        printf "%s line %d:\n  native: %s\n  wine:   %s\n", stream, FNR, native[FNR], $0 > "/dev/stderr"
        bad = 1
      }
      END {
        if (rand_lines) printf "  %s: %d lines differ in values only (rand)\n", stream, rand_lines
        exit bad
      }' "$a" "$b" || same=false
  done
  [ "$same" = true ]
}

# run_both NAME ARGS...: tendrel ARGS natively and tendrel.exe ARGS under wine
run_both() {
  local name=$1 status
  shift
  status=0
  (cd "$root" && "$native_build/tendrel" "$@") >"$out/native.$name.out" 2>"$out/native.$name.err" </dev/null || status=$?
  echo "exit $status" >>"$out/native.$name.out"
  status=0
  (cd "$root" && wine "$win_build/tendrel.exe" "$@") >"$out/wine.$name.raw" 2>"$out/wine.$name.rawerr" </dev/null || status=$?
  tr -d '\r' <"$out/wine.$name.raw" >"$out/wine.$name.out"
  tr -d '\r' <"$out/wine.$name.rawerr" >"$out/wine.$name.err"
  echo "exit $status" >>"$out/wine.$name.out"
}

failed=()
shopt -s nullglob
scenes=("$root"/examples/*.json)
if [ ${#scenes[@]} -eq 0 ]; then
  step "tendrel components: native against wine (no demo scenes yet)"
  run_both components components
  compare_transcripts components 0 || failed+=(components)
fi
for scene in "${scenes[@]}"; do
  rel=examples/$(basename "$scene")
  name=$(basename "$scene" .json)
  step "tendrel run $rel: native against wine"
  tolerant=0
  grep -q 'rand' "$scene" && tolerant=1
  run_both "$name" run "$rel"
  if compare_transcripts "$name" "$tolerant"; then
    echo "  same transcript ($(($(wc -l <"$out/native.$name.out") - 1)) lines, $(tail -n1 "$out/native.$name.out"))"
  else
    failed+=("$rel")
  fi
done
stop_if_failed "transcripts differ from the native ones"

# The formula on the command line is the one typed, whatever the code page:
# "／" is 0x81 0x5E in code page 932, whose second byte is "^", so "2／3" is 8
# as in the plug-in. Under a Western code page the narrow argument vector
# cannot hold "／" at all, under a Japanese one it holds bytes that are not
# UTF-8: tendrel.exe reads the wide one. The locales are built here, for
# wine's code page follows the Unix locale.
step "tendrel eval under a Western and a Japanese code page"
locales="$wine_tmp/locales"
mkdir -p "$locales"
for locale in en_US ja_JP; do
  localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8" 2>/dev/null ||
    { echo "windows: localedef $locale.UTF-8 failed (Debian: locales)" >&2; exit 1; }
done
for locale in en_US.UTF-8 ja_JP.UTF-8; do
  got=$(cd "$root" && LOCPATH="$locales" LC_ALL="$locale" wine "$win_build/tendrel.exe" eval "2／3" 2>/dev/null </dev/null |
        tr -d '\r' || true)
  if [ "$got" != "= 8" ]; then
    echo "windows: tendrel.exe eval 2／3 under $locale printed \"$got\", expected \"= 8\"" >&2
    failed+=("eval under $locale")
  else
    echo "  $locale: 2／3 $got"
  fi
done
stop_if_failed

# File names as typed, whatever the code page: "腕" is not in the Western
# one, "ü" not in the Japanese one. The files tendrel.exe writes by such
# names hold what the native program writes; NUL is the device, not a file.
step "tendrel run with file names outside the code page"
names="$wine_tmp/names"
for locale in en_US.UTF-8 ja_JP.UTF-8; do
  rm -rf "$names"
  mkdir -p "$names/Müller"
  cp "$root/examples/arm.json" "$names/Müller/腕.json"
  (cd "$names" && "$native_build/tendrel" run Müller/腕.json --csv native.csv --save native.json >/dev/null 2>&1)
  status=0
  (cd "$names" && LOCPATH="$locales" LC_ALL="$locale" wine "$win_build/tendrel.exe" run 'Müller\腕.json' \
    --csv 'Müller\出力.csv' --save 保存.json --svg NUL >/dev/null 2>&1 </dev/null) || status=$?
  made=$(cd "$names" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  if [ "$status" != 0 ] || [ "$made" != "./Müller/出力.csv ./Müller/腕.json ./native.csv ./native.json ./保存.json " ] ||
     ! cmp -s "$names/native.csv" "$names/Müller/出力.csv" || ! cmp -s "$names/native.json" "$names/保存.json"; then
    echo "windows: under $locale tendrel.exe exited $status and made: $made" >&2
    failed+=("file names under $locale")
  else
    echo "  $locale: Müller\\腕.json read, Müller\\出力.csv and 保存.json as native, NUL a device"
  fi
done
stop_if_failed

# The package a user gets: the stripped plug-in and command line, the
# install note, the formula guide, the licence and the changes, the texts
# with CRLF.
step "package"
(cd "$win_build" && cpack -G ZIP >/dev/null)
package=$(ls "$win_build"/Tendrel-*-win64.zip)
contents=$(cmake -E tar tf "$package" | LC_ALL=C sort | tr '\n' ' ')
[ "$contents" = "CHANGELOG.md INSTALL.txt LICENSE Tendrel.dll formulas.md tendrel.exe " ] ||
  { echo "windows: $package holds: $contents" >&2; exit 1; }
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$package")
for text in CHANGELOG.md INSTALL.txt LICENSE formulas.md; do
  lf=$(grep -c $'[^\r]$' "$unpacked/$text" || true)
  [ "$lf" = 0 ] || { echo "windows: $text in the zip has $lf lines without CRLF" >&2; exit 1; }
done
rm -rf "$unpacked"
echo "  $(basename "$package"): $contents($(stat -c %s "$package") bytes)"

wineserver -k
echo; echo "windows: all passed"

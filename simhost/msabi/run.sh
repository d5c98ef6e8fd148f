#!/usr/bin/env bash
# Builds the Microsoft-ABI probe host (clang in Microsoft mode, lld-link, no
# SDK: import libraries from the .def files, wine's runtime DLLs) from the
# boundary headers in host/, and runs each of its cases against a built
# Tendrel.dll in its own wine process. Prints each case and
# "N passed, N failed"; exits non-zero when a case failed.
# Usage: simhost/msabi/run.sh path/to/Tendrel.dll [work directory]
# Expects WINEPREFIX to be a ready prefix, or makes a throw-away one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dll=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=${2:-$(mktemp -d -t tendrel-msabi.XXXXXX)}
mkdir -p "$work"

for d in msvcrt vcruntime140 kernel32; do
  llvm-dlltool -m i386:x86-64 -d "$here/$d.def" -l "$work/$d.lib"
done
cxx=(clang++ --target=x86_64-pc-windows-msvc -std=c++17 -fms-extensions -fms-compatibility -fexceptions
     -fcxx-exceptions -ffreestanding -O1 -fno-builtin -fno-stack-protector -Wall -I "$root")
objs=()
for src in runtime probe_host probe_faults probe_objects probe_sweep; do
  "${cxx[@]}" -c "$here/$src.cpp" -o "$work/$src.obj"
  objs+=("$work/$src.obj")
done
lld-link /nologo /nodefaultlib /entry:mainCRTStartup /subsystem:console /out:"$work/probe_host.exe" \
  "${objs[@]}" "$work/msvcrt.lib" "$work/vcruntime140.lib" "$work/kernel32.lib"
cp "$dll" "$work/Tendrel.dll"

export WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$work/prefix"
  wineboot -i >/dev/null 2>&1 </dev/null
fi
unset DISPLAY WAYLAND_DISPLAY

cd "$work"
passed=0 failed=0
for c in $(wine ./probe_host.exe list </dev/null 2>/dev/null | tr -d '\r'); do
  # 0: every check passed; 1: a check failed; anything else: the process
  # died (the low byte of the exception code: 99 for a C++ exception).
  status=0
  timeout 60 wine ./probe_host.exe "$c" </dev/null >"$c.log" 2>&1 || status=$?
  if [ "$status" = 0 ]; then
    passed=$((passed + 1)); echo "ok   $c"
  else
    failed=$((failed + 1)); echo "FAIL $c (exit $status)"
  fi
  tr -d '\r' <"$c.log" | sed 's/^/     /'
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]

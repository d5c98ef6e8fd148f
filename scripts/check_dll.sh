#!/usr/bin/env bash
# Checks a built Tendrel.dll: it exports exactly the six entry points, by
# their plain names, and imports only system DLLs (a host has nothing else
# next to a plug-in).
# Usage: scripts/check_dll.sh [path/to/Tendrel.dll]
set -euo pipefail
dll=${1:-build-win/Tendrel.dll}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
[ -f "$dll" ] || { echo "check_dll: no such file: $dll" >&2; exit 1; }

dump=$("$objdump" -p "$dll")
status=0

if ! grep -q '^Magic.*PE32+' <<<"$dump"; then
  echo "check_dll: $dll is not a 64-bit PE image" >&2
  status=1
fi

# Names of the export name table, one per line, sorted.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && NF == 0 {on = 0}
               on {print $NF}' <<<"$dump" | sort)
expected=$(printf '%s\n' create_interface get_id get_interface_version get_name has_interface is_resident)
if [ "$exports" != "$expected" ]; then
  echo "check_dll: $dll exports:" >&2
  sed 's/^/  /' <<<"${exports:-(none)}" >&2
  echo "check_dll: expected exactly:" >&2
  sed 's/^/  /' <<<"$expected" >&2
  status=1
fi

imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | sort -u)
allowed='^(kernel32|msvcrt|user32|advapi32|ntdll)\.dll$'
bad=$(grep -viE "$allowed" <<<"$imports" || true)
if [ -n "$bad" ]; then
  echo "check_dll: $dll imports non-system DLLs:" >&2
  sed 's/^/  /' <<<"$bad" >&2
  status=1
fi

if [ $status -eq 0 ]; then
  echo "check_dll: $dll exports exactly: $(tr '\n' ' ' <<<"$exports")"
  echo "check_dll: $dll imports only: $(tr '\n' ' ' <<<"$imports")"
fi
exit $status

#!/usr/bin/env bash
# The static check of the boundary: clang prints the table of every
# interface in host/ as a Microsoft compiler lays it out
# (x86_64-pc-windows-msvc) and as g++ does (Itanium ABI,
# x86_64-w64-windows-gnu); both must list the same operations in the same
# slots, table by table. A virtual destructor, an overload or an operation
# added on one side only shows here before anything runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d -t tendrel-vtables.XXXXXX)
trap 'rm -rf "$work"' EXIT
classes="unknown_interface plugin_interface attribute_interface counted messenger host shape part stream motion dialog time_settings updater"

# dump TARGET [flags]: the layouts, one line per slot:
#   class | table (its first operation) | slot | operation
dump() {
  local target=$1
  shift
  clang++ --target="$target" -std=c++17 -ffreestanding "$@" -I "$root" -c "$here/tables.cpp" -o /dev/null \
    -Xclang -fdump-vtable-layouts 2>/dev/null |
    awk '
      # Itanium: "Vtable for '\''C'\'' (n entries)."; a table begins at each offset_to_top.
      /^Vtable for / { split($0, q, "'\''"); cls = q[2]; table = ""; inside = 1; slot = 0; next }
      # Microsoft: "VFTable for '\''B'\'' [in '\''C'\''] (n entries)."
      /^VFTable for / { n = split($0, q, "'\''"); cls = q[n - 1]; table = ""; inside = 1; slot = 0; next }
      /^$/ { inside = 0; next }
      !inside { next }
      /offset_to_top/ { table = ""; slot = 0; next }
      / RTTI$/ || /vtable address/ || /vbase_offset/ || /vcall_offset/ { next }
      /^ *[0-9]+ \| / {
        line = $0
        sub(/^ *[0-9]+ \| /, "", line)
        sub(/ \[pure\]$/, "", line)
        kind = ""
        if (match(line, /\[[a-z ]*\]$/)) kind = " " substr(line, RSTART)
        # the qualified name before the argument list
        if (match(line, /[A-Za-z_:~][A-Za-z0-9_:~]*\(/)) name = substr(line, RSTART, RLENGTH - 1); else name = line
        if (table == "") table = name
        print cls " | " table " | " slot++ " | " name kind
      }' | sed 's/tendrel:://g' | sort -u | sort -t'|' -k1,1 -k2,2 -k3,3n
}

dump x86_64-pc-windows-msvc -fms-extensions -fms-compatibility >"$work/microsoft"
dump x86_64-w64-windows-gnu >"$work/itanium"

status=0
for c in $classes; do
  grep "^$c |" "$work/microsoft" >"$work/ms.$c" || true
  grep "^$c |" "$work/itanium" >"$work/gnu.$c" || true
  if [ ! -s "$work/ms.$c" ] || [ ! -s "$work/gnu.$c" ]; then
    echo "vtable_check: no table for $c" >&2
    status=1
  elif ! diff -u --label "$c (Microsoft)" --label "$c (g++ / Itanium)" "$work/ms.$c" "$work/gnu.$c" >&2; then
    status=1
  else
    echo "vtable_check: $c: $(wc -l <"$work/ms.$c") slots, the same under both ABIs"
  fi
done
exit $status

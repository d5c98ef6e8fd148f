#!/usr/bin/env bash
# Tendrel.dll cross-built with MinGW-w64 and the whole suite under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -f "$root/.ci/windows.sh" ]; then bash "$root/.ci/windows.sh"; else echo "no Windows stage yet"; fi

#!/usr/bin/env bash
# The workbench page of `tendrel view` in a real browser: Debian's headless
# Chromium, driven by playwright-core from npm (pinned by
# tests/browser/package-lock.json; it downloads no browser). Reuses the
# native stage's build/. Leaves build/workbench.png, the README's picture of
# the page, and build/view-update.json, the page's update times after a save.
#
#   TENDREL_BROWSER_BUILD  build directory (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TENDREL_BROWSER_BUILD:-$root/build}

# The headless shell alone: the same browser without the desktop's toolkit.
packages=(chromium-headless-shell)
command -v npm >/dev/null || packages+=(nodejs npm)
bash "$root/scripts/install_missing.sh" "${packages[@]}"
(cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tendrel Tendrel

cd "$root/tests/browser"
TENDREL="$build/tendrel" CHROMIUM=/usr/bin/chromium-headless-shell \
  TENDREL_SCREENSHOT="$build/workbench.png" TENDREL_UPDATE_TIMES="$build/view-update.json" \
  node --test --test-reporter=spec view.test.mjs

#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/setup.sh [native|bench|full]
#   full adds the Windows, fuzz and valgrind tools (with clang, lld and llvm
#   for the Microsoft-ABI probe host); bench adds valgrind and
#   python3 (the benchmark report).
set -euo pipefail
level=${1:-full}
packages=(cmake make g++ libgtest-dev googletest libbenchmark-dev nlohmann-json3-dev
          libfparser-dev libmuparser-dev)
# The command line's options; the plots' check (SVG to PNG); the rig's
# graph layout.
packages+=(libcli11-dev librsvg2-bin libgraphviz-dev)
# The workbench page's server (tendrel view).
packages+=(libcpp-httplib-dev)
if [ "$level" = bench ]; then
  packages+=(valgrind python3)
fi
if [ "$level" = full ]; then
  packages+=(clang-14 libclang-rt-14-dev clang lld llvm valgrind g++-mingw-w64-x86-64-posix wine wine64)
  # The Windows stage's code pages (it would otherwise install it itself, in
  # a second apt call).
  packages+=(locales)
fi
bash "$(dirname "$0")/install_missing.sh" "${packages[@]}"

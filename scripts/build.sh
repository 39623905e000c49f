#!/usr/bin/env bash
# Configures ./build (Release with debug info) and builds everything, or only the targets named
# as arguments (scripts/build.sh orvex-virtual prompter builds the two programs and what they
# need).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi

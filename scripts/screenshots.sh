#!/usr/bin/env bash
# Screenshots of orvex-virtual for review (not part of CI), written to build/screenshots/:
# under Xvfb with trayer, the desktop at start-up (the tray icon, no window) and the window with
# no stick, with a stick offered for creation, with the device running and stopped; grabbed in
# process, the new-device wizard's three pages in Italian and in English.
# Usage: scripts/screenshots.sh   (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(pwd)/build"
for f in simulator/orvex-virtual simulator/orvex_simulator_wizard_shots tests/simulator/simulator_make_device; do
  [ -x "$build/$f" ] || { echo "build/$f is missing: run scripts/build.sh first" >&2; exit 1; }
done
mkdir -p "$build/screenshots"
QT_QPA_PLATFORM=offscreen "$build/simulator/orvex_simulator_wizard_shots" "$build/screenshots" 2>/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 tests/simulator/screenshots.py "$build"
ls -l "$build/screenshots"

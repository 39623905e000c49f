#!/usr/bin/env bash
# Screenshots of orvex-virtual for review (not part of CI), written to build/screenshots/:
# under Xvfb with openbox and trayer, the desktop at start-up (the tray icon, no window), the
# window with no stick, with a stick offered for creation, with the device running and stopped,
# the tray menu and the quit question, a stick whose device data cannot be read with the
# wizard's overwrite warning, its creation failure box and failure page; grabbed in process,
# the new-device wizard's pages in Italian and in English. The program's fixed ports are kept
# in a network namespace of their own where the user may make one.
# Usage: scripts/screenshots.sh   (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(pwd)/build"
for f in simulator/orvex-virtual simulator/orvex_simulator_wizard_shots tests/simulator/simulator_make_device; do
  [ -x "$build/$f" ] || { echo "build/$f is missing: run scripts/build.sh first" >&2; exit 1; }
done
mkdir -p "$build/screenshots"
QT_QPA_PLATFORM=offscreen "$build/simulator/orvex_simulator_wizard_shots" "$build/screenshots" 2>/dev/null
tests/simulator/own_network.sh xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 tests/simulator/screenshots.py "$build"
ls -l "$build/screenshots"

#!/usr/bin/env bash
# Installs the dependencies, builds the two programs and starts orvex-virtual.
# Arguments go to the program: its one optional argument is the language ("it" for Italian).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
echo "Building orvex-virtual and the prompter only: no tests, benchmarks, fuzzers or review tools (scripts/build.sh builds everything)."
scripts/build.sh orvex-virtual prompter || exit 1

program=build/simulator/orvex-virtual
logs="${XDG_DATA_HOME:-$HOME/.local/share}/orvex-virtual/logs"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): orvex-virtual runs offscreen, with no window and no tray icon."
  echo "A device on a stick answers on http://127.0.0.1:58080 once found."
  echo "Its log: $logs/ (one file per run, named by its start time; the newest is this run's)."
  echo "It ends with Ctrl+C (or SIGTERM): the device is stopped first; a second Ctrl+C ends it at once."
else
  echo "orvex-virtual shows itself as the tray icon \"Talvo\" (a click opens its window); on a desktop without a tray its window opens instead."
  echo "Its log: $logs/ (one file per run, named by its start time; the newest is this run's)."
  echo "It ends through the tray icon's menu, \"Quit\", or, without a tray, by closing its window; Ctrl+C here does the same."
fi

"$program" "$@"
status=$?
if [ "$status" -eq 1 ]; then
  echo "Another orvex-virtual is already running for this user; this start ended." >&2
fi
exit "$status"

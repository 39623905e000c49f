#!/usr/bin/env bash
# Smoke test of the screenshot script: every picture of the review list is written and none is a
# single colour. Usage: screenshots_smoke.sh <build dir>
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$(dirname "$0")/screenshots.sh" "$out" "$build" > /dev/null
expected="connecting connection_lost connected lyrics_playing fullscreen lyrics_piano_left scores scores_fullscreen
panel_oxs panel_tk pin_veil pin_dialog levels_drawer settings_drawer color_dialog keyboard_help remote_unavailable
song_change_before song_change right_to_left resized_window resized_window_small score_error
connecting_it connection_lost_it connected_it lyrics_playing_it settings_drawer_it color_dialog_it lyrics_playing_1920"
status=0
for name in $expected; do
  file="$out/$name.png"
  if [ ! -s "$file" ]; then
    echo "missing: $name.png" >&2; status=1; continue
  fi
  colours="$(identify -format '%k' "$file")"
  if [ "$colours" -le 1 ]; then
    echo "one colour only: $name.png" >&2; status=1
  fi
done
exit $status

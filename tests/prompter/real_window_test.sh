#!/usr/bin/env bash
# The prompter in a real X window under Xvfb, driven by xdotool against the fake device: keys
# reach the device as the panel's events, a held arrow turns the encoder while it is held (the
# server's automatic repeats are ignored), and nothing follows the key's release.
# Usage: real_window_test.sh <prompter> <fake-device>
set -euo pipefail
PROMPTER="$1"
FAKE_DEVICE="$2"
. "$(dirname "$0")/xvfb_session.sh"
trap session_end EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb 1600x900
port="$(free_port)"
log="$SESSION_TMP/device.jsonl"
start_fake "$log" --ws "127.0.0.1:$port" --serial OX0001 --no-panel --sync-every 0
home="$(fresh_home)"
start_prompter "$home" --ip 127.0.0.1 --port "$port" --serial OX0001
wait_log "$log" 'sum(1 for x in e if x.get("event") == "recv_text" and x["text"] == "request-sync") >= 1' 20 \
  || fail "the link did not open"
# The panel's button layer is up once it has drawn its first frame (it says so), and 10 ms later.
wait_prompter "background rendered" || fail "the panel did not draw"
sleep 0.1
xdotool windowfocus --sync "$WID" 2>/dev/null || true

xdotool key space
wait_log "$log" 'any(x.get("event") == "recv_text" and "\"id\":\"play\"" in x["text"] for x in e)' \
  || fail "Space did not reach the device as play"
xdotool key F5
wait_log "$log" 'any(x.get("event") == "recv_text" and "\"id\":\"library\"" in x["text"] for x in e)' \
  || fail "F5 did not reach the device as library"

cw_total() {
  sent_texts "$log" | python3 -c '
import json, sys
print(sum(int(json.loads(l)["value"]) for l in sys.stdin if l.startswith("{") and json.loads(l).get("id") == "cw"))'
}
# Holding the key repeats the step; releasing it stops the steps. How many steps a hold gives
# depends on how fast this machine runs the program, so only "more than one" is asked.
xdotool keydown Right
wait_steps() {
  for _ in $(seq 1 100); do
    [ "$(cw_total)" -ge 2 ] && return 0
    sleep 0.05
  done
  return 1
}
held=0
wait_steps || held=1
xdotool keyup Right
[ "$held" -eq 0 ] || fail "holding the key gave $(cw_total) clockwise steps, not a repeat"
# Released: the count settles (the release may reach the program late on a loaded machine),
# then stays where it settled.
total="$(cw_total)"
for _ in $(seq 1 50); do
  sleep 0.2
  now="$(cw_total)"
  [ "$now" = "$total" ] && break
  total="$now"
done
sleep 0.6
after="$(cw_total)"
[ "$after" = "$total" ] || fail "steps went on after the key was released ($total, then $after)"
echo "real window: play, library and $total clockwise steps"

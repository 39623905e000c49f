#!/usr/bin/env bash
# The player's control while WebSocket clients subscribe heavily: the virtual device harness
# with a 60 s track in a project; 10 clients each send 100 "start"s of a 3000-alias document
# and 16 of the heaviest accepted ones; the project plays, and `pause` is timed 20 times
# (subscriptions.py). Goal: `pause` answers within 100 ms.
# Usage: bench/server/subscriptions.sh <build dir> [clients]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
build="$(cd "${1:?usage: subscriptions.sh <build dir> [clients]}" && pwd)"
clients="${2:-10}"
harness="$(built_program "$build" orvex-virtual-harness)"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${KEEP_WORK:-}" ] && trap - EXIT
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::",0)); print(s.getsockname()[1])'; }

port=$(free_port)
ws=$(free_port)
mkdir "$work/vol"
QT_QPA_PLATFORM=offscreen "$harness" --root "$work/vol" --create "Orvex:32:Bench" --http-port "$port" \
  --ws-port "$ws" --log "$work/log.txt" --free-mb 100000 > "$work/harness.out" 2>/dev/null &
pid=$!
for _ in $(seq 1 300); do grep -q '"Running"' "$work/harness.out" 2>/dev/null && break; sleep 0.1; done
grep -q '"Running"' "$work/harness.out" || { echo "the harness did not start" >&2; exit 1; }

H="http://127.0.0.1:$port"
project=$(curl -s -H 'Content-Type: application/json' \
  -d '{"query":"mutation { addProject(name: \"Bench\", folder_id: \"MA==\") { id } }"}' "$H/" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["addProject"]["id"])')
python3 - "$work/track.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    frame = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 48000))) for i in range(48000))
    for _ in range(60):
        w.writeframes(frame)
PY
out=$(curl -s -F "track_file=@$work/track.wav" -F "project_id=$project" "$H/upload")
case "$out" in *'"success"'*) ;; *) echo "track upload failed: $out" >&2; exit 1 ;; esac

# Debian's interpreter: its websockets package.
/usr/bin/python3 "$here/subscriptions.py" "$port" "$ws" "$project" "$clients" > "$work/result.json"
python3 - "$work/result.json" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))
p = [v for v in r["pauses"] if v is not None]
failed = len(r["pauses"]) - len(p)
worst = max(p) if p and not failed else float("inf")
print("starts answered: %d of %d | data messages: %d" % (r["answered"], r["expected"], r["data"]))
print("pause: median %s ms, worst %s ms, %d not answered (goal: within 100 ms: %s)" % (
    statistics.median(p) if p else "-", max(p) if p else "-", failed, "met" if worst <= 100 else "NOT met"))
PY

#!/usr/bin/env bash
# Idle and slow connections against new clients: the virtual device harness on its own
# database; 1000 connections that send nothing and 15 that send one header line every 3 s
# stay open while a new client's GET /hi, query and mutation are timed, three runs (a fresh
# harness each). Goal: the query and the mutation each answer within 1 s.
# Usage: bench/server/connections.sh <build dir> [idle] [slow]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
build="$(cd "${1:?usage: connections.sh <build dir> [idle] [slow]}" && pwd)"
idle="${2:-1000}"
slow="${3:-15}"
harness="$(built_program "$build" orvex-virtual-harness)"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::",0)); print(s.getsockname()[1])'; }
# The harness, too, needs a descriptor per connection.
ulimit -n "$(( $(ulimit -Hn) < 8192 ? $(ulimit -Hn) : 8192 ))"

for run in 1 2 3; do
  port=$(free_port)
  rm -rf "$work/vol"; mkdir "$work/vol"
  : > "$work/harness.out"
  QT_QPA_PLATFORM=offscreen "$harness" --root "$work/vol" --create "Orvex:32:Bench" --http-port "$port" \
    --ws-port "$(free_port)" --log "$work/log.txt" > "$work/harness.out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 300); do grep -q '"Running"' "$work/harness.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '"Running"' "$work/harness.out" || { echo "the harness did not start" >&2; exit 1; }
  python3 "$here/connections.py" "$port" "$idle" "$slow" 300 > "$work/run$run.json"
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  python3 - "$work/run$run.json" "$run" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
f = lambda v: "no answer" if v is None else "%.1f ms" % v
print("run %s: GET /hi %s | query %s | mutation %s | idle still open %d, slow still open %d" % (
    sys.argv[2], f(r["hi_ms"]), f(r["query_ms"]), f(r["mutation_ms"]), r["idle_open"], r["slow_open"]))
PY
done
python3 - "$work"/run*.json <<'PY'
import json, sys
runs = [json.load(open(p)) for p in sys.argv[1:]]
worst = lambda k: max((r[k] if r[k] is not None else float("inf")) for r in runs)
q, m = worst("query_ms"), worst("mutation_ms")
ok = q <= 1000 and m <= 1000
print("worst of %d runs: query %s ms, mutation %s ms (goal: each within 1000 ms: %s)" % (
    len(runs), q, m, "met" if ok else "NOT met"))
PY

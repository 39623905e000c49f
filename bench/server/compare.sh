#!/usr/bin/env bash
# Side by side, in one run:
#  1. GraphQL over HTTP: the virtual device (harness, device service on its own database) vs
#     graphql-js 16 in production mode (NODE_ENV=production) on node's http, serving the same
#     schema subset with the same 100 media rows exported from that database; both servers on
#     the same cores (SERVER_CPUS, default 0-3), wrk on others (LOAD_CPUS, default 4-7); the
#     answers checked byte-identical. Per document: wrk with 16 connections, BENCH_SECONDS (10)
#     per run, three runs alternating the sides, medians of req/s and p99; then one run each
#     with 256 connections: p99.
#  2. the player-state fan-out to 200 WebSocket subscribers (no peer: figures and target).
# The peer's packages come from bench/server/install-peer.sh <build dir> (once per build
# folder); this script installs nothing and writes nothing into the source tree.
# Usage: bench/server/compare.sh <build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
build=$(cd "${1:?usage: compare.sh <build dir>}" && pwd)
harness="$(built_program "$build" orvex-virtual-harness)"
fanout="$build/bench/server/server_fanout_bench"
peerdir="$build/bench/server/peer"
seconds=${BENCH_SECONDS:-10}
server_cpus=${SERVER_CPUS:-0-3}
load_cpus=${LOAD_CPUS:-4-7}
[ -d "$peerdir/node_modules/graphql" ] ||
  { echo "the peer is not installed: run bench/server/install-peer.sh $build" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::",0)); print(s.getsockname()[1])'; }
ours=$(free_port); ws=$(free_port); peer=$(free_port)
mkdir "$work/vol"
QT_QPA_PLATFORM=offscreen taskset -c "$server_cpus" "$harness" --root "$work/vol" --create "Orvex:32:Bench" \
  --http-port "$ours" --ws-port "$ws" --log "$work/log.txt" > "$work/harness.out" 2>/dev/null &
for _ in $(seq 1 200); do grep -q Running "$work/harness.out" 2>/dev/null && break; sleep 0.1; done

# The data: 100 media rows in the device's database, exported once for the peer.
db="$work/vol/orvex-data/conf/orvexdb"
{
  echo "BEGIN;"
  for i in $(seq 1 100); do
    echo "INSERT INTO media (id, type, name, length, extension) VALUES ($i, $((i % 2 + 1)), 'Media $i', $((i * 7 % 300)), 'mp4');"
  done
  echo "COMMIT;"
} | sqlite3 "$db"
sqlite3 -json "$db" "SELECT id, name, type AS format, length AS length_sec FROM media ORDER BY id" > "$work/rows.json"
(cd "$peerdir" && NODE_ENV=production exec taskset -c "$server_cpus" node peer.js "$peer" "$work/rows.json" > "$work/peer.out") &
for _ in $(seq 1 100); do grep -q listening "$work/peer.out" 2>/dev/null && break; sleep 0.1; done

small='{"query":"query Q($id: ID!) { media(id: $id) { id name format length_sec } }","variables":{"id":"NDI="}}'
list='{"query":"{ mediaList { id name format length_sec } }"}'
post() { curl -s -X POST -H 'Content-Type: application/json' --data "$2" "http://127.0.0.1:$1/"; }
for doc in "$small" "$list"; do
  a=$(post "$ours" "$doc"); b=$(post "$peer" "$doc")
  if [ "$a" != "$b" ]; then
    echo "answers differ for $doc"; echo "ours: ${a:0:300}"; echo "peer: ${b:0:300}"; exit 1
  fi
done
echo "answers byte-identical for both documents"

# One wrk run: req/s and p99 in ms on one line.
load() {
  local port=$1 body=$2 connections=$3
  BODY="$body" taskset -c "$load_cpus" wrk -t4 -c"$connections" -d"${seconds}s" --timeout 30s --latency \
    -s "$here/post.lua" "http://127.0.0.1:$port/" | /usr/bin/python3 -c '
import re, sys
text = sys.stdin.read()
scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}
p99 = re.search(r"^\s*99%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)
rps = re.search(r"^Requests/sec:\s+([\d.]+)", text, re.M)
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
count = (int(bad.group(1)) if bad else 0) + (sum(int(g) for g in errors.groups()) if errors else 0)
print("%s %.2f %d" % (rps.group(1), float(p99.group(1)) * scale[p99.group(2)], count))'
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for name in small list; do
  doc=$small; [ "$name" = list ] && doc=$list
  : > "$work/$name.ours"; : > "$work/$name.peer"
  for run in 1 2 3; do
    load "$ours" "$doc" 16 >> "$work/$name.ours"
    load "$peer" "$doc" 16 >> "$work/$name.peer"
  done
  our_rps=$(awk '{print $1}' "$work/$name.ours" | median); our_p99=$(awk '{print $2}' "$work/$name.ours" | median)
  peer_rps=$(awk '{print $1}' "$work/$name.peer" | median); peer_p99=$(awk '{print $2}' "$work/$name.peer" | median)
  errors=$(cat "$work/$name.ours" "$work/$name.peer" | awk '{s += $3} END {print s + 0}')
  ratio=$(awk -v a="$our_rps" -v b="$peer_rps" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
  echo "$name document, 16 connections: ours $our_rps req/s p99 ${our_p99} ms | graphql-js $peer_rps req/s p99 ${peer_p99} ms | ratio ${ratio}x (errors $errors)"
  read -r _ our_p99_256 our_errors_256 < <(load "$ours" "$doc" 256)
  read -r _ peer_p99_256 peer_errors_256 < <(load "$peer" "$doc" 256)
  echo "$name document, 256 connections: p99 ours ${our_p99_256} ms | graphql-js ${peer_p99_256} ms (errors $((our_errors_256 + peer_errors_256)))"
done

echo "== player-state fan-out"
[ -n "${BENCH_SKIP_FANOUT:-}" ] || "$fanout" 2>/dev/null

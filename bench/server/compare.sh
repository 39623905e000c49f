#!/usr/bin/env bash
# Side by side, in one run:
#  1. GraphQL over HTTP: the virtual device (harness, device service on its own database)
#     vs graphql-js 16 on node's http serving the same schema subset with the same 100 media
#     rows exported from that database; autocannon with 16 connections, 10 s per run, three
#     runs each alternating, medians of req/s and p99;
#  2. the player-state fan-out to 200 WebSocket subscribers (no peer: figures and target).
# Usage: bench/server/compare.sh <build dir>
set -euo pipefail
build=$(cd "${1:?usage: compare.sh <build dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
harness="$build/tests/simulator/orvex-virtual-harness"
fanout="$build/bench/server/server_fanout_bench"
seconds=${BENCH_SECONDS:-10}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

cp "$here/package.json" "$here/package-lock.json" "$here/peer.js" "$here/load.js" "$work/"
(cd "$work" && npm ci --no-audit --no-fund >/dev/null 2>&1)

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::",0)); print(s.getsockname()[1])'; }
ours=$(free_port); ws=$(free_port); peer=$(free_port)
mkdir "$work/vol"
"$harness" --root "$work/vol" --create "Orvex:32:Bench" --http-port "$ours" --ws-port "$ws" \
  --log "$work/log.txt" > "$work/harness.out" &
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
(cd "$work" && exec node peer.js "$peer" rows.json > "$work/peer.out") &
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

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for name in small list; do
  doc=$small; [ "$name" = list ] && doc=$list
  : > "$work/$name.ours"; : > "$work/$name.peer"
  for run in 1 2 3; do
    (cd "$work" && node load.js "http://127.0.0.1:$ours/" "$doc" "$seconds") >> "$work/$name.ours"
    (cd "$work" && node load.js "http://127.0.0.1:$peer/" "$doc" "$seconds") >> "$work/$name.peer"
  done
  field() { /usr/bin/python3 -c 'import json,sys; print("\n".join(str(json.loads(l)[sys.argv[1]]) for l in sys.stdin if l.strip()))' "$1"; }
  our_rps=$(field rps < "$work/$name.ours" | median); our_p99=$(field p99 < "$work/$name.ours" | median)
  peer_rps=$(field rps < "$work/$name.peer" | median); peer_p99=$(field p99 < "$work/$name.peer" | median)
  errors=$(cat "$work/$name.ours" "$work/$name.peer" | /usr/bin/python3 -c 'import json,sys; print(sum(json.loads(l)["errors"] + json.loads(l)["non2xx"] for l in sys.stdin if l.strip()))')
  ratio=$(awk -v a="$our_rps" -v b="$peer_rps" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
  echo "$name document: ours $our_rps req/s p99 ${our_p99} ms | graphql-js $peer_rps req/s p99 ${peer_p99} ms | ratio ${ratio}x (errors $errors)"
done

echo "== player-state fan-out"
[ -n "${BENCH_SKIP_FANOUT:-}" ] || "$fanout" 2>/dev/null

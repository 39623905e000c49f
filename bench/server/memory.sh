#!/usr/bin/env bash
# The server's resident memory under varied GraphQL requests, with one ten-megabyte folder name
# stored in the library (written with sqlite3, as no mutation would take it): the virtual
# device harness on its own database, RSS before, 100,000 varied requests (varied.js: 16
# keep-alive connections, documents, aliases and variables in turn; one request in 100 reads
# every folder, one answer in 1000 carries the big name), RSS after.
# Target: the RSS after stays within 50 MB of the RSS before.
# Usage: bench/server/memory.sh <build dir> [requests]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
build="$(cd "${1:?usage: memory.sh <build dir> [requests]}" && pwd)"
requests="${2:-100000}"
harness="$(built_program "$build" orvex-virtual-harness)"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::",0)); print(s.getsockname()[1])'; }
rss_mb() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }
hwm_mb() { awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }

port=$(free_port)
mkdir "$work/vol"
QT_QPA_PLATFORM=offscreen "$harness" --root "$work/vol" --create "Orvex:32:Bench" --http-port "$port" \
  --ws-port "$(free_port)" --log "$work/log.txt" > "$work/harness.out" 2>/dev/null &
pid=$!
for _ in $(seq 1 300); do grep -q '"Running"' "$work/harness.out" 2>/dev/null && break; sleep 0.1; done
grep -q '"Running"' "$work/harness.out" || { echo "the harness did not start" >&2; exit 1; }

db="$work/vol/orvex-data/conf/orvexdb"
{
  echo "BEGIN;"
  echo "INSERT INTO folders (name, color) VALUES (printf('%.*c', 10485760, 'x'), '#e9702e');"
  for i in $(seq 1 50); do
    echo "INSERT INTO media (type, name, length, extension) VALUES ($((i % 2 + 1)), 'Media $i', $((i * 7 % 300)), 'mp4');"
  done
  echo "COMMIT;"
} | sqlite3 "$db"
curl -s -o /dev/null -H 'Content-Type: application/json' \
  -d '{"query":"mutation { addProject(name: \"Bench\", folder_id: \"MA==\") { id } }"}' "http://127.0.0.1:$port/"

before=$(rss_mb)
node "$here/varied.js" "http://127.0.0.1:$port/" "$requests" 16 > "$work/load.json"
after=$(rss_mb)
peak=$(hwm_mb)
load=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("%d answered in %.1f s (%d non-2xx, %d errors)" % (r["answered"], r["seconds"], r["non2xx"], r["errors"]))' "$work/load.json")
growth=$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.1f", a - b }')
verdict=$(awk -v g="$growth" 'BEGIN { print (g <= 50 ? "within" : "OVER") }')
echo "requests: $load"
echo "RSS before: ${before} MB | after: ${after} MB | peak: ${peak} MB | growth: ${growth} MB (target <= 50 MB: $verdict)"

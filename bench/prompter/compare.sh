#!/usr/bin/env bash
# Runs both prompter comparisons and prints our figures, the peer's and the ratios:
#  1. frame dispatch of a ~200 KB "play-song" against the floor of two JSON decodes (one Google
#     Benchmark run, interleaved repetitions, medians);
#  2. a 50 MB score from the fake device's HTTP service: our download against curl -s -o, three
#     runs each, medians; plus the peak memory growth of our download.
# Usage: bench/prompter/compare.sh <build dir>
set -euo pipefail
build="${1:?build directory}"
find_bin() { find "$build" -type f -name "$1" -perm -u+x | head -1; }
dispatch="$(find_bin bench_frame_dispatch)"
download="$(find_bin bench_score_download)"
fake="$(find_bin fake-device)"
for b in "$dispatch" "$download" "$fake"; do [ -n "$b" ] || { echo "build the prompter benchmarks and fake-device in $build" >&2; exit 1; }; done

tmp="$(mktemp -d)"
fake_pid=""
cleanup() { [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

echo "== frame dispatch"
"$dispatch" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$tmp/dispatch.json" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$tmp/dispatch.json" <<'PY'
import json, sys
b = {x["run_name"]: x["real_time"] for x in json.load(open(sys.argv[1]))["benchmarks"] if x.get("aggregate_name") == "median"}
ours, floor = b["BM_Dispatch"], b["BM_FloorTwoDecodes"]
print("ours (dispatch into the live song, median): %.0f us" % ours)
print("floor (two JSON decodes, median): %.0f us" % floor)
print("ratio: %.2fx (target at most 1.5x)" % (ours / floor))
PY

echo "== score download (50 MB)"
mkdir -p "$tmp/served/scores"
head -c $((50 * 1024 * 1024)) /dev/urandom > "$tmp/served/scores/big.pdf"
read -r ws http < <(python3 -c 'import socket
s=[socket.socket() for _ in range(2)]
[x.bind(("127.0.0.1",0)) for x in s]
print(*[x.getsockname()[1] for x in s])')
QT_QPA_PLATFORM=offscreen "$fake" --ws "127.0.0.1:$ws" --http "127.0.0.1:$http" --serve "$tmp/served" --no-panel >/dev/null 2>&1 &
fake_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$http/scores/none" && break; sleep 0.1; done

for i in 1 2 3; do
  "$download" ":$http/scores/big.pdf" 127.0.0.1 >> "$tmp/ours.jsonl"
  start=$(date +%s.%N)
  curl -s -o "$tmp/curl.pdf" "http://127.0.0.1:$http/scores/big.pdf"
  end=$(date +%s.%N)
  cmp -s "$tmp/curl.pdf" "$tmp/served/scores/big.pdf" || { echo "curl got other bytes" >&2; exit 1; }
  echo "$start $end" >> "$tmp/curl.txt"
done
python3 - "$tmp/ours.jsonl" "$tmp/curl.txt" <<'PY'
import json, statistics, sys
size = 50 * 1024 * 1024
ours = [json.loads(l) for l in open(sys.argv[1])]
assert all(o["bytes"] == size for o in ours), "our download is incomplete"
ours_s = statistics.median(o["seconds"] for o in ours)
curl_s = statistics.median(float(b) - float(a) for a, b in (l.split() for l in open(sys.argv[2])))
rss = max(o["rss_growth_kb"] for o in ours) / 1024
print("ours (median of 3): %.0f MB/s" % (size / ours_s / 1e6))
print("curl (median of 3): %.0f MB/s" % (size / curl_s / 1e6))
print("ratio: %.2fx (target at least 0.7x)" % (curl_s / ours_s))
print("peak memory growth during our download: %.1f MB (target at most 16 MB)" % rss)
PY

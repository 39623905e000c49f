#!/usr/bin/env bash
# Runs the prompter comparisons and prints our figures, the peer's and the ratios:
#  1. frame dispatch of a ~200 KB "play-song" against the floor of two JSON decodes (one Google
#     Benchmark run, interleaved repetitions, medians);
#  2. a 50 MB score from the fake device's HTTP service: our download against curl -s -o, five
#     turns each, medians, timed two ways, the same way on both sides: the download alone, from
#     its request to its file on disk, timed inside each process (ours by its own clock, curl by
#     its time_total), which the target is about; and a whole process per download, timed from
#     outside (process start and exit included: ours starts Qt); plus the peak memory growth of
#     our download;
#  3. the views against their physical floor (bench_views): lyrics page and chord strip frames,
#     sync to repaint, score page turns; the machine's load is printed with them.
# Usage: bench/prompter/compare.sh <build dir>
# It installs nothing and writes only into a temporary folder; it talks to 127.0.0.1 only.
set -euo pipefail
build="${1:?build directory}"
find_bin() { find "$build" -type f -name "$1" -perm -u+x | head -1; }
dispatch="$(find_bin bench_frame_dispatch)"
download="$(find_bin bench_score_download)"
fake="$(find_bin fake-device)"
views="$(find_bin bench_views)"
for b in "$dispatch" "$download" "$fake" "$views"; do [ -n "$b" ] || { echo "build the prompter benchmarks and fake-device in $build" >&2; exit 1; }; done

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
ready=""
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$http/scores/none" && { ready=1; break; }; sleep 0.1; done
[ -n "$ready" ] || { echo "the fake device's HTTP service did not start" >&2; exit 1; }

# Both sides the same way: one process started per download, timed from here with the same
# clock (process start and exit included), taking turns, on the same file and cores.
for i in 1 2 3 4 5; do
  start=$(date +%s.%N)
  "$download" ":$http/scores/big.pdf" 127.0.0.1 >> "$tmp/ours.jsonl"
  end=$(date +%s.%N)
  echo "$start $end" >> "$tmp/ours.txt"
  start=$(date +%s.%N)
  curl -s -o "$tmp/curl.pdf" -w '%{time_total}\n' "http://127.0.0.1:$http/scores/big.pdf" >> "$tmp/curl-inside.txt"
  end=$(date +%s.%N)
  cmp -s "$tmp/curl.pdf" "$tmp/served/scores/big.pdf" || { echo "curl got other bytes" >&2; exit 1; }
  rm -f "$tmp/curl.pdf"
  echo "$start $end" >> "$tmp/curl.txt"
done
python3 - "$tmp/ours.jsonl" "$tmp/ours.txt" "$tmp/curl.txt" "$tmp/curl-inside.txt" <<'PY'
import json, statistics, sys
size = 50 * 1024 * 1024
ours = [json.loads(l) for l in open(sys.argv[1])]
assert all(o["bytes"] == size for o in ours), "our download is incomplete"
def median_s(path):
    return statistics.median(float(b) - float(a) for a, b in (l.split() for l in open(path)))
ours_in = statistics.median(o["seconds"] for o in ours)
curl_in = statistics.median(float(l) for l in open(sys.argv[4]))
ours_s, curl_s = median_s(sys.argv[2]), median_s(sys.argv[3])
rss = max(o["rss_growth_kb"] for o in ours) / 1024
print("the download alone, timed inside each process (median of 5):")
print("  ours: %.0f MB/s (%.0f ms) | curl: %.0f MB/s (%.0f ms) | ratio %.2fx (target at least 0.7x)"
      % (size / ours_in / 1e6, ours_in * 1e3, size / curl_in / 1e6, curl_in * 1e3, curl_in / ours_in))
print("a whole process per download, timed from outside (median of 5):")
print("  ours: %.0f MB/s (%.0f ms) | curl: %.0f MB/s (%.0f ms) | ratio %.2fx"
      % (size / ours_s / 1e6, ours_s * 1e3, size / curl_s / 1e6, curl_s * 1e3, curl_s / ours_s))
print("peak memory growth during our download: %.1f MB (target at most 16 MB)" % rss)
PY

echo "== views (machine load: $(cut -d' ' -f1-3 /proc/loadavg))"
# Only the bundled fonts, as the program uses them.
fonts_conf="$(find "$build" -name no-system-fonts.conf | head -1)"
for mode in lyrics strip sync pages; do
  FONTCONFIG_FILE="$fonts_conf" QT_QPA_PLATFORM=offscreen "$views" "$mode" > "$tmp/views_$mode.json" 2>/dev/null
done
python3 - "$tmp" <<'PY'
import json, sys
d = sys.argv[1]
r = {m: json.load(open("%s/views_%s.json" % (d, m))) for m in ("lyrics", "strip", "sync", "pages")}
def row(name, ours, floor):
    print("%-34s ours p50 %6.2f p99 %6.2f max %6.2f | floor p50 %6.2f p99 %6.2f max %6.2f | ratio p50 %.2fx p99 %.2fx" % (
        name, ours["p50"], ours["p99"], ours["max"], floor["p50"], floor["p99"], floor["max"],
        ours["p50"] / floor["p50"], ours["p99"] / floor["p99"]))
l = r["lyrics"]
row("lyrics page frame (ms)", l["ours"], l["floor"])
print("  targets: p99 < 4 ms; p50 <= 1.3x floor; p99 <= 1.5x floor (%d rows on screen)" % l["rows_on_screen"])
row("chord strip frame (ms)", r["strip"]["ours"], r["strip"]["floor"])
print("  target: p50 <= 1.3x floor")
s = r["sync"]
row("sync to next paint (ms)", s["ours_next_paint"], s["floor_next_paint"])
print("  target: p99 <= floor p99 + 5 ms (%.2f <= %.2f)" % (s["ours_next_paint"]["p99"], s["floor_next_paint"]["p99"] + 5))
a = s["ours_row_at_rest"]
print("%-34s p50 %6.2f p99 %6.2f max %6.2f over %d of %d plays (target p99 <= 30 ms)" % (
    "sync to the row at rest (ms)", a["p50"], a["p99"], a["max"], a["n"], s["plays"]))
p = r["pages"]
row("page turn, vector pages (ms)", p["vector_pages"]["ours"], p["vector_pages"]["floor"])
row("page turn, picture pages (ms)", p["picture_pages"]["ours"], p["picture_pages"]["floor"])
print("  target: p99 <= 1.2x floor; the %d ms poll comes on top by design" % p["poll_interval_ms"])
PY

#!/usr/bin/env bash
# Extracts the generated karaoke song with our library and parses the very same file with
# @tonejs/midi, one after the other (three runs each, median), and prints both times per file
# and their ratio.
# Usage: bench/common-extract/compare.sh <build dir> [seconds per run]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
build="${1:?build directory}"
seconds="${2:-2}"

bin="$(built_program "$build" extract_bench)"
if [ ! -d "$here/node_modules/@tonejs/midi" ]; then
  (cd "$here" && npm install --no-audit --no-fund >/dev/null)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
song="$work/karaoke.mid"
"$bin" --write-song "$song"

ours=$("$bin" --song "$song" --benchmark_filter='^BM_ExtractKaraokeFile$' --benchmark_min_time="${seconds}" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null | median_ms 3)
# 200 parses per second asked for (the reference warms up first).
ref=$(cd "$here" && for i in 1 2 3; do node tonejs_reference.mjs "$song" "$((seconds * 200))"; done |
  python3 -c 'import json,sys,statistics
print("%.3f" % statistics.median(json.loads(l)["ms_per_parse"] for l in sys.stdin))')

echo "file: $(stat -c %s "$song") bytes (five-minute format-1 karaoke song)"
echo "ours (C++, file to lyrics and chords documents, median of 3): ${ours} ms per file"
echo "@tonejs/midi $(cd "$here" && node -p 'require("@tonejs/midi/package.json").version') (parse to JSON, median of 3): ${ref} ms per file"
python3 -c "print('ratio (peer / ours): %.1fx' % (${ref} / ${ours}))"

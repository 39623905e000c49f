#!/usr/bin/env bash
# Wave points of a five-minute 48 kHz stereo 24-bit WAV with our analysis (a whole run of
# bench_wavepoints: start, analysis, wave-point file) next to `sox FILE -n stat` on the very same
# file, three runs each, median; then the same audio as FLAC, which our analysis hands to the
# platform's audio decoder, against sox reading that FLAC.
# Usage: bench/library/compare_waves.sh <build dir> [runs]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
build="${1:?build directory}"
runs="${2:-3}"

bin="$(built_program "$build" bench_wavepoints)"
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
wav="$work/five-minutes.wav"
flac="$work/five-minutes.flac"
ffmpeg -v error -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000:d=300" -c:a pcm_s24le "$wav"
ffmpeg -v error -i "$wav" -c:a flac "$flac"

python3 - "$bin" "$wav" "$flac" "$runs" <<'PY'
import json, statistics, subprocess, sys, time
bin, wav, flac, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def timed(cmd):
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return (time.perf_counter() - start) * 1000, out

def median(cmd):
    results = [timed(cmd) for _ in range(runs)]
    return statistics.median(r[0] for r in results), results[-1][1]

for label, path in (("WAV, read directly", wav), ("FLAC, through QAudioDecoder", flac)):
    ours, report = median([bin, path])
    peer, _ = median(["sox", path, "-n", "stat"])
    found = json.loads(report)
    print(f"{label}: {found['seconds']} s, {found['points']} points, click={str(found['click']).lower()}")
    print(f"  ours (bench_wavepoints, median of {runs}): {ours:.0f} ms")
    print(f"  sox stat (median of {runs}): {peer:.0f} ms")
    print(f"  ratio (ours / sox): {ours / peer:.2f}x")
PY

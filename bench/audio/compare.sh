#!/usr/bin/env bash
# 1. Mixer throughput against sox: 16 mono 48 kHz 16-bit tracks of 5 minutes (cached in the
# build folder), odd tracks left and even right at gain 0.8, to a stereo 32-bit float WAV.
# Prints the CPU time (user + sys) and real-time factor of each side, their ratio, and checks
# that both outputs have the same length and per-channel RMS (within 0.01 dB).
# 2. The render path during a 200 MB upload to the tracks' folder (16 tracks of 60 s, dropped
# from the page cache), with the engine's read-ahead and with the files read in the render
# call: the longest render call of each, three runs each, alternating. Give a folder on a USB
# stick as the third argument to measure there.
# Usage: bench/audio/compare.sh <build dir> [seconds of audio, default 300] [upload folder]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
build="${1:?build directory}"
seconds="${2:-300}"
bin="$(built_program "$build" bench_audio_mix)"
upload_bin="$(built_program "$build" bench_audio_upload)"
work="$build/bench-audio-$seconds"
mkdir -p "$work"

tracks=()
for i in $(seq 1 16); do
  t="$work/t$(printf %02d "$i").wav"
  if [ ! -s "$t" ]; then
    if [ $((i % 4)) -eq 0 ]; then
      src="anoisesrc=d=$seconds:c=pink:r=48000:a=0.08:seed=$i"
    else
      src="sine=frequency=$((110 * i)):sample_rate=48000:duration=$seconds"
    fi
    ffmpeg -v error -y -f lavfi -i "$src" -ac 1 -af "volume=0.8" -c:a pcm_s16le "$t"
  fi
  tracks+=("$t")
done
cat "${tracks[@]}" > /dev/null   # warm the page cache

# CPU time of a child, measured the same way for both sides.
cpu() { python3 -c 'import resource,subprocess,sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
u=resource.getrusage(resource.RUSAGE_CHILDREN); print("%.3f" % (u.ru_utime+u.ru_stime))' "$@"; }

left=$(seq -s, 1 2 15 | sed 's/\([0-9]*\)/\1v0.8/g')
right=$(seq -s, 2 2 16 | sed 's/\([0-9]*\)/\1v0.8/g')
best() { sort -n | head -1; }
ours=$(for r in 1 2 3; do cpu "$bin" "$work/ours.wav" "${tracks[@]}"; done | best)
peer=$(for r in 1 2 3; do cpu sox -D -M "${tracks[@]}" -e floating-point -b 32 "$work/peer.wav" remix "$left" "$right"; done | best)

len_ours=$(soxi -s "$work/ours.wav"); len_peer=$(soxi -s "$work/peer.wav")
rms() { sox "$1" -n remix "$2" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
status=0
python3 - "$seconds" "$ours" "$peer" "$len_ours" "$len_peer" \
  "$(rms "$work/ours.wav" 1)" "$(rms "$work/peer.wav" 1)" "$(rms "$work/ours.wav" 2)" "$(rms "$work/peer.wav" 2)" <<'PY' || status=1
import math, sys
sec, ours, peer = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
lo, lp = int(sys.argv[4]), int(sys.argv[5])
r = [float(x) for x in sys.argv[6:10]]
db = lambda a, b: abs(20 * math.log10(a / b))
print("ours (render seam + WAV writer, best of 3): %.3f s CPU, %.0fx real time" % (ours, sec / ours))
print("sox -M ... remix (best of 3):              %.3f s CPU, %.0fx real time" % (peer, sec / peer))
print("ratio: %.2fx" % (peer / ours))
print("length: ours %d, sox %d frames: %s" % (lo, lp, "same" if lo == lp else "DIFFERENT"))
dl, dr = db(r[0], r[1]), db(r[2], r[3])
print("RMS left %.6f / %.6f (%.4f dB), right %.6f / %.6f (%.4f dB): %s"
      % (r[0], r[1], dl, r[2], r[3], dr, "match" if max(dl, dr) <= 0.01 else "DIFFERENT"))
sys.exit(0 if lo == lp and max(dl, dr) <= 0.01 else 1)
PY

echo
folder="${3:-$build/bench-audio-upload}"
mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
uploads=()
for i in $(seq 1 16); do
  t="$folder/t$(printf %02d "$i").wav"
  [ -s "$t" ] || ffmpeg -v error -y -f lavfi -i "sine=frequency=$((110 * i)):sample_rate=48000:duration=60" \
    -ac 1 -c:a pcm_s16le "$t"
  uploads+=("$t")
done
sync
runs=()
for r in 1 2 3; do
  for mode in direct readahead; do
    runs+=("$("$upload_bin" "$mode" "$folder/uploading_bench.tmp" 200 "${uploads[@]}")")
  done
done
python3 - "$folder" "${runs[@]}" <<'PY' || status=1
import json, statistics, sys
runs = [json.loads(x) for x in sys.argv[2:]]
print("render calls during a 200 MB upload to %s (10 ms blocks, 16 tracks):" % sys.argv[1])
for r in runs:
    print("  %-9s longest %8.3f ms, %d over 10 ms, %6.1f ms of silence, upload %.2f s (%.0f MB/s)"
          % (r["mode"], r["longest_render_ms"], r["renders_over_10ms"], r["silence_ms"], r["upload_s"], r["upload_mb_per_s"]))
med = {m: statistics.median(r["longest_render_ms"] for r in runs if r["mode"] == m) for m in ("direct", "readahead")}
print("longest render call, median of 3: files read in the render %.3f ms, read-ahead %.3f ms; ratio %.1fx"
      % (med["direct"], med["readahead"], med["direct"] / max(med["readahead"], 1e-6)))
PY
exit $status

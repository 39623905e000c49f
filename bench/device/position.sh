#!/usr/bin/env bash
# Position accuracy of the simulated player (run by hand; 10 minutes per output by default).
# The file output, then the Qt output under a private PulseAudio daemon with a null sink.
# Usage: bench/device/position.sh <build dir> [seconds]
set -euo pipefail
build="${1:?build directory}"
seconds="${2:-600}"
bin="$(find "$build" -type f -name bench_player_position -perm -u+x | head -1)"
[ -n "$bin" ] || { echo "bench_player_position not built in $build" >&2; exit 1; }

run() { "$bin" --seconds "$seconds" --output "$1" 2>/dev/null | grep -v '^writing'; }

echo "== file output"
run file

if ! command -v pulseaudio >/dev/null; then
  echo "== qt output: no pulseaudio, skipped"
  exit 0
fi
runtime="$(mktemp -d)"
home="$(mktemp -d)"
export XDG_RUNTIME_DIR="$runtime" HOME="$home"
unset PULSE_SERVER
pulseaudio --daemonize=no -n --exit-idle-time=-1 \
  --load="module-null-sink sink_name=null" --load=module-native-protocol-unix >/dev/null 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null; rm -rf "$runtime" "$home"' EXIT
for _ in $(seq 100); do [ -S "$runtime/pulse/native" ] && break; sleep 0.1; done
echo "== qt output (PulseAudio null sink)"
run qt

#!/usr/bin/env bash
# The file API's transfers on the virtual device harness, side by side with cp of the same
# file on the same disk (the floor), three runs each, medians:
#   upload:   a 200 MB WAV (48 kHz, 24-bit, mono, as a track must be) posted to "/upload_media" as big.mp4
#             (stored without conversion: the upload machinery alone);
#   download: the same file as a track, from "/trackfile", compared with cmp;
#   update:   the same file posted to "/update" as big.upd;
#   track:    the same file posted to "/upload" end to end, reported apart with the time its
#             wave-point analysis took (the track upload less the media upload).
# Peak memory: the harness's VmHWM, read in a fresh harness before and after each transfer.
# For scale, the same curl commands against a bare socket that reads (and drops) 1 MiB at a
# time or sends the file with sendfile: what the client and the loopback alone cost.
# Targets: throughput >= 0.5x cp; peak RSS grows by < 64 MB for the uploads and the download.
# Usage: bench/server/files.sh <build dir> [work dir on the disk to measure]
set -euo pipefail
build=$(cd "${1:?usage: files.sh <build dir> [work dir]}" && pwd)
harness="$build/tests/simulator/orvex-virtual-harness"
[ -x "$harness" ] || { echo "orvex-virtual-harness not built in $build" >&2; exit 1; }
base="${2:-${TMPDIR:-/tmp}}"
work=$(mktemp -d "$base/orvex-files-bench.XXXXXX")
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::",0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$pid/status"; }

root="$work/vol"
mkdir -p "$root" "$work/tmp"
port=$(free_port)
H="http://127.0.0.1:$port"
# One harness process per transfer, so that its peak memory starts from a fresh process.
start() {
  local extra=("$@")
  : > "$work/harness.out"
  TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen "$harness" --root "$root" --http-port "$port" \
    --ws-port "$(free_port)" --log "$work/log.txt" --free-mb 1000000 "${extra[@]}" > "$work/harness.out" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 200); do
    grep -q '"Running"' "$work/harness.out" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the harness did not start" >&2; exit 1
}
stop() { kill "$pid"; wait "$pid" || true; pid=""; }

wav="$work/big.wav"
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 1389 -ac 1 -c:a pcm_s24le "$wav"
size=$(stat -c %s "$wav")
mb=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }')
echo "file: $mb MB ($size bytes), disk of $work"

start --create "Orvex:1000:Bench"
project=$(curl -s -d '{"query":"mutation { addProject(name:\"Bench\", folder_id:\"MA==\") { id } }"}' "$H/" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["addProject"]["id"])')
stop

declare -A times rss
for run in 1 2 3; do
  t0=$(now); cp "$wav" "$work/copy.wav"; t1=$(now); rm -f "$work/copy.wav"
  times[cp]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') "

  start
  before=$(hwm); t0=$(now)
  out=$(curl -s -F "media_file=@$wav;filename=big.mp4" "$H/upload_media"); t1=$(now); after=$(hwm); stop
  case "$out" in *'"success"'*) ;; *) echo "media upload failed: $out" >&2; exit 1 ;; esac
  times[media]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') "; rss[media]+="$((after - before)) "
  rm -f "$root"/orvex-data/media/*.mp4

  start
  before=$(hwm); t0=$(now)
  out=$(curl -s -F "update_file=@$wav;filename=big.upd" "$H/update"); t1=$(now); after=$(hwm); stop
  case "$out" in *'"success"'*) ;; *) echo "update failed: $out" >&2; exit 1 ;; esac
  times[update]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') "; rss[update]+="$((after - before)) "
  rm -f "$root/orvex-data/orvex_update.upd"

  start
  before=$(hwm); t0=$(now)
  out=$(curl -s -F "track_file=@$wav" -F "project_id=$project" "$H/upload"); t1=$(now); after=$(hwm); stop
  track=$(printf '%s' "$out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["track_id"])') ||
    { echo "track upload failed: $out" >&2; exit 1; }
  times[track]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') "; rss[track]+="$((after - before)) "

  start
  before=$(hwm); t0=$(now)
  curl -s -o "$work/dl.wav" "$H/trackfile?track_id=$track"; t1=$(now); after=$(hwm); stop
  cmp -s "$wav" "$work/dl.wav" || { echo "the download differs from the upload" >&2; exit 1; }
  rm -f "$work/dl.wav"
  times[download]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') "; rss[download]+="$((after - before)) "
done

# The bare peers: one connection each, in Python.
cat > "$work/peer.py" <<'PY'
import os, socket, sys
mode, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port)); s.listen(1)
print("ready", flush=True)
c, _ = s.accept()
head = b""
while b"\r\n\r\n" not in head:
    head += c.recv(65536)
h, _, rest = head.partition(b"\r\n\r\n")
if mode == "sink":
    length = int([l.split(b":")[1] for l in h.split(b"\r\n") if l.lower().startswith(b"content-length")][0])
    if b"100-continue" in h.lower():
        c.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    view = memoryview(bytearray(1 << 20)); got = len(rest)
    while got < length:
        n = c.recv_into(view)
        if not n: break
        got += n
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
else:
    size = os.path.getsize(path)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % size)
    with open(path, "rb") as f:
        sent = 0
        while sent < size:
            sent += os.sendfile(c.fileno(), f.fileno(), sent, size - sent)
c.close()
PY
peer() {
  local mode=$1 p; p=$(free_port)
  python3 "$work/peer.py" "$mode" "$p" "$wav" > "$work/peer.out" &
  local peer_pid=$!
  for _ in $(seq 1 100); do grep -q ready "$work/peer.out" 2>/dev/null && break; sleep 0.05; done
  local t0 t1; t0=$(now)
  if [ "$mode" = sink ]; then
    curl -s -o /dev/null -F "media_file=@$wav;filename=big.mp4" "http://127.0.0.1:$p/upload_media"
  else
    curl -s -o "$work/dl.wav" "http://127.0.0.1:$p/trackfile"
  fi
  t1=$(now); wait "$peer_pid" || true; rm -f "$work/dl.wav"
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}
for run in 1 2 3; do
  times[sink]+="$(peer sink) "
  times[source]+="$(peer source) "
done

med() { echo "$1" | tr ' ' '\n' | grep -v '^$' | median; }
cp_s=$(med "${times[cp]}")
printf 'cp (floor):        %6.2f s  %7.1f MB/s\n' "$cp_s" "$(awk -v m="$mb" -v t="$cp_s" 'BEGIN {print m / t}')"
for kind in media download update; do
  t=$(med "${times[$kind]}"); r=$(med "${rss[$kind]}")
  printf '%-18s %6.2f s  %7.1f MB/s  ratio %.2fx of cp  peak RSS +%d MB\n' "$kind:" "$t" \
    "$(awk -v m="$mb" -v t="$t" 'BEGIN {print m / t}')" "$(awk -v a="$cp_s" -v b="$t" 'BEGIN {print a / b}')" $((r / 1024))
done
for kind in sink source; do
  t=$(med "${times[$kind]}")
  printf '%-18s %6.2f s  %7.1f MB/s  ratio %.2fx of cp\n' "bare $kind:" "$t" \
    "$(awk -v m="$mb" -v t="$t" 'BEGIN {print m / t}')" "$(awk -v a="$cp_s" -v b="$t" 'BEGIN {print a / b}')"
done
track_s=$(med "${times[track]}"); media_s=$(med "${times[media]}")
printf 'track upload:      %6.2f s end to end (wave-point analysis about %.2f s)  peak RSS +%d MB\n' "$track_s" \
  "$(awk -v a="$track_s" -v b="$media_s" 'BEGIN {print a - b}')" $(( $(med "${rss[track]}") / 1024 ))
echo "targets: throughput >= 0.5x of cp; peak RSS growth < 64 MB"

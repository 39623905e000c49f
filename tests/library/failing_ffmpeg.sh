#!/bin/sh
# Stand-in for ffmpeg beside the tool-failure tests. Every run appends its arguments as one line
# to $FAKE_FFMPEG_LOG. The first $FAKE_FFMPEG_PASS runs are handed to the real ffmpeg
# ($FAKE_FFMPEG_REAL); each later run writes part of its output file (the last argument) and
# then fails, or with FAKE_FFMPEG_MODE=hang keeps running until it is killed.
log="${FAKE_FFMPEG_LOG:-/dev/null}"
runs=$(cat "$log" 2>/dev/null | wc -l)
echo "$*" >> "$log"
if [ "$runs" -lt "${FAKE_FFMPEG_PASS:-0}" ]; then
  exec "$FAKE_FFMPEG_REAL" "$@"
fi
for last in "$@"; do :; done
head -c 4096 /dev/zero > "$last"
if [ "${FAKE_FFMPEG_MODE:-fail}" = hang ]; then
  exec sleep 60
fi
echo "No space left on device" >&2
exit 1

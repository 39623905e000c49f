#!/usr/bin/env bash
# The shell's benchmarks, each next to its floor on this machine:
#  1. one detection pass of the page over 50 volumes of the test file, with no device and with a
#     device loaded from the 50th (the steady state), against reading the same file and looking
#     for each descriptor; medians of three, ratios, and the pass's share of its 1 s period;
#  2. start-up to the first 200 on /hi and 30 s of idling, orvex-virtual against a program that
#     only loads the device and starts its server (startup.py; five alternating runs, medians);
#  3. the volume list, VolumeSource::mounted() against a bare QStorageInfo::mountedVolumes(), as
#     root inside a private mount namespace with 50 extra tmpfs mounts (otherwise on the
#     machine's own mounts, said so).
# Uses the fixed ports 58080, 58888 and 58889: run it while nothing else uses them.
# Usage: bench/simulator/compare.sh <build dir> [seconds per run] [idle seconds]
set -euo pipefail
build="${1:?build directory}"
seconds="${2:-1}"
idle="${3:-30}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
find_bin() { built_program "$build" "$1"; }
volumes_bin="$(find_bin bench_simulator_volumes)"
detection_bin="$(find_bin bench_simulator_detection)"
floor_bin="$(find_bin bench_simulator_floor)"
program="$(find_bin orvex-virtual)"

if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && [ -z "${ORVEX_BENCH_INSIDE:-}" ]; then
  export ORVEX_BENCH_INSIDE=1
  exec unshare -m --propagation private "$0" "$@"
fi

echo "== detection pass"
QT_QPA_PLATFORM=offscreen "$detection_bin" --benchmark_min_time="$seconds" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  python3 -c 'import json,sys
rows={b["run_name"]:b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name")=="median"}
floor=rows["BM_DetectionFloor"]["real_time"]/1000
for name, what in (("BM_DetectionPass", "no device"), ("BM_DetectionPassLoaded", "device loaded from the 50th volume")):
    ours=rows[name]["real_time"]/1000
    print("pass over 50 volumes, %s: %.1f us, floor %.1f us, ratio %.2fx (target <= 2x), %.4f%% of the 1 s period"
          % (what, ours, floor, ours/floor, ours/1e4))'

echo "== start-up and idle"
/usr/bin/python3 "$here/startup.py" "$program" "$floor_bin" "$idle"

echo "== volume list"
run_volumes() {
  env -u ORVEX_VIRTUAL_TEST_VOLUMES "$volumes_bin" --benchmark_min_time="$seconds" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys
rows={b["run_name"]:b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name")=="median"}
ours=rows["BM_VolumeSourceMounted"]; bare=rows["BM_QStorageInfoMounted"]
print("volumes listed: VolumeSource %d, QStorageInfo %d" % (ours["volumes"], bare["volumes"]))
print("VolumeSource::mounted():           %.1f us (median of 3)" % (ours["real_time"]/1000))
print("QStorageInfo::mountedVolumes():    %.1f us (median of 3)" % (bare["real_time"]/1000))
print("ratio: %.2fx (target <= 1.2x)" % (ours["real_time"]/bare["real_time"]))'
}
if [ -n "${ORVEX_BENCH_INSIDE:-}" ]; then
  mounts="$(mktemp -d)"
  for i in $(seq 1 50); do
    mkdir -p "$mounts/v$i"
    mount -t tmpfs -o size=1m "tmpfs$i" "$mounts/v$i"
  done
  echo "private mount namespace with 50 extra tmpfs mounts"
else
  echo "not root: measuring the machine's own mounts"
fi
run_volumes

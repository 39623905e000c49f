#!/usr/bin/env bash
# Volume list: VolumeSource::mounted() against a bare QStorageInfo::mountedVolumes(), as
# root inside a private mount namespace with 50 extra tmpfs mounts (otherwise on the
# machine's own mounts, said so). Prints both medians of three runs and their ratio.
# Usage: bench/simulator/compare.sh <build dir> [seconds per run]
set -euo pipefail
build="${1:?build directory}"
seconds="${2:-1}"
bin="$(find "$build" -type f -name bench_simulator_volumes -perm -u+x | head -1)"
[ -n "$bin" ] || { echo "bench_simulator_volumes not built in $build" >&2; exit 1; }
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"

run() {
  env -u ORVEX_VIRTUAL_TEST_VOLUMES "$bin" --benchmark_min_time="$seconds" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys
rows={b["run_name"]:b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name")=="median"}
ours=rows["BM_VolumeSourceMounted"]; bare=rows["BM_QStorageInfoMounted"]
print("volumes listed: VolumeSource %d, QStorageInfo %d" % (ours["volumes"], bare["volumes"]))
print("VolumeSource::mounted():           %.1f us (median of 3)" % (ours["real_time"]/1000))
print("QStorageInfo::mountedVolumes():    %.1f us (median of 3)" % (bare["real_time"]/1000))
print("ratio: %.2fx (target <= 1.2x)" % (ours["real_time"]/bare["real_time"]))'
}

if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && [ -z "${ORVEX_BENCH_INSIDE:-}" ]; then
  export ORVEX_BENCH_INSIDE=1
  exec unshare -m --propagation private "$0" "$@"
fi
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
run

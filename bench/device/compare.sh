#!/usr/bin/env bash
# Runs the device API benchmark: for each document (LIBRARY, SETLISTS) ours (resolve + JSON through
# the service, median of 3) next to the physical floor (one sqlite3 connection, a few joined
# statements, RapidJSON; median of 3), and their ratio. For reference only, the sqlite3 shell's
# -json output over the floor's statements on the same file.
# Usage: bench/device/compare.sh <build dir> [seconds per run]
set -euo pipefail
build="${1:?build directory}"
seconds="${2:-2}"

bin="$(find "$build" -type f -name bench_device -perm -u+x | head -1)"
[ -n "$bin" ] || { echo "bench_device not built in $build" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ORVEX_BENCH_DIR="$work" "$bin" --benchmark_min_time="$seconds" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null >"$work/results.json"

for doc in library setlists; do
  python3 - "$work/results.json" "$doc" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
doc = sys.argv[2]
def median(side):
    return [b for b in runs if b["run_name"] == f"BM_{side}/{doc}" and b.get("aggregate_name") == "median"][0]
ours, floor = median("Ours"), median("Floor")
unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}
t_ours = ours["real_time"] * unit[ours["time_unit"]]
t_floor = floor["real_time"] * unit[floor["time_unit"]]
print(f"{doc.upper()}: ours {t_ours:.2f} ms ({ours.get('connections', 0):.1f} connections opened per request, "
      f"{ours['bytes'] / 1e6:.2f} MB), floor {t_floor:.2f} ms, ratio {t_ours / t_floor:.1f}x")
PY
  "$bin" --floor-sql "$doc" >"$work/$doc.sql"
  db="$work/orvex-data/conf/orvexdb"
  start=$(date +%s%N)
  for _ in 1 2 3; do sqlite3 -json "$db" <"$work/$doc.sql" >/dev/null; done
  end=$(date +%s%N)
  echo "  reference: sqlite3 -json over the floor's statements $(( (end - start) / 3000000 )) ms per run"
done

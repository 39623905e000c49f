#!/usr/bin/env bash
# Loads a generated library through the records and, side by side, selects the same rows from
# the same database file with one sqlite3 run per load (the floor: no records, no connections
# per statement), three runs each, median; prints both times and their ratio.
#   projects: 500 projects x 12 tracks with their lyrics, chords and click information
#   shows:    50 shows x 10 scenes x 8 slots with each slot's project
# Usage: bench/library/compare.sh <build dir> [seconds per run]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
build="${1:?build directory}"
seconds="${2:-2}"

bin="$(built_program "$build" bench_library)"
command -v sqlite3 >/dev/null || { echo "sqlite3 not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin" --write-library "$work/orvex-data" >/dev/null 2>&1
db="$work/orvex-data/conf/orvexdb"

projects_sql="SELECT p.*, f.name, f.color, m.* FROM projects p LEFT JOIN folders f ON f.id = p.folder_id
  LEFT JOIN media m ON m.id = p.id_media ORDER BY p.name COLLATE NOCASE;
SELECT t.*, g.* FROM tracks t LEFT JOIN groups g ON g.id = t.id_group ORDER BY t.id_project, t.ord;
SELECT * FROM lyrics ORDER BY id_project, id;
SELECT * FROM chords ORDER BY id_project, id;
SELECT * FROM clickinfo ORDER BY id_project, id;"
shows_sql="SELECT * FROM shows;
SELECT ss.*, sc.name, m.* FROM scenes_shows ss LEFT JOIN scene sc ON sc.id = ss.id_scene
  LEFT JOIN media m ON m.id = sc.id_media ORDER BY ss.id_show, ss.ord;
SELECT sl.*, p.*, f.name, f.color, pm.*, sm.* FROM scenes_shows ss JOIN slots sl ON sl.id_scene = ss.id_scene
  LEFT JOIN projects p ON p.id = sl.id_project LEFT JOIN folders f ON f.id = p.folder_id
  LEFT JOIN media pm ON pm.id = p.id_media LEFT JOIN media sm ON sm.id = sl.id_media
  ORDER BY ss.id_show, ss.ord, sl.ord;"

# Median wall time in ms of one sqlite3 run printing the rows as JSON, over `runs` runs.
floor() {
  python3 - "$db" "$1" <<'PY'
import statistics, subprocess, sys, time
db, sql = sys.argv[1], sys.argv[2]
times = []
for _ in range(15):
    start = time.perf_counter()
    subprocess.run(["sqlite3", "-json", db, sql], check=True, stdout=subprocess.DEVNULL)
    times.append((time.perf_counter() - start) * 1000)
print("%.1f" % statistics.median(times))
PY
}

ours() {
  "$bin" --library "$work/orvex-data" --benchmark_filter="^$1\$" --benchmark_min_time="${seconds}" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null | median_ms 1
}

for pair in "projects:BM_ProjectsWithTracksSheetsClick:projects_sql" "shows:BM_ShowsWithScenesSlotsProjects:shows_sql"; do
  IFS=: read -r label bench sqlvar <<<"$pair"
  o=$(ours "$bench")
  f=$(floor "${!sqlvar}")
  echo "$label: ours (records, median of 3) ${o} ms; floor (one sqlite3 -json run, median of 15) ${f} ms"
  python3 -c "print('$label ratio: %.1fx' % (${o} / ${f}))"
done

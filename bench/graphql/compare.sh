#!/usr/bin/env bash
# Runs the C++ benchmark and the graphql-js reference on the same document and data, one
# after the other (three runs each, median), and prints both request rates and their ratio.
# Usage: bench/graphql/compare.sh <build dir> [seconds per run]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
build="${1:?build directory}"
seconds="${2:-3}"

bin="$(built_program "$build" bench_graphql)"
if [ ! -d "$here/node_modules/graphql" ]; then
  (cd "$here" && npm install --no-audit --no-fund >/dev/null)
fi

ours=$("$bin" --benchmark_filter='^BM_ParseValidateExecute$' --benchmark_min_time="${seconds}" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  python3 -c 'import json,sys
b=[x for x in json.load(sys.stdin)["benchmarks"] if x.get("aggregate_name")=="median"][0]
print(round(b["items_per_second"]))')
ref=$(cd "$here" && for i in 1 2 3; do node reference.mjs "$seconds"; done |
  python3 -c 'import json,sys,statistics
print(round(statistics.median(json.loads(l)["ops_per_second"] for l in sys.stdin)))')

echo "ours (C++, parse+validate+execute, median of 3): ${ours} ops/s"
echo "graphql-js $(cd "$here" && node -e 'import("graphql").then(g=>console.log(g.version))') (median of 3): ${ref} ops/s"
python3 -c "print('ratio: %.1fx' % (${ours} / ${ref}))"

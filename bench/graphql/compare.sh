#!/usr/bin/env bash
# Parse + validate + execute of the same two documents on the same schema and data: the C++
# library (bench_graphql) and graphql-js in production mode (reference.mjs), timed the same way
# (wall time of a loop of whole requests in process, after one second of warm-up), both pinned
# to the same cores. Checks first that both answer byte-identical JSON, then runs the sides
# alternately (three runs each per document) and prints the medians and their ratio.
#
# Usage: bench/graphql/compare.sh <build dir> [seconds per run]
#   BENCH_CORES  the cores both sides run on (taskset list), default 2,3
#   PEER_DIR     where install-peer.sh put graphql-js, default <build dir>/bench/graphql/peer
# Installs nothing and writes nothing: run bench/graphql/install-peer.sh <build dir> once before.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common.sh"
build="$(cd "${1:?usage: compare.sh <build dir> [seconds per run]}" && pwd)"
seconds="${2:-3}"
cores="${BENCH_CORES:-2,3}"
peer="${PEER_DIR:-$build/bench/graphql/peer}"

bin="$(built_program "$build" bench_graphql)"
if [ ! -f "$peer/node_modules/graphql/package.json" ]; then
  echo "graphql-js is not installed in $peer: run bench/graphql/install-peer.sh $1 first" >&2
  exit 1
fi

# The peer in its production mode (graphql-js skips its development checks).
reference() { NODE_ENV=production NODE_PATH="$peer/node_modules" taskset -c "$cores" node "$here/reference.mjs" "$@"; }
ours() { taskset -c "$cores" "$bin" "$@"; }

for doc in small list; do
  a="$(ours --answer="$doc")"
  b="$(reference "$doc" --answer)"
  if [ "$a" != "$b" ]; then
    echo "answers differ for the $doc document" >&2
    echo "ours:       ${a:0:300}" >&2
    echo "graphql-js: ${b:0:300}" >&2
    exit 1
  fi
done
echo "answers byte-identical for both documents"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for doc in small list; do
  filter='^BM_ParseValidateExecute/real_time$'
  [ "$doc" = small ] && filter='^BM_SmallParseValidateExecute/real_time$'
  our_runs=(); ref_runs=()
  for run in 1 2 3; do
    our_runs+=("$(ours --benchmark_filter="$filter" --benchmark_min_warmup_time=1 \
      --benchmark_min_time="$seconds" --benchmark_format=json 2>/dev/null |
      python3 -c 'import json,sys; print(round(json.load(sys.stdin)["benchmarks"][0]["items_per_second"]))')")
    ref_runs+=("$(reference "$doc" "$seconds" | python3 -c 'import json,sys; print(json.load(sys.stdin)["ops_per_second"])')")
  done
  our_median=$(printf '%s\n' "${our_runs[@]}" | median)
  ref_median=$(printf '%s\n' "${ref_runs[@]}" | median)
  echo "$doc document: ours ${our_median} ops/s (runs ${our_runs[*]}) | graphql-js ${ref_median} ops/s (runs ${ref_runs[*]}) | ratio $(python3 -c "print('%.1fx' % (${our_median} / ${ref_median}))")"
done
echo "graphql-js $(NODE_PATH="$peer/node_modules" node -p 'require("graphql").version'), NODE_ENV=production, both on cores $cores"

# Shell functions the compare scripts share. Source it: . "$(dirname "$0")/../common.sh"

# The absolute path of the program NAME built under the build folder; a message on stderr and
# exit status 1 when it is not there.
#   bin="$(built_program "$build" NAME)"
built_program() {
  local bin
  bin="$(find "$1" -type f -name "$2" -perm -u+x | head -1)"
  [ -n "$bin" ] || { echo "$2 not built in $1" >&2; exit 1; }
  echo "$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
}

# Google Benchmark JSON on stdin: the median aggregate's real time in ms, printed with DIGITS
# decimals.
median_ms() {
  python3 -c 'import json,sys
b=[x for x in json.load(sys.stdin)["benchmarks"] if x.get("aggregate_name")=="median"][0]
scale={"ns":1e-6,"us":1e-3,"ms":1.0,"s":1e3}[b["time_unit"]]
print("%.*f" % (int(sys.argv[1]), b["real_time"] * scale))' "$1"
}

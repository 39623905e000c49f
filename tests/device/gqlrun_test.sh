#!/usr/bin/env bash
# gqlrun on fresh libraries with the request files of requests/ (the same files can be replayed
# over HTTP against the server). Usage: gqlrun_test.sh <gqlrun> <requests folder>
set -u
gqlrun=$1
requests=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Fixed answers on a fresh library each. Of several operations the one "operationName" names
# runs, as over POST "/"; one operation runs whatever name the request gives.
for name in me add_folder named_operation; do
  data="$tmp/$name/orvex-data"
  mkdir -p "$tmp/$name"
  out=$("$gqlrun" --data "$data" <"$requests/$name.json" 2>"$tmp/$name.err")
  rc=$?
  [ $rc -eq 0 ] || fail "$name exited $rc: $(cat "$tmp/$name.err")"
  [ "$out" = "$(cat "$requests/$name.expected")" ] || fail "$name answered $out"
done
names=$(sqlite3 "$tmp/add_folder/orvex-data/conf/orvexdb" "SELECT name FROM folders")
[ "$names" = "Live" ] || fail "folders hold '$names'"
names=$(sqlite3 "$tmp/named_operation/orvex-data/conf/orvexdb" "SELECT name FROM folders")
[ "$names" = "Live" ] || fail "the named operation left folders '$names'"

# Several operations without a name, or with one that names none, answer the resolver's error.
data="$tmp/unnamed/orvex-data"
mkdir -p "$tmp/unnamed"
for request in '{"query":"query A { me } query B { me }"}' \
               '{"query":"query A { me } query B { me }","operationName":"C"}'; do
  out=$(printf '%s' "$request" | "$gqlrun" --data "$data" 2>/dev/null)
  case "$out" in '{"errors":'*) ;; *) fail "several operations without a match answered $out" ;; esac
done

# Model and memory from orvex.json, overridden on the command line.
data="$tmp/model/orvex-data"
mkdir -p "$data"
printf '{"device":"Orvex Stage16","memory":4}' >"$data/orvex.json"
status='{"query":"{ sysStatus { orvex_code total_space } }"}'
out=$(printf '%s' "$status" | "$gqlrun" --data "$data" 2>/dev/null)
case "$out" in *'"orvex_code":"OXSn_VIRTUAL"'*) ;; *) fail "model from orvex.json: $out" ;; esac
out=$(printf '%s' "$status" | "$gqlrun" --data "$data" --model "Orvex Mini" --memory 0 2>/dev/null)
case "$out" in *'"orvex_code":"OXMn_VIRTUAL","total_space":0'*) ;; *) fail "model from the command line: $out" ;; esac

# Refused input: non-zero, a message on stderr, nothing on stdout.
mkdir -p "$tmp/refused"
for input in "$requests/syntax_error.json" /dev/null; do
  out=$("$gqlrun" --data "$tmp/refused/orvex-data" <"$input" 2>"$tmp/refused.err")
  rc=$?
  [ $rc -ne 0 ] || fail "$(basename "$input") exited 0"
  [ -s "$tmp/refused.err" ] || fail "$(basename "$input") wrote no message"
  [ -z "$out" ] || fail "$(basename "$input") printed $out"
done

exit $failed

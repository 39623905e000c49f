# Helpers for running the prompter in a real X window under Xvfb (sourced by the real-window test
# and the screenshot script). Every process started here is stopped by its PID in session_end.
# Needs: Xvfb, xdotool, python3; PROMPTER and FAKE_DEVICE set to the built programs.

SESSION_PIDS=()
SESSION_TMP="$(mktemp -d)"

session_end() {
  local pid
  for pid in "${SESSION_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SESSION_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  SESSION_PIDS=()
  rm -rf "$SESSION_TMP"
}

# A fresh home for one program run: HOME and the XDG folders below it.
fresh_home() {
  local home
  home="$(mktemp -d "$SESSION_TMP/home.XXXXXX")"
  mkdir -p "$home/.config/prompter" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  echo "$home"
}

# start_xvfb WIDTHxHEIGHT: a display of its own, chosen by the server (-displayfd).
start_xvfb() {
  local fifo="$SESSION_TMP/displayfd.$RANDOM"
  : > "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
  XVFB_PID=$!
  SESSION_PIDS+=("$XVFB_PID")
  local i
  for i in $(seq 100); do
    [ -s "$fifo" ] && break
    sleep 0.05
  done
  [ -s "$fifo" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -1 "$fifo")"
}

stop_pid() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# wait_output FILE TEXT PID [SECONDS]: waits until a line of FILE (a program's output) holds
# TEXT; fails at once when the process PID has ended, or after SECONDS (60) of nothing.
wait_output() {
  local file="$1" text="$2" pid="$3" secs="${4:-60}" i
  for i in $(seq $((secs * 20))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { grep -qF -- "$text" "$file" 2>/dev/null && return 0; return 1; }
    sleep 0.05
  done
  return 1
}

# start_fake LOG ARGS...: the fake device, its event log in LOG; sets FAKE_PID. Its output goes
# to a file of its own, so that an earlier device's "WebSocket on" can never stand for it.
start_fake() {
  local log="$1"; shift
  FAKE_OUT="$(mktemp "$SESSION_TMP/fake.XXXXXX")"
  QT_QPA_PLATFORM=offscreen "$FAKE_DEVICE" --log "$log" "$@" > "$FAKE_OUT" 2>&1 &
  FAKE_PID=$!
  SESSION_PIDS+=("$FAKE_PID")
  wait_output "$FAKE_OUT" "fake-device: WebSocket on" "$FAKE_PID" 30 && return 0
  echo "the fake device did not start:" >&2
  cat "$FAKE_OUT" >&2
  return 1
}

# start_prompter HOME ARGS...: the program in a real X window; sets PROMPTER_PID and WID (its
# window, moved to the top left corner and given the focus). Extra environment through ENVS.
# The program says when it is up: "Show Overlay" follows the first frame its window drew. The
# window is then found by the program's own process id: a search by name alone may also find
# the window of the run before, which the X server takes down only when it gets to it.
start_prompter() {
  local home="$1"; shift
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
      QT_QPA_PLATFORM=xcb ${ENVS:-} "$PROMPTER" "$@" > "$home/prompter.out" 2>&1 &
  PROMPTER_PID=$!
  PROMPTER_OUT="$home/prompter.out"
  SESSION_PIDS+=("$PROMPTER_PID")
  if ! wait_output "$PROMPTER_OUT" "Show Overlay" "$PROMPTER_PID"; then
    echo "the prompter did not draw its window:" >&2
    cat "$PROMPTER_OUT" >&2
    return 1
  fi
  WID="$(xdotool search --limit 1 --onlyvisible --pid "$PROMPTER_PID" --name '^Prompter$' 2>/dev/null || true)"
  [ -n "$WID" ] || { echo "no window of the prompter $PROMPTER_PID" >&2; return 1; }
  xdotool windowmove "$WID" 0 0 windowfocus --sync "$WID" 2>/dev/null || true
}

# wait_prompter TEXT [SECONDS]: waits for a line of the running prompter's output.
wait_prompter() {
  wait_output "$PROMPTER_OUT" "$1" "$PROMPTER_PID" "${2:-60}" || { echo "the prompter never said: $1" >&2; return 1; }
}

# size_window WIDTH HEIGHT
size_window() {
  xdotool windowsize --sync "$WID" "$1" "$2" 2>/dev/null || xdotool windowsize "$WID" "$1" "$2"
  sleep 0.3
}

# wait_log LOG PYTHON-CONDITION [SECONDS]: waits until the condition over the events (a list of
# dicts named e) holds.
wait_log() {
  local log="$1" cond="$2" secs="${3:-10}"
  python3 - "$log" "$cond" "$secs" <<'PY'
import json, sys, time
log, cond, secs = sys.argv[1], sys.argv[2], float(sys.argv[3])
end = time.time() + secs
while time.time() < end:
    try:
        e = [json.loads(l) for l in open(log) if l.strip()]
    except (OSError, ValueError):
        e = []
    if eval(cond):
        sys.exit(0)
    time.sleep(0.05)
sys.exit(1)
PY
}

# The texts the prompter sent, one per line.
sent_texts() {
  python3 - "$1" <<'PY'
import json, sys
for l in open(sys.argv[1]):
    if l.strip():
        e = json.loads(l)
        if e.get("event") == "recv_text":
            print(e["text"])
PY
}

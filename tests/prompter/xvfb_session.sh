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

# start_fake LOG ARGS...: the fake device, its event log in LOG; sets FAKE_PID.
start_fake() {
  local log="$1"; shift
  QT_QPA_PLATFORM=offscreen "$FAKE_DEVICE" --log "$log" "$@" > "$SESSION_TMP/fake.out" 2>&1 &
  FAKE_PID=$!
  SESSION_PIDS+=("$FAKE_PID")
  local i
  for i in $(seq 100); do
    grep -q "fake-device: WebSocket on" "$SESSION_TMP/fake.out" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the fake device did not start" >&2
  return 1
}

# start_prompter HOME ARGS...: the program in a real X window; sets PROMPTER_PID and WID (its
# window, moved to the top left corner and given the focus). Extra environment through ENVS.
start_prompter() {
  local home="$1"; shift
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
      QT_QPA_PLATFORM=xcb ${ENVS:-} "$PROMPTER" "$@" > "$home/prompter.out" 2>&1 &
  PROMPTER_PID=$!
  SESSION_PIDS+=("$PROMPTER_PID")
  WID="$(timeout 20 xdotool search --sync --onlyvisible --name '^Prompter$' | head -1)"
  [ -n "$WID" ] || { echo "no prompter window" >&2; return 1; }
  xdotool windowmove "$WID" 0 0 windowfocus --sync "$WID" 2>/dev/null || true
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

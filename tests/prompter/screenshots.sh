#!/usr/bin/env bash
# Screenshots of the prompter's views for review, each state in a real X window under Xvfb with
# the fake device and one fixed script, driven by xdotool and captured with ImageMagick.
# Usage: screenshots.sh <outdir> [<build dir>]   (the build dir defaults to ./build)
# Every PNG named in the review list of the views is written to <outdir>.
set -euo pipefail
out="${1:?output folder}"
build="${2:-build}"
find_bin() { find "$build" -type f -name "$1" -perm -u+x | head -1; }
PROMPTER="$(find_bin prompter)"
FAKE_DEVICE="$(find_bin fake-device)"
[ -n "$PROMPTER" ] && [ -n "$FAKE_DEVICE" ] || { echo "build prompter and fake-device in $build" >&2; exit 1; }
PROMPTER="$(cd "$(dirname "$PROMPTER")" && pwd)/$(basename "$PROMPTER")"
FAKE_DEVICE="$(cd "$(dirname "$FAKE_DEVICE")" && pwd)/$(basename "$FAKE_DEVICE")"
mkdir -p "$out"
. "$(dirname "$0")/xvfb_session.sh"
trap session_end EXIT

# Where things are in a 1600 x 900 window with the remote panel open (the main area is 1200 wide).
TITLE_Y=28; SETTINGS_X=1118; KEYBOARD_X=1170
BAR_Y=868; LYRICS_X=200; SCORES_X=600; REMOTE_X=1000
PANEL_X=1400; BAND_Y=450
# The background colour's button in the settings drawer.
BACKGROUND_BUTTON_Y=618

# The song the device plays: invented words, a title long enough to be elided, and a score
# whose second page covers the position when a picture is taken.
write_script() {
  local file="$1" title="$2" http="$3"
  python3 - "$file" "$title" "$http" <<'PY'
import json, sys
path, title, http = sys.argv[1], sys.argv[2], sys.argv[3]
syl = ["ta", "lo", "mi", "ven", "sa", "ri", "no", "del", "fe", "lun", "ca", "po", "ser", "di", "va"]
rows, chords, tick, seed = [], [], 1000, 5
for r in range(48):
    text, marks = "", []
    for w in range(3 + r % 3):
        for s in range(1 + (r + w) % 3):
            seed = (seed * 1103515245 + 12345) % 2**31
            piece = syl[seed % len(syl)]
            text += piece.capitalize() if not text else piece
            marks.append({"charat": len(text), "tick": tick})
            tick += 320
        text += " " if w < 2 + r % 3 else ""
    rows.append({"text": text, "end_tick": tick, "syl": marks})
    if r % 2 == 0:
        chords.append({"tick": tick - 1200, "chord": ["C", "Am7", "F", "G7", "Dm", "Em", "C/E", "Bb"][(r // 2) % 8]})
    tick += 500
# The position at the picture (about 3 s after the song arrives) lies 1.5 s into the ninth chord:
# the strip has just moved that chord one cell from the left.
offset = chords[8]["tick"] - 1500
song = {"status": 1, "offset": offset, "title": title, "artist": "The Invented Ensemble",
        "text_json": {"rows": rows, "version": 1}, "chords_json": {"chords": chords}}
if http:
    song["sheets_json"] = {"sheets": [{"url": ":%s/scores/demo-score.pdf" % http, "name": "Lead sheet",
                                       "instrument": "Piano", "instrumentId": 1,
                                       "pages": [{"tick": 0, "page": 1}, {"tick": 20000, "page": 2}, {"tick": 900000, "page": 3}]}]}
play = {"command": "play-song", "data": {"id_device": None, "song": song}}
if http:
    song["offset"] = 21000
sync = {"command": "sync", "data": {"status": 1, "offset": song["offset"]}}
with open(path, "w") as f:
    # The song comes 2.5 s after the link opens, once the window has its size: the rows are
    # wrapped for the width they are shown at.
    f.write(json.dumps({"on": "request-play"}) + "\n")
    f.write(json.dumps({"on": "request-sync"}) + "\n")
    f.write(json.dumps({"at_ms": 2500, "send": play}) + "\n")
    f.write(json.dumps({"at_ms": 2500, "send": sync}) + "\n")
    # The panel's LEDs: play and record lit.
    f.write(json.dumps({"at_ms": 2600, "send": {"command": "led", "data": {"data": {
        "play": 1, "lock": 0, "library": 0, "playlists": 0, "shows": 0, "metronome": 0, "rec": 1}}}}) + "\n")
PY
}

LONG_TITLE="The Remarkably Long Title of a Song That Keeps Going Well Past the End of the Title Bar, Then Over the Second Line Too, and On and On Until It Has to Be Cut Short"

# run SERIAL [fake options...] -- [prompter environment]: a fresh device and program.
run() {
  local serial="$1"; shift
  local fake_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do fake_args+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  PORT="$(free_port)"
  HTTP="$(free_port)"
  LOG="$SESSION_TMP/device.$RANDOM.jsonl"
  if [ "${fake_args[0]:-}" != "none" ]; then
    start_fake "$LOG" --ws "127.0.0.1:$PORT" --serial "$serial" --sync-every 0 "${fake_args[@]}"
  fi
  HOME_DIR="$(fresh_home)"
  [ -n "${PREFS:-}" ] && printf '[General]\n%s\n' "$PREFS" > "$HOME_DIR/.config/prompter/prompter.conf"
  local args=(--serial "$serial")
  [ "${NO_IP:-}" = 1 ] || args+=(--ip 127.0.0.1 --port "$PORT")
  start_prompter "$HOME_DIR" "${args[@]}"
  size_window "${WIN_W:-1600}" "${WIN_H:-900}"
}

finish() {
  stop_pid "$PROMPTER_PID"
  [ -n "${FAKE_PID:-}" ] && stop_pid "$FAKE_PID"
  FAKE_PID=""
}

shot() { sleep "${2:-0.6}"; import -window root "$out/$1.png"; echo "$out/$1.png"; }
# The link is open: the device has had the prompter's "request-sync".
linked() { wait_log "$LOG" 'any(x.get("event") == "recv_text" and x["text"] == "request-sync" for x in e)' 30; }
# The song has reached the views (the pictures are timed from there).
song_in() { wait_prompter "Parsing LIVE Song"; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }

states_1600() {
  local suffix="${1:-}"
  # 1. connecting (no address: it never links) and connection lost (nobody at the port).
  NO_IP=1 run OXS0001 none; shot "connecting$suffix" 2; finish
  run OXS0001 none; shot "connection_lost$suffix" 2; finish

  # 2. connected, no song.
  run OXS0001; linked; shot "connected$suffix" 1; finish

  # 3. lyrics playing: centred, large, chord names, the panel open, a long title.
  write_script "$SESSION_TMP/song.jsonl" "$LONG_TITLE" ""
  run OXS0001 --script "$SESSION_TMP/song.jsonl"; song_in; shot "lyrics_playing$suffix" 3
  if [ -z "$suffix" ]; then
    # 5. full screen: a tap on the lyrics.
    click 600 400; shot fullscreen 1
  fi
  finish
}

mkdir -p "$SESSION_TMP"
start_xvfb 1600x900
states_1600

# 4. left-aligned, small, piano chords.
write_script "$SESSION_TMP/song.jsonl" "Lantern Street" ""
PREFS=$'TextAlign=0\nTextSize=0\nChordMode=2' run OXS0001 --script "$SESSION_TMP/song.jsonl"
song_in; shot lyrics_piano_left 3; finish

# 6. scores: the demo score from the device's HTTP service, on its second page; then full screen.
write_script "$SESSION_TMP/song.jsonl" "Lantern Street" "__HTTP__"
run_scores() {
  PORT="$(free_port)"; HTTP="$(free_port)"; LOG="$SESSION_TMP/device.scores.jsonl"
  sed "s/__HTTP__/$HTTP/" "$SESSION_TMP/song.jsonl" > "$SESSION_TMP/scores.jsonl"
  start_fake "$LOG" --ws "127.0.0.1:$PORT" --http "127.0.0.1:$HTTP" --demo --serial OX0001 --sync-every 0 \
    --script "$SESSION_TMP/scores.jsonl"
  HOME_DIR="$(fresh_home)"
  start_prompter "$HOME_DIR" --ip 127.0.0.1 --port "$PORT" --serial OX0001
  size_window 1600 900
}
run_scores; song_in; wait_prompter "scores download completed"; click "$SCORES_X" "$BAR_Y"; shot scores 2
click 600 450; shot scores_fullscreen 1.5; finish

# 7. the remote panel of a stage model (above, with the lyrics) and of another model.
write_script "$SESSION_TMP/song.jsonl" "Lantern Street" ""
run OXS0001 --script "$SESSION_TMP/song.jsonl"; song_in; shot panel_oxs 1.5; finish
run TK0001 --script "$SESSION_TMP/song.jsonl"; song_in; shot panel_tk 1.5; finish

# 8. the PIN veil, then the dialog with two digits typed.
run OX0001 --pin 1234; wait_prompter "background rendered"; linked; shot pin_veil 1
click "$PANEL_X" "$BAND_Y"; sleep 0.8
dialog="$(xdotool search --onlyvisible --name 'PIN Controllo Remoto' | head -1 || true)"
[ -n "$dialog" ] && xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 80 12; shot pin_dialog 0.8; finish

# 9. the levels drawer (the P key).
run OX0001; wait_prompter "background rendered"; sleep 0.2; xdotool key p; shot levels_drawer 1; finish

# 10. the settings drawer of a 1200 px window, and the background colour dialog.
settings_states() {
  local suffix="${1:-}"
  WIN_W=1200 run OX0001 --no-panel; linked
  # The panel sits at the right: the title bar's icons move with the narrower main area.
  click $((SETTINGS_X - 400)) "$TITLE_Y"; shot "settings_drawer$suffix" 1
  xdotool mousemove --sync 1000 "$BACKGROUND_BUTTON_Y" click 1; shot "color_dialog$suffix" 1
  finish
}
settings_states

# 11. keyboard help; the remote-unavailable dialog (no panel data yet).
run OX0001 --no-panel; linked; click "$KEYBOARD_X" "$TITLE_Y"; shot keyboard_help 1; finish
run OX0001 --no-panel; linked; click "$REMOTE_X" "$BAR_Y"; shot remote_unavailable 1; finish

# Songs of the later pictures: "change" plays one song at its 21st row, then (at 5 s) the device
# goes straight to another from its start; "rtl" has Arabic, mixed and Hebrew rows; "long" has
# rows too long for any window's one line.
write_special() {
  local file="$1" kind="$2"
  python3 - "$file" "$kind" <<'PY'
import json, sys
path, kind = sys.argv[1], sys.argv[2]
def song(title, texts, offset, chords=True):
    rows, chs, tick = [], [], 1000
    for r, text in enumerate(texts):
        marks, at = [], 0
        for w in text.split(" "):
            at += len(w) + 1
            marks.append({"charat": min(at, len(text)), "tick": tick})
            tick += 400
        rows.append({"text": text, "end_tick": tick, "syl": marks})
        if chords:
            chs.append({"tick": tick - 1200, "chord": ["C", "Am7", "F", "G7", "Dm", "Em"][r % 6]})
        tick += 300
    return {"status": 1, "offset": offset(rows), "title": title, "artist": "The Invented Ensemble",
            "text_json": {"rows": rows, "version": 1}, "chords_json": {"chords": chs}}
def play(s):
    return {"command": "play-song", "data": {"id_device": None, "song": s}}
words = ["ta", "lo", "mi", "ven", "sa", "ri", "no", "del", "fe", "lun", "ca", "po"]
lines = [" ".join(words[(r * 3 + w) % len(words)] + words[(r + w) % len(words)] for w in range(4 + r % 3)) for r in range(40)]
out = [{"on": "request-play"}, {"on": "request-sync"}]
def first(s):
    out.append({"at_ms": 2500, "send": play(s)})
    out.append({"at_ms": 2500, "send": {"command": "sync", "data": {"status": 1, "offset": s["offset"]}}})
if kind == "change":
    first(song("Lantern Street", lines, lambda rows: rows[20]["syl"][1]["tick"]))
    out.append({"at_ms": 5000, "send": play(song("Paper Harbour", [l.upper() for l in lines[5:]], lambda rows: 0))})
elif kind == "rtl":
    texts = ["قمر فوق البحر يغني لنا الليلة", "نغني Luna 2024 معا حتى الصباح", "שיר ערש על הים הכחול",
             "Mixed line with عربي in the middle", "الريح تحمل صوتنا بعيدا"] * 4
    first(song("Two Directions", texts, lambda rows: rows[1]["syl"][3]["tick"] - 1500))
else:
    texts = [" ".join(words[(r + w) % len(words)] * 2 for w in range(10 + r % 4)) for r in range(20)]
    first(song("Long Lines", texts, lambda rows: rows[2]["syl"][4]["tick"] - 3000))
with open(path, "w") as f:
    for o in out:
        f.write(json.dumps(o, ensure_ascii=False) + "\n")
PY
}

# 13. A song change while playing: the next song from its top, nothing of the old one lit.
write_special "$SESSION_TMP/change.jsonl" change
run OX0001 --script "$SESSION_TMP/change.jsonl"; song_in; shot song_change_before 1.5
wait_prompter "Paper Harbour"; shot song_change 0.8; finish

# 14. Right-to-left rows, centred, the second row half sung.
write_special "$SESSION_TMP/rtl.jsonl" rtl
run OX0001 --script "$SESSION_TMP/rtl.jsonl"; song_in; shot right_to_left 1.5; finish

# 15. Resized windows: a song that arrived in an 800 x 600 window, then the window made large;
# and the same song arriving large, then the window made small. Rows wrap for the width shown.
write_special "$SESSION_TMP/long.jsonl" long
WIN_W=800 WIN_H=600 run OX0001 --script "$SESSION_TMP/long.jsonl"; song_in; sleep 1
size_window 1600 900; shot resized_window 1; finish
run OX0001 --script "$SESSION_TMP/long.jsonl"; song_in; sleep 1
size_window 800 600; shot resized_window_small 1; finish

# 16. A score the device does not have: the viewer says so and offers to try again.
write_script "$SESSION_TMP/song.jsonl" "Lantern Street" "__HTTP__"
run_scores_missing() {
  PORT="$(free_port)"; HTTP="$(free_port)"; LOG="$SESSION_TMP/device.missing.jsonl"
  sed "s/__HTTP__/$HTTP/; s/demo-score.pdf/missing.pdf/" "$SESSION_TMP/song.jsonl" > "$SESSION_TMP/missing.jsonl"
  start_fake "$LOG" --ws "127.0.0.1:$PORT" --http "127.0.0.1:$HTTP" --demo --serial OX0001 --sync-every 0 \
    --script "$SESSION_TMP/missing.jsonl"
  HOME_DIR="$(fresh_home)"
  start_prompter "$HOME_DIR" --ip 127.0.0.1 --port "$PORT" --serial OX0001
  size_window 1600 900
}
run_scores_missing; song_in; wait_prompter "scores download completed"; click "$SCORES_X" "$BAR_Y"
shot score_error 1.5; finish

# 12. Italian: connecting and connection lost, lyrics playing, settings and colour dialog.
export LANGUAGE=it LANG=it_IT.UTF-8
states_1600 _it
settings_states _it
unset LANGUAGE
export LANG=C.UTF-8

# Once at 1920 x 1080.
stop_pid "$XVFB_PID"
start_xvfb 1920x1080
write_script "$SESSION_TMP/song.jsonl" "$LONG_TITLE" ""
WIN_W=1920 WIN_H=1080 run OXS0001 --script "$SESSION_TMP/song.jsonl"; song_in; shot lyrics_playing_1920 3; finish

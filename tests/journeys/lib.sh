# Shared helpers for journeys: the real program under Xvfb, driven with
# xdotool, looked at with ImageMagick. Source it; a journey runs with
# DISPLAY set by run-all and ZV_BUILD pointing at the build folder.
set -euo pipefail

: "${ZV_BUILD:?ZV_BUILD must name the build folder}"
ZV_PROGRAM=${ZV_PROGRAM:-$ZV_BUILD/Zelvorant}
JOURNEY_OUT=${JOURNEY_OUT:-$(mktemp -d)}
CLIENT_HEIGHT=345

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "  $*"; }

# start_program [args...]: starts the program, sets PROGRAM_PID and WINDOW.
start_program() {
  "$ZV_PROGRAM" "$@" >"$JOURNEY_OUT/program.log" 2>&1 &
  PROGRAM_PID=$!
  WINDOW=""
  for _ in $(seq 1 100); do
    WINDOW=$(xdotool search --onlyvisible --name '^Zelvorant$' 2>/dev/null | head -n 1 || true)
    [[ -n "$WINDOW" ]] && break
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "program ended at start: $(cat "$JOURNEY_OUT/program.log")"
    sleep 0.1
  done
  [[ -n "$WINDOW" ]] || fail "no window titled Zelvorant appeared"
  sleep 0.5
}

# window_size ID -> "W H"
window_size() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w, h}'
}

# capture FILE [ID]: a picture of the window (default: the main window).
capture() {
  import -window "${2:-$WINDOW}" "$1"
}

# pixel FILE X Y -> "R,G,B" of the client-area pixel (X, Y); the menu bar
# sits above the client area, so rows count from the picture's bottom.
pixel() {
  local file=$1 x=$2 y=$3 h
  h=$(identify -format '%h' "$file")
  convert "$file" -format "%[fx:int(255*p{$x,$((h - CLIENT_HEIGHT + y))}.r)],%[fx:int(255*p{$x,$((h - CLIENT_HEIGHT + y))}.g)],%[fx:int(255*p{$x,$((h - CLIENT_HEIGHT + y))}.b)]" info:
}

expect_pixel() {  # FILE X Y R,G,B [what]
  local got
  got=$(pixel "$1" "$2" "$3")
  [[ "$got" == "$4" ]] || fail "${5:-pixel} at $2,$3: expected $4, got $got"
}

# Menu titles sit at fixed places in the menu bar (x from the window's left).
MENU_ZELVORANT_X=30; MENU_SIGNALE_X=85; MENU_HILFE_X=128; MENU_Y=8

# menu_command TITLE_X N: opens the menu at TITLE_X and runs its N-th command
# (separators are skipped by the keyboard).
menu_command() {
  local title_x=$1 n=$2
  xdotool mousemove --window "$WINDOW" "$title_x" "$MENU_Y" click 1
  sleep 0.4
  for _ in $(seq 1 "$n"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
  sleep 0.4
}

# click_client X Y: a left click at a client-area position.
click_client() {
  local h
  read -r _ h < <(window_size "$WINDOW")
  xdotool mousemove --window "$WINDOW" "$1" $((h - CLIENT_HEIGHT + $2)) click 1
}

# wait_exit SECONDS -> sets EXIT_STATUS, fails when the program does not end.
wait_exit() {
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
      set +e; wait "$PROGRAM_PID"; EXIT_STATUS=$?; set -e
      return 0
    fi
    sleep 0.1
  done
  fail "program did not end within $1 s"
}

# modal_window TITLE_REGEX: waits for a visible window with that title, prints its id.
modal_window() {
  local id=""
  for _ in $(seq 1 50); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

stop_program() {
  kill "$PROGRAM_PID" 2>/dev/null || true
  wait "$PROGRAM_PID" 2>/dev/null || true
}

# control NAME FIELD [WINDOW_TITLE]: a control's state as the program reports
# it (SIGUSR1 writes the report to ZELVORANT_STATE_FILE).
export ZELVORANT_STATE_FILE=$JOURNEY_OUT/state.json
control() {
  rm -f "$ZELVORANT_STATE_FILE"
  kill -USR1 "$PROGRAM_PID"
  for _ in $(seq 1 50); do [[ -s "$ZELVORANT_STATE_FILE" ]] && break; sleep 0.1; done
  python3 - "$ZELVORANT_STATE_FILE" "$1" "$2" "${3:-Zelvorant}" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
value = state[sys.argv[4]][sys.argv[2]][sys.argv[3]]
print(json.dumps(value, ensure_ascii=False) if isinstance(value, (list, dict, bool)) else value)
PY
}

expect_control() {  # NAME FIELD EXPECTED
  local got
  got=$(control "$1" "$2")
  [[ "$got" == "$3" ]] || fail "$1.$2: expected '$3', got '$got'"
}

# Places of the controls used by journeys (client coordinates of their middle).
PICKER_ARROW=(855 131); CONNECT=(772 164); RECORD=(772 222); DISCONNECT=(772 261)
SAMPLE_COUNT_ARROW=(854 294); TRIGGER_CHANNEL_ARROW=(530 326); TRIGGER_BUTTON=(604 326); EDGE_BOX=(363 326)

# choose_from LIST_ARROW_X LIST_ARROW_Y N: opens a drop-down list and chooses
# its N-th entry (the list opens with its first entry highlighted).
choose_from() {
  click_client "$1" "$2"
  sleep 0.5
  for _ in $(seq 2 "$3"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
  sleep 0.3
}

# Shared helpers for journeys: the real program under Xvfb, driven with
# xdotool, looked at with ImageMagick. Source it; a journey runs with
# DISPLAY set by run-all and ZV_BUILD pointing at the build folder.
set -euo pipefail

: "${ZV_BUILD:?ZV_BUILD must name the build folder}"
ZV_PROGRAM=${ZV_PROGRAM:-$ZV_BUILD/Zelvorant}
JOURNEY_OUT=${JOURNEY_OUT:-$(mktemp -d)}
CLIENT_HEIGHT=345

# fail ends the journey wherever it is called: inside $(...), a pipeline or
# a subshell an exit alone would end only that subshell, so the journey's
# own shell is told too (its TERM trap exits non-zero).
JOURNEY_SHELL=$$
fail() {
  echo "FAIL: $*" >&2
  if [[ $BASHPID != "$JOURNEY_SHELL" ]]; then
    kill -TERM "$JOURNEY_SHELL" 2>/dev/null || true
  fi
  exit 1
}
note() { echo "  $*"; }

# Every program a journey starts is ended, by its id, when the journey ends.
STARTED_PIDS=()
end_started_programs() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${STARTED_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap end_started_programs EXIT
trap 'exit 143' TERM INT  # so that a time-out still ends them

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 50 ms until it
# succeeds; fails naming WHAT (and LAST_SEEN, when the command set it) after
# SECONDS. Journeys wait for states, never for a fixed time.
wait_until() {
  local seconds=$1 what=$2 tries
  shift 2
  LAST_SEEN=""
  for ((tries = seconds * 20; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "$what did not happen within $seconds s${LAST_SEEN:+ (last seen: $LAST_SEEN)}"
}

# start_program [args...]: starts the program, sets PROGRAM_PID and WINDOW.
# With ZV_LAUNCHER set (an array: a command that runs the program as its only
# child, such as zv-usb-emulator ... --), PROGRAM_PID is that child.
ZV_LAUNCHER=()
start_program() {
  "${ZV_LAUNCHER[@]}" "$ZV_PROGRAM" "$@" >"$JOURNEY_OUT/program.log" 2>&1 &
  PROGRAM_PID=$!
  STARTED_PIDS+=("$PROGRAM_PID")
  if [[ ${#ZV_LAUNCHER[@]} -gt 0 ]]; then
    LAUNCHER_PID=$PROGRAM_PID
    wait_until 10 "the launched program" launched_child
  fi
  WINDOW=""
  wait_until 10 "a window titled Zelvorant" main_window_shown
  # The first show is over once the version line shows the program's version.
  wait_until 10 "the first show" control_matches Label17 text '^Version: '
}

launched_child() {
  kill -0 "$LAUNCHER_PID" 2>/dev/null || fail "the launcher ended: $(cat "$JOURNEY_OUT/program.log")"
  PROGRAM_PID=$(pgrep -P "$LAUNCHER_PID" | head -n 1 || true)
  [[ -n "$PROGRAM_PID" ]]
}

main_window_shown() {
  kill -0 "$PROGRAM_PID" 2>/dev/null || fail "program ended at start: $(cat "$JOURNEY_OUT/program.log")"
  WINDOW=$(xdotool search --all --onlyvisible --pid "$PROGRAM_PID" --name '^Zelvorant$' 2>/dev/null | head -n 1 || true)
  [[ -n "$WINDOW" ]]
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
  wait_until 5 "the menu opening" popup_is QMenu
  key_presses "$n" Down
  xdotool key Return
  wait_until 5 "the menu closing" menu_closed
}

# A command such as "Beenden" may end the program with its menu.
menu_closed() { program_ended || PROGRAM_MAY_END=1 popup_is ""; }

# key_presses N KEY: the key N times, in one go.
key_presses() {
  local keys=()
  for ((i = 0; i < $1; i++)); do keys+=("$2"); done
  [[ ${#keys[@]} -eq 0 ]] || xdotool key "${keys[@]}"
}

# click_client X Y: a left click at a client-area position.
click_client() {
  local h
  read -r _ h < <(window_size "$WINDOW")
  xdotool mousemove --window "$WINDOW" "$1" $((h - CLIENT_HEIGHT + $2)) click 1
}

# wait_exit SECONDS -> sets EXIT_STATUS, fails when the program does not end.
wait_exit() {
  wait_until "$1" "the program ending" program_ended
  set +e; wait "${LAUNCHER_PID:-$PROGRAM_PID}"; EXIT_STATUS=$?; set -e
}
program_ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }

# modal_window TITLE_REGEX: waits for a visible window with that title, prints its id.
modal_window() {
  local id="" tries
  for ((tries = 100; tries > 0; tries--)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.05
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
state_report() {
  local tries
  rm -f "$ZELVORANT_STATE_FILE"
  if ! kill -USR1 "$PROGRAM_PID" 2>/dev/null; then
    [[ -n "${PROGRAM_MAY_END:-}" ]] && return 1
    fail "the program is not running: no state report"
  fi
  for ((tries = 100; tries > 0; tries--)); do
    [[ -s "$ZELVORANT_STATE_FILE" ]] && return 0
    sleep 0.05
  done
  # A caller that waits for the program to end may find it gone.
  [[ -n "${PROGRAM_MAY_END:-}" ]] && program_ended && return 1
  fail "the program wrote no state report"
}

# state_value KEY...: a value of the state report, keys from the top.
state_value() {
  state_report || return 1
  python3 - "$ZELVORANT_STATE_FILE" "$@" <<'PY'
import json, sys
value = json.load(open(sys.argv[1]))
try:
    for key in sys.argv[2:]:
        value = value[key]
except (KeyError, TypeError):
    value = None
print(json.dumps(value, ensure_ascii=False) if isinstance(value, (list, dict, bool)) else value)
PY
}

control() { state_value "${3:-Zelvorant}" "$1" "$2"; }

# The open menu or list ("" for none), as a class name.
popup_is() {
  LAST_SEEN=$(state_value popup)
  [[ "$LAST_SEEN" == "$1" ]]
}

control_is() {  # NAME FIELD EXPECTED [WINDOW_TITLE]
  LAST_SEEN=$(control "$1" "$2" "${4:-}")
  [[ "$LAST_SEEN" == "$3" ]]
}

control_matches() {  # NAME FIELD REGEX [WINDOW_TITLE]
  LAST_SEEN=$(control "$1" "$2" "${4:-}")
  [[ "$LAST_SEEN" =~ $3 ]]
}

# expect_control NAME FIELD EXPECTED [SECONDS]: the control reaches that
# state within SECONDS (default 5).
expect_control() {
  wait_until "${4:-5}" "$1.$2 becoming '$3'" control_is "$1" "$2" "$3"
}

# wait_settled X Y W H: waits until a client-area region of the main window
# shows the same picture twice in a row (a redraw is over).
wait_settled() {
  SETTLED_PREVIOUS=""
  wait_until 5 "the region $1,$2 ${3}x$4 settling" region_unchanged "$@"
}
region_unchanged() {
  local h now
  read -r _ h < <(window_size "$WINDOW")
  now=$(import -window "$WINDOW" -crop "$3x$4+$1+$((h - CLIENT_HEIGHT + $2))" +repage rgb:- | md5sum)
  [[ "$now" == "$SETTLED_PREVIOUS" ]] && return 0
  SETTLED_PREVIOUS=$now
  return 1
}

# Places of the controls used by journeys (client coordinates of their middle).
PICKER_ARROW=(855 131); CONNECT=(772 164); RECORD=(772 222); DISCONNECT=(772 261)
SAMPLE_COUNT_ARROW=(854 294); TRIGGER_CHANNEL_ARROW=(530 326); TRIGGER_BUTTON=(604 326); EDGE_BOX=(363 326)

# choose_from LIST_ARROW_X LIST_ARROW_Y N: opens a drop-down list and chooses
# its N-th entry.
choose_from() {
  click_client "$1" "$2"
  wait_until 5 "the list opening" popup_is QComboBoxPrivateContainer
  xdotool key Home
  key_presses $(($3 - 1)) Down
  xdotool key Return
  wait_until 5 "the list closing" popup_is ""
}

# other_windows: the program's visible windows besides the main window.
other_windows() {
  xdotool search --all --onlyvisible --pid "$PROGRAM_PID" --name '.' 2>/dev/null | grep -vx "$WINDOW" || true
}

# wait_for_window: sets OTHER_WINDOW to the first other window that appears.
wait_for_window() {
  wait_until 5 "another window" other_window_open
}
other_window_open() {
  OTHER_WINDOW=$(other_windows | head -n 1)
  [[ -n "$OTHER_WINDOW" ]]
}

wait_no_window() {
  wait_until 3 "the other windows closing" no_other_window
}
no_other_window() {
  LAST_SEEN=$(other_windows | xargs -r -n1 xdotool getwindowname | tr '\n' ' ')
  [[ -z "$LAST_SEEN" ]]
}

file_exists() { [[ -e "$1" ]]; }

dialog_ready() {
  LAST_SEEN=$(state_value focus)
  [[ "$LAST_SEEN" == fileNameEdit ]]
}

# type_into_dialog TEXT: types a file name into the file dialog that just
# opened (its name field has the focus) and presses Return.
type_into_dialog() {
  wait_for_window
  xdotool windowfocus --sync "$OTHER_WINDOW"
  # The dialog's name field has the focus once it shows its first folder.
  wait_until 5 "the dialog's name field" dialog_ready
  xdotool type --delay 20 "$1"
  xdotool key Return
  wait_no_window
}

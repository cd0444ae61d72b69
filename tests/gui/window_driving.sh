# shellcheck shell=bash
# Sourced by the window tests on Xvfb: the tools they need, how they fail, waiting for windows
# and for what they draw, their work folder, the window manager, and closing the program's
# window. The test sets work (make_work), pid (the program) and wm (start_window_manager) as it
# goes.

# Exits 77 (skipped) when a tool named is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (tools/install-deps installs it)"
      exit 77
    fi
  done
}

# Says what failed, keeps a picture of the screen and the program's errors, ends both programs.
fail() {
  echo "FAILED: $*"
  import -window root "$work/failure.png" 2>/dev/null && echo "  screen: $work/failure.png"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -f "$work/kelvane.err" ] && sed 's/^/  kelvane: /' "$work/kelvane.err"
  exit 1
}

# Waits up to $1 seconds for a visible window named $2 (a regular expression); prints its id.
# Polled: a search that meets a window going away (a box just closed) fails at once.
wait_window() {
  local end=$((SECONDS + $1)) id
  while [ $SECONDS -lt $end ]; do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Waits up to $1 seconds for a visible window named $2 other than the window $3 (a box with the
# caption of the main window, say); prints its id.
wait_other_window() {
  local end=$((SECONDS + $1)) id
  while [ $SECONDS -lt $end ]; do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -vx "$3" | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# The frames the window $1 has drawn on screen so far: the program, given KELVANE_DRAW_LOG
# (make_work sets it), adds a line "XID FRAMES" there each time a window's frame has reached
# the X server.
drawn_frames() {
  awk -v id="$1" '$1 == id { n = $2 } END { print n + 0 }' "$KELVANE_DRAW_LOG" 2>/dev/null || echo 0
}

# Waits up to $1 seconds for the window $2 to draw a frame after its frame $3 (0 when not
# given: its first), so that a screenshot shows what it drew, not a window still black.
wait_drawn() {
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    [ "$(drawn_frames "$2")" -gt "${3:-0}" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $1 seconds for the window named $2 to go.
wait_gone() {
  for _ in $(seq $(($1 * 10))); do
    xdotool search --onlyvisible --name "$2" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# A fresh work folder $1 with an empty home, which is HOME from here on, with no CUPS server
# and no user settings, and the program's draw log; sets work to its whole path.
make_work() {
  rm -rf "$1"
  mkdir -p "$1/home"
  work=$(cd "$1" && pwd)
  export HOME=$work/home CUPS_SERVER=$work/no-cups.sock XDG_CONFIG_HOME=$work/home/.config
  export KELVANE_DRAW_LOG=$work/draws.log
}

# Starts openbox and waits until it manages the screen (it names its check window on the root).
start_window_manager() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  local end=$((SECONDS + 30))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ $SECONDS -lt $end ] && kill -0 "$wm" 2>/dev/null || fail "openbox did not start"
    sleep 0.1
  done
}

# Asks the program's window $1 to close (with the close_window program $2); the program must
# then end with status 0. Ends the window manager.
close_and_expect_exit() {
  "$2" "$1" || fail "could not ask the window to close"
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs after its window was closed"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "exit status $status after closing the window"
  kill "$wm" 2>/dev/null || true
  wm=
}

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Jelvane on a document in an X server of its own (Xvfb), and drives it as a user would:
# the window must appear and draw, Start must set the clock running, Pause must stop it, and
# Quit must end the program cleanly with the stamped chapter saved in the document.
# Usage: run_under_xvfb.sh JELVANE BUS_CONFIG
# It runs itself on a private session bus (BUS_CONFIG, one without service folders), so that Qt
# neither reaches the user's bus nor autolaunches a stray one.
set -euo pipefail

jelvane=$1
bus_config=$2

if [ "${JELVANE_LAUNCH_BUS:-}" != private ]; then
  export JELVANE_LAUNCH_BUS=private
  exec dbus-run-session --config-file="$bus_config" -- bash "$0" "$@"
fi

scratch=$(mktemp -d)
xvfb_pid=""
app_pid=""

# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"

cleanup() {
  stop "$app_pid"
  stop "$xvfb_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$scratch/app.log" ]; then
    echo "--- jelvane output:" >&2
    cat "$scratch/app.log" >&2
  fi
  exit 1
}

if ! start_xvfb 1280x800x24; then
  echo "Xvfb could not be started: skipped" >&2
  [ -s "$scratch/xvfb.log" ] && cat "$scratch/xvfb.log" >&2
  exit 77
fi

# Settings, autosaves, caches and sound clients all stay in the scratch folder.
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'autospawn = no\n' >"$scratch/pulse-client.conf"
export PULSE_CLIENTCONFIG="$scratch/pulse-client.conf"
unset PULSE_SERVER WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

doc="$scratch/launch.jelvane"
printf -- '- Intro\n- News\n- Outro\n' >"$scratch/order.txt"
"$jelvane" new --templates "$scratch/order.txt" "$doc" || fail "jelvane new failed"

"$jelvane" "$doc" >"$scratch/app.log" 2>&1 &
app_pid=$!

alive() { kill -0 "$app_pid" 2>/dev/null || fail "jelvane exited early"; }

window=""
find_window() {
  alive
  window=$(xdotool search --onlyvisible --name '^launch.* Jelvane$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ]
}
wait_for find_window || fail "no document window within $wait_limit s"

eval "$(xdotool getwindowgeometry --shell "$window")"
shot() { import -window "$window" "$scratch/$1.png"; }

# Mapped is not yet drawn: wait for the window to show more than a few flat colours.
colours=0
drawn() {
  shot window
  colours=$(convert "$scratch/window.png" -format %k info:)
  [ "$colours" -gt 10 ]
}
wait_for drawn || fail "the window drew only $colours colours"

# The clock sits in the toolbar strip under the menu bar, right of the Start, Delete, Next and Blank
# items and left of Templates; nothing else in that strip changes while the clock runs.
clock() {
  shot clock
  convert "$scratch/clock.png" -crop "$((WIDTH - 300))x60+200+20" +repage -format '%#' info:
}
# Start is the first toolbar item, under the menu bar at the left.
press_start() { xdotool mousemove --window "$window" 27 45 click 1; }

# Sets shown to the clock as it is now; true when that differs from $1.
shown=""
clock_differs_from() {
  alive
  shown=$(clock)
  [ "$shown" != "$1" ]
}

stopped=$(clock)
press_start
# The start sound may hold the clock back for a moment.
wait_for clock_differs_from "$stopped" || fail "the clock did not change after Start"
running=$shown
wait_for clock_differs_from "$running" || fail "the clock did not keep running"
# The window title says it too.
titled() { xdotool getwindowname "$window" | grep -q -- " — $1 — Jelvane\$"; }
wait_for titled Recording || fail "the title does not say Recording: $(xdotool getwindowname "$window")"

# A pause shows in the title and in a clock that holds still. Whether it really stopped, Quit
# tells below: it is refused while recording.
press_start
wait_for titled Paused || fail "the title does not say Paused: $(xdotool getwindowname "$window")"
held_still() {
  local before
  before=$(clock)
  sleep 0.5
  ! clock_differs_from "$before"
}
wait_for held_still || fail "the clock still runs after Pause"

# Quit is refused while recording, so it also proves that Pause stopped the recording.
xdotool windowfocus --sync "$window"
xdotool key ctrl+q
gone() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for gone || fail "jelvane did not quit within $wait_limit s (still recording?)"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "jelvane exited with status $status"

# Start stamped the first template as a chapter; quitting must have saved it.
titles=$("$jelvane" export --format tags "$doc" -) || fail "the saved document cannot be read"
[ "$titles" = "Intro, " ] || fail "the saved document holds \"$titles\", not the Intro chapter"

# The X server goes away in the middle of a show (the desktop session crashed): Qt ends the
# program at once, and the title being typed is still written into the document.
stop "$xvfb_pid"
start_xvfb 1280x800x24 || fail "a second X server could not be started"
doc="$scratch/gone.jelvane"
"$jelvane" new --templates "$scratch/order.txt" "$doc" || fail "jelvane new failed"
"$jelvane" "$doc" >"$scratch/app.log" 2>&1 &
app_pid=$!
find_gone_window() {
  alive
  window=$(xdotool search --onlyvisible --name '^gone.* Jelvane$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ]
}
wait_for find_gone_window || fail "no document window within $wait_limit s"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The chapter rows, under the toolbar and the column titles.
rows() {
  import -window "$window" "$scratch/rows.png"
  convert "$scratch/rows.png" -crop "${WIDTH}x40+0+95" +repage -format '%#' info:
}
xdotool windowfocus --sync "$window"
xdotool key ctrl+r
wait_for titled Recording || fail "the title does not say Recording: $(xdotool getwindowname "$window")"
before=$(rows)
# Start set Intro, whose title opened for typing with its text selected.
xdotool type --delay 20 "Typed as X went"
shown_rows=""
typing_shown() {
  local now
  now=$(rows)
  [ "$now" != "$before" ] && [ "$now" = "$shown_rows" ] && return 0
  shown_rows=$now
  return 1
}
wait_for typing_shown || fail "the typing did not show"
stop "$xvfb_pid"
xvfb_pid=""
wait_for gone || fail "jelvane did not end once its X server was gone"
app_pid=""
titles=$("$jelvane" export --format tags "$doc" -) || fail "the document cannot be read"
[ "$titles" = "Typed as X went, " ] || fail "the document holds \"$titles\", not the typed title"

echo "launched, drew $colours colours, clock ran and paused, quit cleanly; the typing outlived the X server"

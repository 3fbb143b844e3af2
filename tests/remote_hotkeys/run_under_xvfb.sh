#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the X11 hotkey tests in an X server of their own (Xvfb): first the test program in
# "grab" mode, as another program that holds one combination and has the focus, then the
# tests themselves. Skips (77) only when no X server can be started.
# Usage: run_under_xvfb.sh TEST_PROGRAM
set -euo pipefail

program=$1
scratch=$(mktemp -d)
xvfb_pid=""
grabber_pid=""

# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"

cleanup() {
  stop "$grabber_pid"
  stop "$xvfb_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT

if ! start_xvfb 1024x768x24; then
  echo "Xvfb could not be started: skipped" >&2
  [ -s "$scratch/xvfb.log" ] && cat "$scratch/xvfb.log" >&2
  exit 77
fi

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A bus that is not there: Qt must neither reach the user's bus nor autolaunch one.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

"$program" grab >"$scratch/grabber.out" 2>"$scratch/grabber.log" &
grabber_pid=$!
# Its window's id, or its end.
wait_for eval '[ -s "$scratch/grabber.out" ] || ! kill -0 "$grabber_pid" 2>/dev/null' || true
window=$(head -n1 "$scratch/grabber.out" 2>/dev/null || true)
if [ -z "$window" ]; then
  echo "FAIL: the grabbing client did not come up" >&2
  cat "$scratch/grabber.log" >&2
  exit 1
fi
export JV_FOCUSED_WINDOW="$window"

"$program"

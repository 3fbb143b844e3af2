#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshots under a private X server and session bus: the light and the dark
# palette at scale 1, and both at QT_SCALE_FACTOR=2. Fails when a picture shows a text cut off
# (jv_screenshots checks each) or none could be taken; exits 77 when no X server can start.
# Usage: take.sh JV_SCREENSHOTS OUTPUT_DIR SESSION_BUS_CONFIG
set -euo pipefail

program=$1
out=$2
bus_config=$3

if [ "${JV_SCREENSHOTS_BUS:-}" != private ]; then
  export JV_SCREENSHOTS_BUS=private
  exec dbus-run-session --config-file="$bus_config" -- bash "$0" "$@"
fi

scratch=$(mktemp -d)
# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"
trap 'stop "${xvfb_pid:-}"; rm -rf "$scratch"' EXIT

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# The same look everywhere: Qt's own style and no desktop theme, whatever the machine has.
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_STYLE_OVERRIDE=Fusion
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

start_xvfb 2600x1600x24 || { echo "no X server" >&2; exit 77; }
mkdir -p "$out"
"$program" "$out" light
"$program" "$out" dark
QT_SCALE_FACTOR=2 "$program" "$out" light
QT_SCALE_FACTOR=2 "$program" "$out" dark

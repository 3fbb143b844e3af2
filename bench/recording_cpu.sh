#!/usr/bin/env bash
# The CPU the application uses while a show records with its window open: the real program
# under Xvfb on a private session bus, recording started over OSC, measured over 10 s from the
# kernel's account of the process (utime + stime). Usage: bench/recording_cpu.sh [JELVANE]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bench/src/jelvane}"
[ -x "$bin" ] || bash tools/build.sh bench >&2
scratch="$(mktemp -d)"
xvfb_pid=""
session_pid=""
# shellcheck source=../tests/xvfb.sh
. tests/xvfb.sh
trap 'stop "$session_pid"; stop "$xvfb_pid"; rm -rf "$scratch"' EXIT
start_xvfb 1400x800x24 || { echo "Xvfb could not be started" >&2; exit 1; }

export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
port=$((20000 + RANDOM % 20000))
dbus-run-session -- "$bin" --osc-port "$port" >"$scratch/app.log" 2>&1 &
session_pid=$!
sleep 3
pid="$(pgrep -n -f -- "$bin --osc-port $port$")"
oscsend localhost "$port" /jv/toggleRecording f 1
sleep 4
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep 10
after="$(ticks)"
stop "$pid"
awk -v t="$((after - before))" -v hz="$hz" \
  'BEGIN { printf "CPU while recording for 10 s with a window: %.2f%% of one core (%d ticks of 1/%d s)\n", t / hz / 10 * 100, t, hz }'

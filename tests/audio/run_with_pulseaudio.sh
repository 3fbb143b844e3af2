#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the audio test program twice: against a private PulseAudio with two null sinks (a, b)
# and a null source, then with no sound server at all. Everything lives in a fresh runtime
# folder, so the user's own sound server is never seen or touched.
set -euo pipefail

binary=$1
shift

if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
  echo "pulseaudio or pactl missing: skipped" >&2
  exit 77
fi

scratch=$(mktemp -d)
pulse_pid=""

stop_pulseaudio() {
  [ -n "$pulse_pid" ] || return 0
  kill "$pulse_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pulse_pid" 2>/dev/null || true
  pulse_pid=""
}

cleanup() {
  stop_pulseaudio
  rm -rf "$scratch"
}
trap cleanup EXIT

# Clients must never start a server of their own, least of all in the no-server run.
printf 'autospawn = no\n' >"$scratch/client.conf"
export PULSE_CLIENTCONFIG="$scratch/client.conf"
unset PULSE_SERVER
export HOME="$scratch/home"
mkdir -p "$HOME" "$scratch/with-server" "$scratch/without-server"
chmod 700 "$scratch/with-server" "$scratch/without-server"

export XDG_RUNTIME_DIR="$scratch/with-server"
# -n: none of the system's configuration, so no real device is picked up.
pulseaudio -D -n --load=module-native-protocol-unix --exit-idle-time=-1 \
  --realtime=no --high-priority=no --log-level=error
# A busy machine (or a sanitizer build) can take many seconds to bring the server up.
for _ in $(seq $((600 * ${JELVANE_TEST_SLOWDOWN:-1}))); do
  [ -s "$XDG_RUNTIME_DIR/pulse/pid" ] && pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
pactl info >/dev/null

pactl load-module module-null-sink sink_name=a sink_properties=device.description=A >/dev/null
pactl load-module module-null-sink sink_name=b sink_properties=device.description=B >/dev/null
# An input, to prove inputs are not offered as outputs.
pactl load-module module-null-source source_name=mic description=Microphone >/dev/null
# Not the first sink, so that falling back to the first device is told apart from the default.
pactl set-default-sink b

status=0
GTEST_FILTER="*WithPulseAudio*" JELVANE_TEST_SOUND_SERVER=pulseaudio "$binary" "$@" || status=1
stop_pulseaudio

export XDG_RUNTIME_DIR="$scratch/without-server"
GTEST_FILTER="*WithoutSoundServer*" JELVANE_TEST_SOUND_SERVER=none "$binary" "$@" || status=1
exit "$status"

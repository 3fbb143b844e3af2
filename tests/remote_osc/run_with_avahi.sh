#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a system bus of its own, where the program starts and stops its own
# Avahi daemon. As root it runs in a network namespace of its own too (loopback only, a private
# /run/avahi-daemon), so nothing is announced on the real network and a system daemon that
# may run on this computer is neither disturbed nor in the way.
set -euo pipefail

if [ -z "${JELVANE_AVAHI_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] &&
  unshare --mount --net true 2>/dev/null; then
  export JELVANE_AVAHI_NAMESPACE=1
  exec unshare --mount --net --fork -- "$0" "$@"
fi
if [ -n "${JELVANE_AVAHI_NAMESPACE:-}" ]; then
  ip link set lo up
  mkdir -p /run/avahi-daemon
  mount -t tmpfs tmpfs /run/avahi-daemon
else
  # Outside a namespace the daemon needs /run/avahi-daemon to itself.
  if [ -e /run/avahi-daemon/pid ] && kill -0 "$(cat /run/avahi-daemon/pid)" 2>/dev/null; then
    echo "a system Avahi daemon runs here and no namespace can be made: skipped" >&2
    exit 77
  fi
  if ! mkdir -p /run/avahi-daemon 2>/dev/null || [ ! -w /run/avahi-daemon ]; then
    echo "/run/avahi-daemon is not writable (the test wants root): skipped" >&2
    exit 77
  fi
fi

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
bus_pid=""
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sed "s|@SOCKET@|$work/system_bus_socket|" "$here/data/system-bus.conf" >"$work/bus.conf"
dbus-daemon --config-file="$work/bus.conf" --fork --print-pid=3 3>"$work/bus.pid"
bus_pid="$(cat "$work/bus.pid")"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
export JELVANE_TEST_AVAHI_CONF="$here/data/avahi-daemon.conf"
"$@"

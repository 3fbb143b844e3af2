# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts that run under a private X server. Expects $scratch (a folder of the
# script's own); sets xvfb_pid and DISPLAY.

# Seconds a script gives something it waits for: generous, since a busy two-core machine or a
# sanitizer build (JELVANE_TEST_SLOWDOWN) can be many times slower; a passing run never waits
# that long.
wait_limit=$((60 * ${JELVANE_TEST_SLOWDOWN:-1}))

# Runs a command every 0.1 s until it succeeds; fails once wait_limit seconds have passed.
wait_for() {
  local end=$((SECONDS + wait_limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Ends a process: politely, then after 3 s for good.
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}


# A private X server on a display it picks itself: Xvfb takes the first number it can lock and
# writes it to the -displayfd file once it accepts clients, so two runs on one machine never
# start servers on the same number.
start_xvfb() {
  local screen=${1:-1280x800x24}
  command -v Xvfb >/dev/null || return 1
  : >"$scratch/display"
  Xvfb -screen 0 "$screen" -nolisten tcp -displayfd 3 \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  wait_for eval '[ -s "$scratch/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null' || true
  if [ -s "$scratch/display" ]; then
    export DISPLAY=":$(tr -d '[:space:]' <"$scratch/display")"
    return 0
  fi
  stop "$xvfb_pid"
  xvfb_pid=""
  return 1
}

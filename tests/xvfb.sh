# Shared by the scripts that run under a private X server. Expects $scratch (a folder of the
# script's own); sets xvfb_pid and DISPLAY.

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


# A free display from 90 up, away from the ones desktops use. Xvfb writes the number to the
# -displayfd file once it accepts clients; a taken display makes it exit instead.
start_xvfb() {
  local screen=${1:-1280x800x24}
  command -v Xvfb >/dev/null || return 1
  local n
  for n in $(seq 90 129); do
    [ -e "/tmp/.X$n-lock" ] && continue
    : >"$scratch/display"
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -displayfd 3 \
      3>"$scratch/display" 2>"$scratch/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 50); do
      if [ -s "$scratch/display" ]; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop "$xvfb_pid"
    xvfb_pid=""
  done
  return 1
}

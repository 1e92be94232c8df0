# Sourced by the rig's server scripts (fixtures of ctest).
# stop_pid PIDFILE: ends the server whose process id PIDFILE holds, if it
# still runs (asked to end, then given five seconds to go), and removes
# PIDFILE. No file: nothing to stop.
stop_pid() {
  local pidfile=$1 pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
}

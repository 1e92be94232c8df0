#!/usr/bin/env bash
# Runs every benchmark's run.sh and lets it print its figures.
#   each run.sh gets: QL_HOST_BUILD, QL_WIN_BUILD, QL_WINE (the emulator script)
#
# The run holds the rig prefix's run lock (the one the build's wine-exec takes
# for each program it starts) from its first Wine program to its end, and
# tells wine-exec so (QL_WINE_RUN_LOCK_HELD): a bench starts programs that run
# beside one another, such as a window in the background and the taskkill
# that ends it, and each would otherwise wait for the lock the one before
# still holds. Taking the lock once also keeps a plain `ctest` out of the
# prefix while the figures are taken, and the bench's programs out of a test's
# way. Only this script holds it: every program started here gets the lock's
# descriptor closed, so nothing that outlives the run (Wine's server, its
# desktop) keeps the prefix held.
#
# Every step has a bound: a run.sh's line "# bound: <seconds>" (600 when it
# has none), QL_BENCH_BOUND=<seconds> for all of them. A step past its bound
# is stopped (TERM, then KILL 30 s later), the line "bench <name>: stopped
# after its bound of <n> s" says so, the rig prefix's programs are ended and
# the run goes on with the next bench; the run then fails. ^C or a TERM to
# this script stops the running step the same way.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QL_HOST_BUILD=$(cd "${1:?}" && pwd) QL_WIN_BUILD=$(cd "${2:?}" && pwd)
export QL_WINE="$QL_WIN_BUILD/wine-exec"
prefix=$(sed -n 's/^QL_WINEPREFIX:PATH=//p' "$QL_WIN_BUILD/CMakeCache.txt")
[ -n "$prefix" ] || { echo "bench: no QL_WINEPREFIX in $QL_WIN_BUILD/CMakeCache.txt"; exit 1; }
rig_wineserver() { WINEPREFIX="$prefix" /usr/lib/wine/wineserver "$@" {held}>&-; }

step_pid="" held=""
stop_step() {
  [ -n "$step_pid" ] && kill -TERM "$step_pid" 2>/dev/null && wait "$step_pid" 2>/dev/null
  step_pid=""
}
finish() {
  local rc=$?
  trap '' INT TERM HUP
  stop_step
  # The prefix's programs are this run's only while it holds the lock.
  [ -z "$held" ] || rig_wineserver -k 2>/dev/null
  exit $rc
}
trap finish EXIT
trap 'echo "bench: stopped by a signal"; exit 130' INT TERM HUP

# A plain `ctest` holds the lock a program at a time and a test run only while
# it copies the prefix into its slots: the wait for it is short.
mkdir -p "$(dirname "$prefix")"
exec {lock}>"$prefix.run-lock"
if ! flock -w 600 "$lock"; then
  echo "bench: the rig prefix $prefix stayed in use for 600 s (a test run?)"
  exit 1
fi
held=$lock
export QL_WINE_RUN_LOCK_HELD="$prefix.run-lock"

# step <name> <bound in s> <command...>: runs the command in a process group
# of its own (timeout's), with the lock's descriptor closed; the run's
# signals reach it through stop_step.
step() {
  local name=$1 bound=$2 rc=0
  shift 2
  timeout -k 30 "$bound" "$@" </dev/null {held}>&- &
  step_pid=$!
  wait "$step_pid" || rc=$?
  step_pid=""
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "bench $name: stopped after its bound of $bound s"
    # What the step left running in the rig prefix would hold its server.
    rig_wineserver -k 2>/dev/null
    rig_wineserver -p 60 </dev/null
  fi
  return "$rc"
}
bound_of() { # run.sh
  local bound
  bound=${QL_BENCH_BOUND:-$(sed -n 's/^# bound: \([0-9][0-9]*\)$/\1/p' "$1" | head -n 1)}
  echo "${bound:-600}"
}

step prefix 600 "$here/tools/wine-prefix.sh" "$prefix" ||
  { echo "bench: the rig's Wine prefix could not be made"; exit 1; }
rig_wineserver -p 60 </dev/null
step wine-start 120 "$QL_WINE" cmd.exe /c exit 0 >/dev/null 2>&1
rc=0
for run in "$here"/bench/*/run.sh; do
  [ -f "$run" ] || continue
  name=$(basename "$(dirname "$run")")
  echo "== bench $name"
  step "$name" "$(bound_of "$run")" bash "$run" || { echo "bench $name failed"; rc=1; }
done
exit $rc

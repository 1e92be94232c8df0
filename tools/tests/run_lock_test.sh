#!/usr/bin/env bash
# A runner that holds the rig prefix's run lock for its whole run (as
# tools/run-bench.sh does) and names it to wine-exec can run its Windows
# programs beside one another: one left running in the background, then a
# second one that finds it and ends it, as the window start bench ends the
# installer with taskkill. Before, each wine-exec waited for the lock the
# first still held, for ever. Every call here has a bound, so that wait fails
# the test with a line saying so instead of hanging it.
#   run_lock_test.sh <wine-exec> <rig prefix> <ql_child_wait.exe>
set -uo pipefail
wine_exec=${1:?} prefix=${2:?} program=${3:?}
name=$(basename "$program")
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

exec {lock}>"$prefix.run-lock"
flock -w 300 "$lock" || { echo "the rig prefix stayed in use for 300 s"; exit 1; }
export QL_WINE_RUN_LOCK_HELD="$prefix.run-lock"
# Every program gets the lock's descriptor closed: only this script holds it.
run() { timeout -k 10 120 "$wine_exec" "$@" {lock}>&- </dev/null; }

waiter=""
cleanup() {
  [ -z "$waiter" ] && return
  run taskkill /f /im "$name" >/dev/null 2>&1
  kill "$waiter" 2>/dev/null
  wait "$waiter" 2>/dev/null
}
trap cleanup EXIT

# Waits for ever until it is ended.
"$wine_exec" "$program" {lock}>&- </dev/null >/dev/null 2>&1 &
waiter=$!

# Each taskkill is a second program of the run while the first one runs; it
# fails until the first one is there to end.
ended=no
for _ in $(seq 100); do
  run taskkill /f /im "$name" >/dev/null 2>&1
  rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    fail "taskkill waited 120 s for the lock its run holds"
    break
  fi
  if [ "$rc" = 0 ]; then ended=yes; break; fi
  kill -0 "$waiter" 2>/dev/null || { fail "$name ended by itself"; break; }
done
if [ "$ended" = yes ]; then
  wait "$waiter"
  status=$?
  waiter=""
  # ql_child_wait ends with 7 only when its wait ran out, which it never does.
  [ "$status" != 7 ] || fail "$name was not ended by taskkill"
elif [ "$failures" = 0 ]; then
  fail "taskkill never found $name running"
fi

if [ "$failures" = 0 ]; then
  echo "the run's programs ran beside one another, the second ended the first"
fi
((failures == 0))

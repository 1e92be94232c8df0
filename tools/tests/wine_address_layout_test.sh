#!/usr/bin/env bash
# Every Wine process of a test run keeps its addresses unrandomized
# (tools/wine64.sh), a program that a test program starts as much as the test
# program itself: with them randomized, about one start in 8,000 fails before
# any of the program's code runs. Checked on a program that cmd.exe, run
# through wine-exec, starts: its Linux process must run with ADDR_NO_RANDOMIZE,
# and its C heap must lie below Wine's shared user data at 0x7ffe0000.
#   wine_address_layout_test.sh <wine-exec> <ql_child_wait.exe>
set -uo pipefail
wine_exec=${1:?} program=${2:?}
# A wait no other case's run of the program asks for: it names this run, and
# bounds how long the program outlives a test that is killed.
wait_ms=$((120000 + $$ % 100000))
"$wine_exec" cmd.exe /c "Z:${program//\//\\}" "$wait_ms" </dev/null >/dev/null 2>&1 &
runner=$!
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  kill "$runner" 2>/dev/null
  wait "$runner" 2>/dev/null
}
trap cleanup EXIT

# The started program's own Wine process: its command line is the program's
# (cmd.exe's ends with the same words but starts with cmd.exe's name), and it
# runs Wine's loader, not a script or tool on the way to it.
for _ in $(seq 300); do
  for candidate in $(pgrep -f "^[^ ]*ql_child_wait\.exe $wait_ms\$"); do
    [ "$(readlink "/proc/$candidate/exe" 2>/dev/null)" = /usr/lib/wine/wine64 ] || continue
    grep -q '\[heap\]' "/proc/$candidate/maps" 2>/dev/null && pid=$candidate
  done
  [ -n "$pid" ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$pid" ]; then
  echo "FAILED: the program cmd.exe starts did not run (wine-exec ended or 30 s went by)"
  exit 1
fi
personality=$(cat "/proc/$pid/personality" 2>/dev/null)
heap=$(sed -n 's/^\([0-9a-f]*\)-.*\[heap\]$/\1/p' "/proc/$pid/maps" 2>/dev/null | head -1)
if ! [[ $personality =~ ^[0-9a-f]+$ && $heap =~ ^[0-9a-f]+$ ]]; then
  echo "FAILED: the started program ended before its layout was read"
  exit 1
fi
echo "started program: personality $personality, heap at 0x$heap"
failures=0
if (( (16#$personality & 16#0040000) == 0 )); then
  echo "FAILED: the started program's addresses are randomized"
  failures=1
fi
if (( 16#$heap >= 16#7ffe0000 )); then
  echo "FAILED: the started program's heap starts above the shared user data"
  failures=1
fi
exit "$failures"

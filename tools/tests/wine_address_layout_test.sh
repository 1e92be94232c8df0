#!/usr/bin/env bash
# Every Wine process of a test run keeps its addresses unrandomized
# (tools/wine64.sh), a program that a test program starts as much as the test
# program itself: with them randomized, about one start in 8,000 fails before
# any of the program's code runs. Checked on a program that cmd.exe starts
# through wine-exec: its Linux process must run with ADDR_NO_RANDOMIZE, and
# its C heap must lie below Wine's shared user data at 0x7ffe0000.
#   wine_address_layout_test.sh <wine-exec> <ql_child_wait.exe>
set -uo pipefail
wine_exec=${1:?} program=${2:?}
# A wait no other case's run of the program asks for: it names this run.
wait_ms=$((600000 + $$ % 100000))
"$wine_exec" cmd.exe /c "Z:${program//\//\\}" "$wait_ms" </dev/null >/dev/null 2>&1 &
runner=$!
pid=
for _ in $(seq 300); do
  pid=$(pgrep -f "ql_child_wait.exe $wait_ms\$" | head -1)
  [ -n "$pid" ] && grep -q '\[heap\]' "/proc/$pid/maps" 2>/dev/null && break
  pid=
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$pid" ]; then
  echo "FAILED: the program did not start (wine-exec ended or 30 s went by)"
  kill "$runner" 2>/dev/null
  exit 1
fi
personality=$(cat "/proc/$pid/personality")
heap=$(sed -n 's/^\([0-9a-f]*\)-.*\[heap\]$/\1/p' "/proc/$pid/maps" | head -1)
kill "$pid"
wait "$runner" 2>/dev/null
failures=0
if (( (16#$personality & 16#0040000) == 0 )); then
  echo "FAILED: the started program's addresses are randomized (personality $personality)"
  failures=1
fi
if (( 16#$heap >= 16#7ffe0000 )); then
  echo "FAILED: the started program's heap starts at 0x$heap, above the shared user data"
  failures=1
fi
echo "started program: personality $personality, heap at 0x$heap"
exit "$failures"

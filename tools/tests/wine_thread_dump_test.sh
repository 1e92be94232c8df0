#!/usr/bin/env bash
# tools/wine-thread-dump.sh, which a kill-matrix run prints when an installer
# outlives its deadline, on a copy of the rig's prefix where a program of the
# rig blocks for good: the dump names the program and shows a stack for each
# of its threads, the blocked function on the one it blocks in. It ends within
# its bound and with 0 also when winedbg cannot get into a process (the
# program holding the loader lock), when no program matches, and when no Wine
# runs for the prefix at all.
#   wine_thread_dump_test.sh <rig prefix> <ql_child_blocked.exe>
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rig=${1:?} program=${2:?}
dump=$here/wine-thread-dump.sh
work=$(mktemp -d)
prefix=$work/prefix
# Every Wine command below, the wineserver's end among them, is this prefix's.
export WINEPREFIX=$prefix WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe= WINEDEBUG=-all
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

started=()
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null
  /usr/lib/wine/wineserver -w 2>/dev/null
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/wine-prefix-copy.sh" "$rig" "$prefix" || { echo "the rig's prefix $rig could not be copied"; exit 1; }

# start <ready file> <program> <arguments...>: runs the program in the
# prefix, with the ready file's Windows path after the arguments, and waits
# until the file is there.
start() {
  local ready=$1
  shift
  "$here/wine64.sh" "$@" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 600); do
    [ -e "$ready" ] && return 0
    kill -0 "${started[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "$* did not get ready"
  return 1
}

# run_dump <name> <arguments...>: the dump's output in $work/<name>, its
# status in $status and its seconds in $took.
run_dump() {
  local name=$1 begun=$SECONDS
  shift
  # Past the dump's own bound and the 5 s it gives its last winedbg to end:
  # only a dump that ignores its bound meets it.
  timeout -k 5 $((${QL_WINE_DUMP_SECONDS:-60} + 15)) bash "$dump" "$@" >"$work/$name" 2>&1
  status=$?
  took=$((SECONDS - begun))
  echo "--- $name: status $status in $took s"
  cat "$work/$name"
}

# The lines of the dump `file` from the head of the process running
# `program` up to the next process or the dump's end.
process_block() {
  awk -v program="$2" '
    /^== process / { inside = index($0, ") " program ", ") > 0 }
    /^end of the thread dump/ { inside = 0 }
    inside' "$1"
}

# A program blocked in its own functions, on two threads.
start "$work/blocked.ready" "$program" || exit 1
run_dump blocked "$prefix" 'ql_child_blocked'
[ "$status" = 0 ] || fail "the dump ended with $status"
((took <= 70)) || fail "the dump took $took s, past its bound of 60 s and the 5 s given to end winedbg"
block=$(process_block "$work/blocked" ql_child_blocked.exe)
header=$(head -n 1 <<<"$block")
if [[ $header =~ ^==\ process\ 0x[0-9a-f]{8}\ \([0-9]+\)\ ql_child_blocked\.exe,\ ([0-9]+)\ threads?$ ]]; then
  threads=${BASH_REMATCH[1]}
  ((threads >= 2)) || fail "the dump counts $threads threads of ql_child_blocked.exe, which runs two"
  # A thread's section: its head line and its frames ("=>0 0x..." and
  # "  1 0x..."), up to the next thread's head.
  sections=$(awk '
    /^-- thread / { if (head != "") print head, frames; head = $3; frames = 0; next }
    /^(=>| ) *[0-9]+ 0x[0-9a-f]+ / { frames++ }
    END { if (head != "") print head, frames }' <<<"$block")
  [ "$(grep -c . <<<"$sections")" = "$threads" ] ||
    fail "the dump shows $(grep -c . <<<"$sections") of the $threads threads it names"
  while read -r tid frames; do
    [ -z "$tid" ] || ((frames > 0)) || fail "thread $tid of ql_child_blocked.exe has no frame"
  done <<<"$sections"
  main=$(awk '/^-- thread / { if (found) exit; section = "" } { section = section $0 "\n" }
              /BlockedForGoodInMain/ { found = 1 } END { if (found) printf "%s", section }' <<<"$block")
  [ -n "$main" ] || fail "no thread's stack shows BlockedForGoodInMain, where the main thread waits"
  grep -q 'SignalObjectAndWait' <<<"$main" || fail "the main thread's stack shows no Wine frame of its wait"
else
  fail "the dump names no process ql_child_blocked.exe (or not as '== process <id> (<id>) <program>, <n> threads')"
fi
# Dumped and left running: winedbg detaches at the end.
kill -0 "${started[0]}" 2>/dev/null || fail "ql_child_blocked.exe did not outlive its dump"

# A program holding the loader lock: winedbg never gets in, the dump gives up
# within its bound and says so.
cp "$program" "$work/ql_child_loader_lock.exe"
start "$work/lock.ready" "$work/ql_child_loader_lock.exe" loader-lock || exit 1
QL_WINE_DUMP_SECONDS=30 QL_WINE_DUMP_CALL_SECONDS=10 run_dump loader-lock "$prefix" 'loader_lock'
[ "$status" = 0 ] || fail "the dump of a program holding the loader lock ended with $status"
((took <= 40)) || fail "the dump of a program holding the loader lock took $took s, past its bound of 30 s"
grep -q '^== process 0x[0-9a-f]* ([0-9]*) ql_child_loader_lock\.exe, ' "$work/loader-lock" ||
  fail "the dump does not name the program holding the loader lock"
grep -q 'winedbg did not get through' "$work/loader-lock" ||
  fail "the dump does not say that winedbg could not get into the program holding the loader lock"

# No program of that name.
run_dump none "$prefix" 'no_such_program'
[ "$status" = 0 ] || fail "the dump without a matching program ended with $status"
((took <= 70)) || fail "the dump without a matching program took $took s"
grep -q "^no process matching 'no_such_program' runs" "$work/none" || fail "the dump does not say that nothing matched"

# No Wine at all: nothing is started to find that out.
/usr/lib/wine/wineserver -k 2>/dev/null
/usr/lib/wine/wineserver -w 2>/dev/null
run_dump no-wine "$prefix"
[ "$status" = 0 ] || fail "the dump of a prefix without Wine ended with $status"
grep -q '^no wineserver runs for the prefix' "$work/no-wine" || fail "the dump does not say that no Wine runs"
for pid in $(pgrep wineserver); do
  grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && fail "the dump started a wineserver ($pid)"
done

# The copy shares Wine's own files with the rig's prefix: nothing here may
# have written them.
bash "$here/wine-prefix-copy.sh" --written "$prefix" || fail "files shared with the rig's prefix were written"

((failures == 0)) && echo "the thread dump names the blocked program and shows each of its threads' stacks"
exit $((failures > 0))

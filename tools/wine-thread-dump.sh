#!/usr/bin/env bash
# What the Windows programs of a Wine prefix are doing, for a run that passed
# its deadline: each process's id and program, and the stack of each of its
# threads, read with winedbg and printed on standard output as they come.
#
#   wine-thread-dump.sh <prefix> [<program pattern>]
#     only the programs whose name (QuilloraneInstaller.exe) matches the
#     pattern, an extended regular expression of any case; every one without.
#
# It is called when something has already gone wrong: it says what it could
# not read and ends with 0, and it is bounded: it starts no winedbg past 60 s
# (QL_WINE_DUMP_SECONDS), and gives each 20 s (QL_WINE_DUMP_CALL_SECONDS; the
# listing half the whole bound, when that is more) and 5 s more to end.
# winedbg gets into a process through a thread it starts there, which never
# runs while another thread of the process holds the loader lock: winedbg
# then waits for ever. Its attach to a busy installer on a loaded machine
# also once outlasted 20 s, so its time-out alone does not prove that lock.
# Wine ends a process together with a debugger that is ended while
# attached, so such a process is gone after the dump.
#
# A program's own frames show as "<module> (+<offset>)" unless it carries
# DWARF 4, which the rig's programs do not: `nm -n` of its .debug file names
# the function at its image base (0x140000000) + <offset>.
#
# It starts no Wine of its own: with no wineserver up for the prefix no
# program runs there, and winedbg would boot the prefix to say so, or make it
# again once its owner has removed it. So each winedbg goes only to a server
# that runs and a prefix that is there, and may not start a server itself
# (a removal between the check and its start would still leave Wine's
# folders of the prefix made again, with no server and nothing booted).
#
# No -e: a failed step is said, and the dump goes on with the next process.
set -uo pipefail

prefix=${1:?usage: wine-thread-dump.sh <prefix> [<program pattern>]}
pattern=${2:-}
bound=${QL_WINE_DUMP_SECONDS:-60}
call_bound=${QL_WINE_DUMP_CALL_SECONDS:-20}
wine=$(dirname "$(readlink -f "$0")")/wine64.sh  # without address randomization, as every Wine start here
# By its Windows path: by its bare name Wine runs it under start.exe, one
# more process of the prefix to list and to skip.
winedbg='C:\windows\system32\winedbg.exe'
started=$SECONDS

prefix=$(realpath -m "$prefix")
export WINEPREFIX=$prefix
# Wine's own messages would only bury the stacks.
export WINEDEBUG=-all
# The program Wine starts when no server runs for the prefix.
export WINESERVER=/bin/false

echo "thread dump of the Wine prefix $prefix${pattern:+, programs matching '$pattern'}, $(date '+%F %T')"

# Whether a wineserver runs for the prefix, known by the WINEPREFIX it was
# started with (none: ~/.wine).
server_up() {
  local pid entry of
  for pid in $(pgrep wineserver); do
    of=$HOME/.wine
    while IFS= read -r -d '' entry; do
      [[ $entry == WINEPREFIX=* ]] && { of=${entry#WINEPREFIX=}; break; }
    done 2>/dev/null <"/proc/$pid/environ"
    [ "$(realpath -m "$of")" = "$prefix" ] && return 0
  done
  return 1
}

# next_bound [<seconds>]: the seconds the next winedbg may take: <seconds>
# (its own bound by default), or what the whole dump has left; 0 when too
# little is left to get anywhere.
next_bound() {
  local left=$((bound - (SECONDS - started))) most=${1:-$call_bound}
  ((left < 3)) && { echo 0; return; }
  echo $((left < most ? left : most))
}

# debugger <seconds> <winedbg arguments>: what winedbg said, within <seconds>
# (its output up to then when it was ended); its status, 124 or 137 when it
# was ended.
debugger() {
  local seconds=$1
  shift
  timeout -k 5 "$seconds" "$wine" "$winedbg" "$@" </dev/null 2>/dev/null
}

# Whether a winedbg may go to the prefix now: it is there and its server
# runs. Said when not. A removal can still come between this and the start.
reachable() {
  [ -f "$prefix/system.reg" ] && server_up && return 0
  echo "the prefix or its wineserver is gone: no winedbg started"
  return 1
}

if ! server_up; then
  echo "no wineserver runs for the prefix: no Windows program to dump"
  exit 0
fi

# Both lists from one winedbg: each start of Wine's takes seconds on a loaded
# machine, and this one the longest, as it reads every process.
seconds=$(next_bound $((bound / 2 > call_bound ? bound / 2 : call_bound)))
if ((seconds == 0)); then
  echo "no time to list the processes: the dump's $bound s are spent"
  exit 0
fi
reachable || exit 0
lists=$(debugger "$seconds" --command "$(printf 'info proc\ninfo thread')")
status=$?
if ((status != 0)) || [ -z "$lists" ]; then
  echo "winedbg could not list the processes and their threads (status $status within $seconds s)"
  exit 0
fi

# Each process's threads and their names ("wine_threadpool_worker"), from
# "info thread": a process line "<pid> <program>", then a line per thread,
# "\t<tid> <priority> [<name>]". The lines of "info proc" begin with a blank
# or a "=".
declare -A threads_of=() thread_name=()
owner=
while IFS= read -r line; do
  if [[ $line =~ ^([0-9a-f]{8})\  ]]; then
    owner=$((16#${BASH_REMATCH[1]}))
    threads_of[$owner]=
  elif [[ -n $owner && $line =~ ^$'\t'([0-9a-f]{8})\ +-?[0-9]+\ *(.*)$ ]]; then
    tid=$((16#${BASH_REMATCH[1]}))
    threads_of[$owner]+="$tid "
    thread_name[$tid]=${BASH_REMATCH[2]}
  fi
done <<<"$lists"

# The processes as "info proc" lists them: the newest first, each one's
# children below it ("\_ "), so that a run's programs come before the
# services Wine started with the prefix, which the bound may leave out. The
# line marked "=" is this dump's winedbg.
dumped=0
while IFS= read -r line; do
  [[ $line =~ ^\ ([0-9a-f]{8})\ +[0-9]+\ +(\\_\ )*\'(.*)\'$ ]] || continue
  pid=$((16#${BASH_REMATCH[1]}))
  program=${BASH_REMATCH[3]}
  if [ -n "$pattern" ] && ! grep -qiE -- "$pattern" <<<"$program"; then continue; fi
  dumped=$((dumped + 1))
  read -ra tids <<<"${threads_of[$pid]-}"
  count=${#tids[@]}
  printf '== process 0x%08x (%d) %s, %d thread%s\n' "$pid" "$pid" "$program" "$count" "$( ((count == 1)) || echo s)"
  if [ -z "${threads_of[$pid]+listed}" ]; then
    echo "   ended before its threads were listed"
    continue
  fi
  seconds=$(next_bound)
  if ((seconds == 0)); then
    echo "   not dumped: the dump's $bound s are spent"
    continue
  fi
  # winedbg's "bt all" would go through every process of the prefix; here a
  # "bt <tid>" for each thread, each after a "print" of its id, which winedbg
  # echoes and which heads that thread's stack below. Detached at the end:
  # the process goes on.
  commands=
  for tid in "${tids[@]}"; do commands+=$(printf 'print 0x%x\nbt 0x%x\n' "$tid" "$tid")$'\n'; done
  reachable || break
  said=$(debugger "$seconds" --command "${commands}detach" "$pid")
  status=$?
  while IFS= read -r out; do
    if [[ $out =~ ^0x([0-9a-f]+)$ ]]; then
      tid=$((16#${BASH_REMATCH[1]}))
      printf -- '-- thread 0x%08x%s\n' "$tid" "${thread_name[$tid]:+ ${thread_name[$tid]}}"
    elif [[ $out == 'WineDbg starting on pid'* || $out == Backtrace: || $out =~ ^0x[0-9a-f]+\  ]]; then
      # The attach's own lines: its start, and the instruction winedbg's
      # thread in the process stopped at.
      continue
    elif [[ $out =~ ^(Unknown\ thread\ id|Can\'t\ |Exception\ [0-9a-f]+$) ]]; then
      # winedbg's word on a command, not a frame: a thread gone meanwhile,
      # or the fault Wine 8's winedbg takes in its detach after a "bt <tid>"
      # ("Exception c0000005"), which it survives, and so does the process.
      echo "   winedbg: $out"
    elif [ -n "$out" ]; then
      # A frame, or the rest of one whose arguments held a line break.
      echo "$out"
    fi
  done <<<"$said"
  if ((status == 124 || status == 137)); then
    echo "   winedbg did not get through in $seconds s, and was ended (and Wine ends the process with it): it gets" \
         "in through a thread of its own, which does not run while another thread holds the loader lock (or," \
         "once seen, on a loaded machine, with none held that long)"
  elif ((status != 0)); then
    echo "   winedbg ended with status $status"
  fi
done <<<"$lists"

if ((dumped == 0)); then
  echo "no process${pattern:+ matching '$pattern'} runs in the prefix"
fi
echo "end of the thread dump: $dumped process$( ((dumped == 1)) || echo es) in $((SECONDS - started)) s"
exit 0

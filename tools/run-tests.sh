#!/usr/bin/env bash
# Runs the host tests natively and the Windows tests under Wine, then prints
# one summary line. Each ctest worker of the Windows tests gets a Wine slot of
# its own (tools/wine-slots.sh): a prefix, a wineserver and an Xvfb display.
#
# --build: both trees are built here first (configured already). The host
# tests start when the host build is done, the Wine slots as soon as the
# Windows build has made what they start from (the rig's prefix, the desktop
# anchor: ql_slots_ready writes the file QL_SLOTS_READY names), while that
# build goes on; the Windows tests wait for its end. Wine's boot and the
# slots' start mostly wait on one process each: after the build, the cores
# idled through them.
set -uo pipefail
build=0
if [ "${1:-}" = --build ]; then build=1; shift; fi
host=${1:?usage: run-tests.sh [--build] <host-build> <windows-build> [jobs]}
win=${2:?}
jobs=${3:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)

passed=0; failed=0; rc=0
tally() { # reads ctest's "N% tests passed, F tests failed out of T"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then rc=1; return; fi
  local f t
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  failed=$((failed + f)); passed=$((passed + t - f))
}

# cases <build>: what the runs of the test programs wrote of their cases
# (each run is a group of one program's cases: ctest counts runs). A run that
# wrote no result (it crashed or hung) is counted apart.
cases() {
  local files=("$1"/test-results/*.xml)
  [ -e "${files[0]}" ] || { echo "0 cases in 0 runs with a result, 0 failed"; return; }
  # One pass over all the files: a few processes per file took 11.5 s for the
  # Windows tests' 332 files on two cores.
  awk 'FNR == 1 { seen = 0 }
       !seen && /<testsuites / {
         seen = 1; runs++
         if (match($0, / tests="[0-9]+"/)) total += substr($0, RSTART + 8, RLENGTH - 9)
         if (match($0, / failures="[0-9]+"/)) failures += substr($0, RSTART + 11, RLENGTH - 12)
       }
       END { printf "%d cases in %d runs with a result, %d failed\n", total, runs, failures }' "${files[@]}"
}

log=$(mktemp -d)
. "$here/wine-slots.sh"
# The host tests run while the Wine slots start (and, with --build, while the
# Windows build ends): they mostly wait on their servers and children. Their
# output follows once the slots are up and the builds are done. They and the
# builds go at a lower priority than the slots' start, whose steps have
# deadlines, each in a session of its own: where the kernel schedules each
# session as a group (autogroup), a nice value weighs only within its group,
# so the group's own is lowered too. A ^C or TERM to this script ends them
# here, since a background job ignores ^C and a TERM to the script alone
# reaches no child.
host_tests='' host_build='' windows_build='' interrupted=0
# behind <command...> &: runs it as above, in place of the background shell
# it is called in (never call it otherwise), so that $! is the session's
# leader and names the session's process group.
behind() {
  exec setsid -w bash -c 'echo 10 >/proc/self/autogroup 2>/dev/null; exec nice -n 10 "$@"' behind "$@" </dev/null
}
# ends_group <pgid> [stop]: ends the process group when the run was
# interrupted or `stop` says so, and waits until none of it is left (ninja
# ends its compiles after cmake has gone).
ends_group() {
  { ((interrupted)) || [ "${2:-}" = stop ]; } || return 0
  kill -TERM -- "-$1" 2>/dev/null
  while kill -0 -- "-$1" 2>/dev/null; do sleep 0.2; done
}
# end_build <pid variable> [stop]: waits for a build or the host tests (ends
# them first when the run was interrupted or `stop` says so) and returns their
# status.
end_build() {
  local -n build_pid=$1
  [ -n "$build_pid" ] || return 0
  ends_group "$build_pid" "${2:-}"
  wait "$build_pid"
  local build_rc=$?
  build_pid=''
  return "$build_rc"
}
end_host_tests() { # [stop]
  [ -n "$host_tests" ] || return 0
  end_build host_tests "${1:-}"
  local host_rc=$?
  echo "== host tests"
  cat "$log/host"
  [ "$host_rc" -eq 0 ] || rc=1
  tally "$log/host"
}
trap 'interrupted=1; exit 130' INT
trap 'interrupted=1; exit 143' TERM
trap 'interrupted=1; exit 129' HUP
# A second ^C must not cut the clean-up short: the slots' servers and
# displays ignore ^C and would stay up.
trap 'trap "" INT TERM HUP; end_build windows_build stop; end_build host_build stop; stop_wine_slots
      end_host_tests; rm -rf "$log"' EXIT
# fail_early <why> [stop]: the host tests' output (ended first with `stop`:
# a failed build ends the run at once), then why the run ends here.
fail_early() {
  end_build windows_build stop
  end_build host_build stop
  end_host_tests "${2:-}"
  echo "$1"
  exit 1
}
windows_build_failed() {
  end_build windows_build || fail_early "the Windows build failed (its messages are above)" stop
  fail_early "the Windows build ended without marking the slots' start ready (ql_slots_ready)" stop
}

# The builds' output goes straight on, as the make of both would print it.
slots_ready=$log/slots-ready
if ((build)); then
  behind cmake --build "$host" -j "$jobs" &
  host_build=$!
  QL_SLOTS_READY=$slots_ready behind cmake --build "$win" -j "$jobs" &
  windows_build=$!
  end_build host_build || fail_early "the host build failed (its messages are above)" stop
  [ -e "$slots_ready" ] || kill -0 "$windows_build" 2>/dev/null || windows_build_failed
fi

# With the results go the files cases keep beside them (a product log, a
# thread dump), which an earlier run's would otherwise stand for.
rm -f "$host"/test-results/*.xml "$win"/test-results/*.xml "$win"/test-results/*-product.log \
  "$win"/test-results/*-threads.txt
behind ctest --test-dir "$host" -j "$jobs" --output-on-failure >"$log/host" 2>&1 &
host_tests=$!

if ((build)); then
  while [ ! -e "$slots_ready" ] && kill -0 "$windows_build" 2>/dev/null; do sleep 0.5; done
  [ -e "$slots_ready" ] || windows_build_failed
fi

# A Wine slot per core, and at least four: a few long cases mostly wait (on a
# throttled download, a server's pause, a child's end). On two cores, with a
# slot per core they were busy 56 % of the Windows tests' run; with four slots
# 89 %, and the run took 467 s instead of 596 s. On eight cores more slots
# than cores only slow the kill-matrix case, whose three minutes or more end
# the run (180 s with 8 slots, 247-274 s with 10).
slots=$((jobs > 4 ? jobs : 4))
# The runs that keep a core busy (the kill matrix's) go no more at once than
# the cores this run has: JOBS may say more or fewer than there are.
cores=$(nproc)
cores=$((jobs < cores ? jobs : cores))
((cores > 0)) || cores=1
prefix=$(sed -n 's/^QL_WINEPREFIX:PATH=//p' "$win/CMakeCache.txt")
# Said after the host tests' output, so that the run's last lines give the cause.
"$here/wine-prefix.sh" "$prefix" || fail_early "the rig's Wine prefix could not be made"
start_wine_slots "$win" "$slots" "$cores" || fail_early "the Wine slots could not start"
end_build windows_build || fail_early "the Windows build failed (its messages are above)" stop
end_host_tests
# Within what the fixtures allow, ctest starts the runs of no COST of their
# own (most of them) longest first by the times of the build's earlier runs,
# and those it has no time for in the order they were added, after them: a
# few long ones added last ended the run with most slots idle (on eight
# cores, 334 s against 323 s with times). Those the build has no time for yet
# (none after a clean build; a run that never ended has "0 0"), get the time
# of a measured run (tools/windows-test-times.txt: "<test> 1 <seconds>" lines,
# then "---"), which ctest then averages with the times it measures. Times the
# build has are kept, and so are the failed runs it lists after "---".
times=$win/Testing/Temporary/CTestCostData.txt
mkdir -p "$(dirname "$times")"
if [ -s "$times" ]; then
  if awk 'NR == FNR { if ($0 == "---") after = 1; else if (!after && NF == 3 && $2 > 0) { have[$1] = 1; print }
                     next }
          $0 == "---" { exit }
          !($1 in have) { print }' "$times" "$here/windows-test-times.txt" >"$times.new" &&
     sed -n '/^---$/,$p' "$times" >>"$times.new"; then
    mv -f "$times.new" "$times"
  else
    rm -f "$times.new"
  fi
else
  cp "$here/windows-test-times.txt" "$times"
fi
echo "== Windows tests under Wine ($slots Wine slots)"
# A long output is cut in the middle, so a failed case's record keeps both the
# test framework's first lines and its final summary, which the rule reads.
ctest --test-dir "$win" -j "$slots" --resource-spec-file "$wine_slots_spec" \
  --output-on-failure --test-output-truncation middle 2>&1 | tee "$log/win"
win_rc=${PIPESTATUS[0]}
tally "$log/win"
report_wine_slots
check_wine_slots || { echo "the rig's Wine prefix was written through a slot: make it afresh"; rc=1; }
# Now and then, under load, Wine fails a program that did nothing wrong: it
# ends before its main runs, or hangs at exit after its last test passed. Such
# a case (and only such a case: see wine-failure.sh) gets one more run, which
# decides; every case that needed it is named below, so a flaky test of ours
# stays visible.
. "$here/wine-failure.sh"
retried=0 retried_names=""
if [ "$win_rc" -ne 0 ] && [ -s "$win/Testing/Temporary/LastTestsFailed.log" ]; then
  # The second runs write ctest's logs again: the first run's stay beside them.
  first=$win/Testing/FirstRun
  rm -rf "$first" && mkdir -p "$first"
  cp "$win/Testing/Temporary/LastTestsFailed.log" "$win/Testing/Temporary/LastTest.log" "$first/"
  cp "$log/win" "$first/ctest-output.log"
  while IFS=: read -r number name; do
    [ -n "$number" ] || continue
    status=$(ctest_case_status "$log/win" "$name")
    kind=$(wine_case_block "$first/LastTest.log" "$name" | wine_failure_kind "$status")
    [ "$kind" = wine ] || continue
    retried=$((retried + 1))
    echo "== second run of $name (Wine failed the first: $status)"
    ctest --test-dir "$win" -I "$number,$number" --resource-spec-file "$wine_slots_spec" \
      --output-on-failure </dev/null 2>&1 | tee -a "$log/win-second"
    if [ "${PIPESTATUS[0]}" -eq 0 ]; then
      failed=$((failed - 1)); passed=$((passed + 1))
      retried_names+="  $name: passed the second run"$'\n'
    else
      retried_names+="  $name: failed again"$'\n'
    fi
  done <"$first/LastTestsFailed.log"
  echo "the first run's ctest logs: $first"
elif [ "$win_rc" -ne 0 ]; then
  rc=1  # ctest failed without naming a failed case
fi
if [ -n "$retried_names" ]; then
  echo "needed a second run under Wine:"
  printf '%s' "$retried_names"
fi

echo
echo "host test cases: $(cases "$host")"
echo "Windows test cases: $(cases "$win")"
echo "test runs: $passed passed, $failed failed, $retried retried"
[ "$failed" -eq 0 ] || rc=1
exit $rc

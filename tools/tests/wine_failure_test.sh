#!/usr/bin/env bash
# Self-check of the rule by which the test run gives a failed Windows case a
# second run: sample records of ctest's log, each with the answer it must get.
set -uo pipefail
. "$(dirname "$0")/../wine-failure.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT

wine_cmd='Command: "/b/windows/wine-exec" "/b/windows/base/t.exe" "--gtest_filter=S.C"'
# A script of the rig that runs the program through Wine and adds lines of its own.
script_cmd='Command: "/usr/bin/bash" "/s/tools/tests/heap_checked_case.sh" "/b/windows/wine-exec" "/b/windows/base/t.exe" "S.C"'
start_failure='err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018'
gtest_head='Running main() from /usr/src/googletest/googletest/src/gtest_main.cc
Note: Google Test filter = S.C
[==========] Running 1 test from 1 test suite.
[----------] Global test environment set-up.
[----------] 1 test from S
[ RUN      ] S.C'

# record <number> <name> <command line> <output>
record() {
  printf '%s/9 Testing: %s\n%s/9 Test: %s\n%s\nDirectory: /b\n"%s" start time: Dec 10 17:29 UTC\nOutput:\n' \
    "$1" "$2" "$1" "$2" "$3" "$2"
  printf -- '----------------------------------------------------------\n%s\n<end of output>\n' "$4"
  printf 'Test time =   1.00 sec\n----------------------------------------------------------\nTest Failed.\n\n'
}

{
  echo "Start testing: Dec 10 17:29 UTC"
  record 1 assertion "$wine_cmd" "$gtest_head
t.cc:12: Failure
Expected equality of these values:
  1
  2
[  FAILED  ] S.C (3 ms)
[==========] 1 test from 1 test suite ran. (3 ms total)
[  PASSED  ] 0 tests.
[  FAILED  ] 1 test, listed below:
[  FAILED  ] S.C"
  record 2 main_never_ran "$wine_cmd" ""
  record 3 wine_message_only "$wine_cmd" "wine: could not load kernel32.dll, status c0000135"
  record 4 hung_after_passing "$wine_cmd" "$gtest_head
[       OK ] S.C (5 ms)
[----------] Global test environment tear-down
[==========] 1 test from 1 test suite ran. (5 ms total)
[  PASSED  ] 1 test."
  record 5 timeout_inside_a_test "$wine_cmd" "$gtest_head"
  record 6 crash_inside_a_test "$wine_cmd" "$gtest_head
wine: Unhandled page fault on read access to 0000000000000000"
  record 7 host_program 'Command: "/usr/bin/bash" "/b/rig.sh" "nginx-start"' "nginx: bind() failed"
  record 8 assertion_before_hang "$wine_cmd" "$gtest_head
t.cc:12: Failure
[  FAILED  ] S.C (3 ms)"
  record 9 died_after_passing "$wine_cmd" "$gtest_head
[       OK ] S.C (5 ms)
[----------] Global test environment tear-down
[==========] 1 test from 1 test suite ran. (5 ms total)
[  PASSED  ] 1 test.
wine: Unhandled page fault on read access to 0000000000000010"
  record 10 script_wine_never_started "$script_cmd" "$start_failure
the case failed (status 1)"
  record 11 script_failed_on_its_own "$script_cmd" "the case failed (status 1)"
  record 12 script_assertion_quoting_wine "$script_cmd" "$gtest_head
t.cc:12: Failure
Value of: message
  Actual: \"$start_failure\"
$start_failure
[  FAILED  ] S.C (3 ms)
the case failed (status 1)"
  record 13 script_wine_text_inside_a_line "$script_cmd" "seen: $start_failure
the case failed (status 1)"
  record 14 host_program_with_wine_text 'Command: "/usr/bin/bash" "/b/rig.sh" "wine-exec"' "$start_failure"
  record 15 wine_never_started "$wine_cmd" "$start_failure"
  echo "End testing: Dec 10 17:30 UTC"
} >"$log"

# ctest's console lines for the same cases: how each ended.
console=$(mktemp)
trap 'rm -f "$log" "$console"' EXIT
cat >"$console" <<'EOS'
1/9 Test #1: assertion ........................***Failed    0.50 sec
2/9 Test #2: main_never_ran ...................***Failed    0.10 sec
3/9 Test #3: wine_message_only ................***Exception: Other  0.10 sec
4/9 Test #4: hung_after_passing ...............***Timeout 120.01 sec
5/9 Test #5: timeout_inside_a_test ............***Timeout 120.01 sec
6/9 Test #6: crash_inside_a_test ..............***Exception: SegFault  0.20 sec
7/9 Test #7: host_program .....................***Failed    0.01 sec
8/9 Test #8: assertion_before_hang ............***Timeout 120.01 sec
9/9 Test #9: died_after_passing ...............***Failed    0.60 sec
10/15 Test #10: script_wine_never_started ......***Failed    0.91 sec
11/15 Test #11: script_failed_on_its_own .......***Failed    0.91 sec
12/15 Test #12: script_assertion_quoting_wine ..***Failed    0.91 sec
13/15 Test #13: script_wine_text_inside_a_line .***Failed    0.91 sec
14/15 Test #14: host_program_with_wine_text ....***Failed    0.01 sec
15/15 Test #15: wine_never_started .............***Failed    0.10 sec
EOS

failures=0
expect() {
  local got
  got=$(wine_case_block "$log" "$1" | wine_failure_kind "$(ctest_case_status "$console" "$1")")
  if [ "$got" != "$2" ]; then
    echo "FAIL: $1 classified '$got', expected '$2'"
    failures=$((failures + 1))
  else
    echo "ok: $1 -> $got"
  fi
}

expect assertion test
expect main_never_ran wine
expect wine_message_only wine
expect hung_after_passing wine
expect timeout_inside_a_test test
expect crash_inside_a_test test
expect host_program test
expect assertion_before_hang test
expect died_after_passing test
expect script_wine_never_started wine
expect script_failed_on_its_own test
expect script_assertion_quoting_wine test
expect script_wine_text_inside_a_line test
expect host_program_with_wine_text test
expect wine_never_started wine

# How ctest saw a case end, read off its console line by the exact name.
for pair in hung_after_passing=Timeout crash_inside_a_test="Exception: SegFault" died_after_passing=Failed \
            hung_after=; do
  got=$(ctest_case_status "$console" "${pair%%=*}")
  if [ "$got" != "${pair#*=}" ]; then
    echo "FAIL: status of ${pair%%=*} read as '$got', expected '${pair#*=}'"; failures=$((failures + 1))
  fi
done

# A record is found by its exact name and holds only its own lines.
block=$(wine_case_block "$log" hung_after_passing)
grep -q '^\[  PASSED  \] 1 test\.$' <<<"$block" || { echo "FAIL: record of hung_after_passing lost its output"; failures=$((failures + 1)); }
if grep -q 'Failure' <<<"$block"; then echo "FAIL: record of hung_after_passing holds another case's lines"; failures=$((failures + 1)); fi
[ -z "$(wine_case_block "$log" hung_after)" ] || { echo "FAIL: a prefix of a name matched"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all cases classified as expected"

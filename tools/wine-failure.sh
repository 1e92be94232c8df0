# Which failures of a Windows test case are Wine's own. Sourced by
# run-tests.sh and by its self-check in tools/tests.
#
# Under load Wine now and then fails a program that did nothing wrong: it ends
# before its main runs, or it hangs at exit after its last test has passed. Such a case deserves one more run. Anything else (a failed assertion,
# a crash or a time-out inside a test, a failing program that is not run
# through Wine) is a failure of the case itself and is never run again.

# wine_case_block <LastTest.log> <test name>
# Prints the case's record from ctest's log: its Command line, then its output.
wine_case_block() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / {
      header = $0
      sub(/^[0-9]+\/[0-9]+ Test: /, "", header)
      inside = (header == name)
      next
    }
    inside && /^<end of output>$/ { inside = 0; next }
    inside { print }
  ' "$1"
}

# ctest_case_status <ctest's console output> <test name>
# Prints how ctest saw the case end: Timeout, Failed, or the exception it
# names ("Exception: SegFault"); nothing when the case is not in the output.
ctest_case_status() {
  awk -v name="$2" '
    / Test +#[0-9]+: / && /\*\*\*/ {
      line = $0
      sub(/^.* Test +#[0-9]+: /, "", line)
      n = index(line, " ")
      if (substr(line, 1, n - 1) != name) next
      sub(/^.*\*\*\*/, "", line)
      sub(/ +[0-9.]+ sec$/, "", line)
      print line
      exit
    }
  ' "$1"
}

# Lines Wine itself writes when it gives up on a program before the program's
# own code runs (a loaded machine, not the program, is to blame). Only Wine's
# exact wording counts, so that no test's own output can pass for it.
wine_start_failures=(
  '^([0-9a-f]+:)?err:virtual:[a-z_]+ wine: failed to map the shared user data: c[0-9a-f]{7}$'
)

# wine_failure_kind <status> < record
# Prints "wine" when a failed case's record shows Wine's own failure, "test"
# otherwise. <status> is ctest_case_status's answer. A program that passed
# every test and then crashed on its way out is the program's fault (a static
# destroyed under a live thread, say): only a hang there is Wine's. A script
# that runs a program through Wine prints lines of its own, so its record
# counts as Wine's only when Wine says in its own words that it could not
# start the program, and the test framework never spoke.
wine_failure_kind() {
  local status=${1:-} record started=no signature
  record=$(cat)
  grep -qE '^(Running main\(\) from |\[==========\] )' <<<"$record" && started=yes
  if ! grep -qE '^Command: "[^"]*/wine-exec"' <<<"$record"; then
    if [ "$started" = no ] && grep -qE '^Command: "[^"]*"( "[^"]*")* "[^"]*/wine-exec"( |$)' <<<"$record"; then
      for signature in "${wine_start_failures[@]}"; do
        if grep -qE "$signature" <<<"$record"; then
          echo wine  # Wine could not start the program the script ran
          return
        fi
      done
    fi
    echo test  # not a program run through Wine, or one that failed on its own
  elif [ "$started" = no ]; then
    echo wine  # ended before its main ran: not one line of the test framework
  elif [ "$status" = Timeout ] && grep -qE '^\[  PASSED  \] ' <<<"$record" &&
       ! grep -qE '^\[  FAILED  \] ' <<<"$record"; then
    echo wine  # every test passed, then the program hung on its way out
  else
    echo test
  fi
}

#!/usr/bin/env bash
# The user's shell folders of the test prefix lie inside the prefix: a link
# saved on the desktop, a file saved in Documents stay in this prefix, where
# the tests' locks cover them, and never reach the host's home folder that
# every prefix on the machine would share.
#   shell_folders_test.sh <wine-exec>
# The prefix is the one wine-exec runs this case in, as its programs see it.
set -uo pipefail
wine_exec=${1:?}
# Wine's own messages stay in the record: when Wine cannot start a program
# on a loaded machine, the test run's rule reads them to give the case its
# second run.
ask() {
  local answer status
  # pipefail: the status is cmd.exe's when it failed, not tr's.
  answer=$("$wine_exec" cmd.exe /c echo "$1" | tr -d '\r')
  status=$?
  [ "$status" -eq 0 ] || echo "cmd.exe asked for $1 ended with $status" >&2
  printf '%s' "$answer"
}
prefix=$(ask %WINEPREFIX%)
[ -d "$prefix" ] || { echo "no prefix folder: '$prefix'"; exit 1; }
prefix=$(realpath "$prefix")
profile=$(ask %USERPROFILE%)
[ -n "$profile" ] || { echo "no user profile folder"; exit 1; }
failed=0
for name in Desktop Documents Downloads Music Pictures Videos; do
  unix=$("$wine_exec" winepath -u "$profile\\$name" | tr -d '\r')
  real=$(realpath -m "$unix")
  case $real/ in
    "$prefix"/*) echo "$name: $real" ;;
    *) echo "$name: $real lies outside the prefix $prefix"; failed=1 ;;
  esac
done
exit $failed

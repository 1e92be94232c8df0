#!/usr/bin/env bash
# Runs one case of a Windows test program under Wine's heap checks (freed
# blocks filled, every free checked) and fails when Wine names a bad free or
# a damaged block, or when the case fails. In a plain run a block freed twice,
# or freed through a stale pointer, mostly goes unnoticed and breaks the heap
# for some later allocation, far from its cause.
#   heap_checked_case.sh <wine-exec> <program.exe> <gtest filter of one case>
set -uo pipefail
wine_exec=${1:?} program=${2:?} filter=${3:?}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cd "$(dirname "$program")" || exit 1
# Shown as it comes: a run that hangs is ended by ctest, and what it had said
# would be lost with this script.
WINEDEBUG=warn+heap "$wine_exec" "./$(basename "$program")" --gtest_filter="$filter" 2>&1 | tee "$out"
statuses=("${PIPESTATUS[@]}")
status=${statuses[0]}
if [ "${statuses[1]}" -ne 0 ]; then
  echo "what the program said could not be kept in $out"
  exit 1
fi
if grep -q ':heap:' "$out"; then
  echo "Wine's heap checks named a bad free or a damaged block (above)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the case failed (status $status)"
  exit 1
fi
if ! grep -q '^\[  PASSED  \] 1 test' "$out"; then
  echo "the filter $filter ran no case"
  exit 1
fi

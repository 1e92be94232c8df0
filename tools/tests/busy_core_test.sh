#!/usr/bin/env bash
# Runs that keep a core busy take a "core" unit of the Wine slots' resource
# file (tools/wine-slots.sh): with four slots and two cores, ctest runs no
# more than two of them at once. The same runs without the bound go four at
# once, which shows that the count below sees the overlap it must catch.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/wine-slots.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Four runs asking for a slot and a core, as ql_add_gtest's BUSY_CORE asks.
# Each marks itself running, notes how many were running then, and stays 2 s.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(busy_core NONE)
enable_testing()
foreach(n RANGE 1 4)
  add_test(NAME busy_${n} COMMAND sh -c "touch \"$0/run.$1\"; ls \"$0\" | grep -c '^run\\.' >>\"$0/seen\"; sleep 2; rm \"$0/run.$1\""
                                   ${MARKS} ${n})
  set_tests_properties(busy_${n} PROPERTIES RESOURCE_GROUPS "wine:1,core:1")
endforeach()
CMAKE

# most_at_once <cores>: the most runs seen at once with four slots.
most_at_once() {
  local cores=$1 marks=$work/marks.$1
  mkdir -p "$marks"
  wine_slots_resources 4 1 "$cores" >"$work/resources.$cores.json"
  cmake -S "$work/project" -B "$work/build.$cores" -DMARKS="$marks" >/dev/null ||
    { echo "FAILED: the project did not configure"; return 1; }
  timeout 120 ctest --test-dir "$work/build.$cores" -j 4 --resource-spec-file "$work/resources.$cores.json" \
    >"$work/ctest.$cores" 2>&1 || { echo "FAILED: ctest with $cores cores:"; cat "$work/ctest.$cores"; return 1; }
  sort -n "$marks/seen" | tail -n 1
}

most=$(most_at_once 2) || failures=$((failures + 1))
[ "$most" = 2 ] || { echo "FAILED: with two cores, $most runs went at once (expected 2)"; failures=$((failures + 1)); }
most=$(most_at_once 4) || failures=$((failures + 1))
[ "$most" -gt 2 ] 2>/dev/null ||
  { echo "FAILED: with four cores, only $most runs went at once: the count cannot see an overlap"; failures=$((failures + 1)); }

((failures == 0)) && echo "busy-core runs: at most as many at once as cores"
exit $((failures > 0))

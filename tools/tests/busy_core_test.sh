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
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A run marks itself running and, for 3 s, notes how many runs it sees
# running: two that overlap at all both see each other, however late the
# second one starts on a loaded machine.
cat >"$work/run.sh" <<'RUN'
marks=$1 n=$2 most=0
: >"$marks/run.$n"
for ((i = 0; i < 30; i++)); do
  running=("$marks"/run.*)
  ((${#running[@]} > most)) && most=${#running[@]}
  sleep 0.1
done
echo "$most" >>"$marks/seen"
rm "$marks/run.$n"
RUN
# Four runs asking for a slot and a core, as ql_add_gtest's BUSY_CORE asks.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(busy_core NONE)
enable_testing()
foreach(n RANGE 1 4)
  add_test(NAME busy_${n} COMMAND bash ${RUN} ${MARKS} ${n})
  set_tests_properties(busy_${n} PROPERTIES RESOURCE_GROUPS "wine:1,core:1")
endforeach()
CMAKE

# most_at_once <cores>: prints the most runs seen at once with four slots.
most_at_once() {
  local cores=$1 marks=$work/marks.$1
  mkdir -p "$marks"
  wine_slots_resources 4 1 "$cores" >"$work/resources.$cores.json"
  cmake -S "$work/project" -B "$work/build.$cores" -DRUN="$work/run.sh" -DMARKS="$marks" \
    >"$work/cmake.$cores" 2>&1 || { cat "$work/cmake.$cores"; return 1; }
  timeout 120 ctest --test-dir "$work/build.$cores" -j 4 --resource-spec-file "$work/resources.$cores.json" \
    >"$work/ctest.$cores" 2>&1 || { cat "$work/ctest.$cores"; return 1; }
  sort -n "$marks/seen" | tail -n 1
}

if most=$(most_at_once 2); then
  [ "$most" = 2 ] || fail "with two cores, $most runs went at once (expected 2)"
else
  fail "the runs with two cores did not all pass: $most"
fi
if most=$(most_at_once 4); then
  [ "$most" -gt 2 ] || fail "with four cores, only $most runs went at once: the count cannot see an overlap"
else
  fail "the runs with four cores did not all pass: $most"
fi

((failures == 0)) && echo "busy-core runs: at most as many at once as cores"
exit $((failures > 0))

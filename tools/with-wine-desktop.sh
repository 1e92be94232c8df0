#!/usr/bin/env bash
# Runs a command while a program of the rig holds Wine's desktop open, on the
# display this script runs on, so that the desktop process never inherits a
# test's output pipe (testing/process/desktop_anchor.cc tells the story).
#   with-wine-desktop.sh <Windows build folder> <command> [arguments...]
# Exits with the command's exit code; without the anchor the command still
# runs, with a warning.
set -uo pipefail
win=${1:?usage: with-wine-desktop.sh <windows-build> <command> [arguments...]}
shift
anchor=$win/testing/process/ql_desktop_anchor.exe
ready=$(mktemp -u "${TMPDIR:-/tmp}/ql-desktop-ready.XXXXXX")
pid=
if [ -f "$anchor" ]; then
  # Its output goes nowhere: the desktop process inherits it.
  "$win/wine-exec" "$anchor" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    [ -e "$ready" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
fi
[ -e "$ready" ] || echo "with-wine-desktop: the desktop anchor did not start; running without it" >&2
"$@"
rc=$?
if [ -n "$pid" ]; then
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
fi
rm -f "$ready"
exit $rc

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
. "$(dirname "$0")/wine-desktop.sh"
ready=$(mktemp -u "${TMPDIR:-/tmp}/ql-desktop-ready.XXXXXX")
hold_wine_desktop "$win" "$win/wine-exec" "$ready" ||
  echo "with-wine-desktop: the desktop anchor did not start; running without it" >&2
"$@"
rc=$?
release_wine_desktop
rm -f "$ready"
exit $rc

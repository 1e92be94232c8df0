#!/usr/bin/env bash
# Regenerates the toolkit's golden pictures (ui_toolkit/goldens/*.png) after a
# deliberate change of what the windows look like: runs the test programs
# that compare pictures (the toolkit's, the installer windows' and the
# message box's) under Wine and Xvfb with QL_UPDATE_GOLDENS=1, which makes
# each comparison write its rendered picture as the new golden. Review the
# pictures (git diff shows which changed) before committing them.
#   usage: ui_toolkit/tools/update-goldens.sh [windows-build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win=${1:-$root/build/windows}
[ -f "$win/CMakeCache.txt" ] || { echo "no Windows build at $win (make build first)"; exit 1; }
cmake --build "$win" -j "${QL_JOBS:-4}"
"$root/tools/wine-prefix.sh" "$(sed -n 's/^QL_WINEPREFIX:PATH=//p' "$win/CMakeCache.txt")"
jobs=${QL_JOBS:-4}
. "$root/tools/wine-slots.sh"
trap stop_wine_slots EXIT
start_wine_slots "$win" "$jobs"
# ctest names a test after its program (ui_list_test/2), not its cases.
QL_UPDATE_GOLDENS=1 ctest --test-dir "$win" -R '^ui_|^window_goldens_test|^message_box_test' -j "$jobs" \
  --resource-spec-file "$wine_slots_spec" \
  --output-on-failure
git -C "$root" status --short -- ui_toolkit/goldens '*/goldens/*'

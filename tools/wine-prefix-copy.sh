#!/usr/bin/env bash
# A Wine prefix copied for programs to run in, cheaply: nearly all of a
# prefix's 700 MB are Wine's own programs, libraries and tables under
# drive_c/windows, which Wine loads and never writes. Those are hard links to
# the prefix's files; everything else (the registry, the users' folders,
# ini files, whatever a run may write) is a copy of the copy's own. On two
# loaded cores a full copy took 11 s of wall time and 1.9 s of CPU, and
# wrote 700 MB; the links take well under a second.
#
#   wine-prefix-copy.sh <prefix> <copy>
#     makes <copy> afresh (the prefix's marks of a running rig, .ql-*,
#     stay behind). Where links cannot be made (another file system), a
#     full copy.
#   wine-prefix-copy.sh --written <copy>
#     names the files <copy> still shares with its prefix that were written
#     since the copy was made, and fails when there are any: a write there
#     went into the prefix too. A program that replaces such a file (a new
#     file renamed onto the name, a removal) unshares it and is not named.
set -euo pipefail

shared() { # find's test for a file of Wine's own, below <prefix>
  printf '%s\n' -ipath "$1/drive_c/windows/*" -iregex \
    '.*\.\(dll\|exe\|sys\|drv\|nls\|ocx\|acm\|cpl\|tlb\|ds\|ax\|com\|msstyles\)'
}

if [ "${1:-}" = --written ]; then
  copy=${2:?usage: wine-prefix-copy.sh --written <copy>}
  copy=${copy%/}
  [ -f "$copy/.ql-copy-made" ] || { echo "$copy: no copy made by wine-prefix-copy.sh" >&2; exit 2; }
  mapfile -t test < <(shared "$copy")
  written=$(find "$copy" -type f -links +1 "${test[@]}" -newer "$copy/.ql-copy-made")
  [ -z "$written" ] && exit 0
  echo "written since the copy was made, in files shared with its prefix:" >&2
  sed 's/^/  /' <<<"$written" >&2
  exit 1
fi

prefix=${1:?usage: wine-prefix-copy.sh <prefix> <copy>}
copy=${2:?}
prefix=$(realpath -m "$prefix") copy=$(realpath -m "$copy")
[ -f "$prefix/system.reg" ] || { echo "$prefix: no Wine prefix" >&2; exit 1; }
rm -rf "$copy"
if cp -al "$prefix" "$copy" 2>/dev/null; then
  # The rest unlinked and copied: cp writes into an existing name in place,
  # which would be the prefix's file.
  mapfile -t test < <(shared .)
  (cd "$copy" && find . ! -type d ! \( "${test[@]}" \) -print0 | xargs -0r rm -f)
  (cd "$prefix" && find . ! -type d ! \( "${test[@]}" \) ! -name '.ql-*' -print0 |
    xargs -0r cp -a --parents -t "$copy")
else
  rm -rf "$copy"
  cp -a "$prefix" "$copy"
  rm -f "$copy"/.ql-*
fi
touch "$copy/.ql-copy-made"

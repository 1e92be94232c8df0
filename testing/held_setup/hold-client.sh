#!/usr/bin/env bash
# A copy of a component's files whose Setup.exe is the rig's held setup: the
# component's own setup becomes Setup.real.exe beside it.
#   hold-client.sh COMPONENT_DIR HELD_SETUP_EXE OUT_DIR [ARCHIVE]
# With ARCHIVE, the copy is also packed there with 7zz (made anew: 7zz adds to
# an archive that exists).
set -euo pipefail
component=$1 held=$2 out=$3 archive=${4:-}
rm -rf "$out"
mkdir -p "$out"
cp -r "$component"/. "$out/"
rm -f "$out"/*.cmdline.txt
mv "$out/Setup.exe" "$out/Setup.real.exe"
cp "$held" "$out/Setup.exe"
if [ -n "$archive" ]; then
  mkdir -p "$(dirname "$archive")"
  rm -f "$archive.part"
  (cd "$out" && 7zz a -t7z -bd -y "$archive.part" . >/dev/null)
  mv "$archive.part" "$archive"
fi

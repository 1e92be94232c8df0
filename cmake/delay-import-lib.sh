#!/usr/bin/env bash
# Makes a delay-import library from a mingw import library: the same names,
# but the DLL is loaded at the first call into it instead of at the
# program's start. Data the import library carries besides its stubs (GUIDs,
# constants) is copied over unchanged.
#   delay-import-lib.sh <triple> <import library> <output library>
set -euo pipefail
triple=$1 import=$2 out=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
stem=$(basename "$import" .a); stem=${stem%.dll}
dll=$(strings "$import" | awk -v name="${stem#lib}.dll" 'tolower($0) == name && !found { print; found = 1 }')
[ -n "$dll" ] || { echo "$import names no DLL" >&2; exit 1; }
{
  echo "LIBRARY $dll"
  echo EXPORTS
  "$triple-nm" "$import" | awk '$2 == "I" && $3 ~ /^__imp_/ { print substr($3, 7) }' | sort -u
} > "$work/exports.def"
rm -f "$out"
"$triple-dlltool" -d "$work/exports.def" -y "$out"
# Members other than the stubs, their head and their tail.
mapfile -t extras < <("$triple-ar" t "$import" | grep -v -E "^${stem}([th]|s[0-9]+)\.o$" || true)
if ((${#extras[@]} > 0)); then
  (cd "$work" && "$triple-ar" x "$import" "${extras[@]}")
  (cd "$work" && "$triple-ar" q "$out" "${extras[@]}")
fi
"$triple-ranlib" "$out"

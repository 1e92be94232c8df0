#!/usr/bin/env bash
# Makes an import library that ld.lld can delay-load (--delayload) from a
# mingw import library: the same names, in the short import form that
# llvm-dlltool writes. ld.lld links mingw's own long form as plain sections,
# which it cannot turn into delay-loaded imports. Data the import library
# carries besides its stubs (GUIDs, constants) is copied over unchanged.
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
  # llvm-nm: binutils' nm took seconds of system time over the hundreds of
  # members of an import library (setupapi's: 3.6 s against 0.5 s).
  llvm-nm "$import" | awk '$2 == "I" && $3 ~ /^__imp_/ { print substr($3, 7) }' | sort -u
} > "$work/exports.def"
rm -f "$out"
llvm-dlltool -m i386:x86-64 -d "$work/exports.def" -l "$out"
# Members other than the stubs, their head and their tail.
mapfile -t extras < <("$triple-ar" t "$import" | grep -v -E "^${stem}([th]|s[0-9]+)\.o$" || true)
if ((${#extras[@]} > 0)); then
  (cd "$work" && "$triple-ar" x "$import" "${extras[@]}")
  (cd "$work" && llvm-ar q "$out" "${extras[@]}")
fi
llvm-ranlib "$out"

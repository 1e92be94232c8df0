#!/usr/bin/env bash
# Creates the test rig's Wine prefix once and gives it the settings the tests
# rely on; later calls only put the stand-ins below in place. Bump "version"
# when a setting changes.
# A step that fails says which and why, and the prefix is not marked ready.
# The files named after the prefix are stand-ins of system libraries and
# programs that Wine lacks or that cannot show what the tests need (NVIDIA's
# driver API; a DirectX diagnostic report with display cards): they go to the
# prefix's system folder on every call, as the build may have remade them.
# A ready prefix holds .quillorane-rig-made, written when the prefix is made
# (or found ready without it) and left as it is by every other call: the
# build's test programs link after that file (cmake/QlTesting.cmake), and a
# newer one would link them all again.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh <prefix-dir> [<system library>...]}
shift
version=13
here=$(cd "$(dirname "$0")" && pwd)
stamp="$prefix/.quillorane-rig"
made="$prefix/.quillorane-rig-made"
system_doubles=("$@")

# Copied only when changed: a program of a running test may hold the old one.
# The new file is renamed onto the name, never written into the old one: the
# copies of the prefix share its system files (tools/wine-prefix-copy.sh).
put_system_doubles() {
  local double target new
  for double in "${system_doubles[@]}"; do
    target=$prefix/drive_c/windows/system32/$(basename "$double")
    cmp -s "$double" "$target" && continue
    # A name of its own: two builds may put the stand-ins in place at once.
    new=$(mktemp "$target.ql-new.XXXXXX") || return 1
    { cp "$double" "$new" && chmod --reference="$double" "$new" && mv -f "$new" "$target"; } ||
      { rm -f "$new"; return 1; }
  done
}
ready() { put_system_doubles && { [ -e "$made" ] || : >"$made"; }; }

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then ready; exit; fi

mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then ready; exit; fi
rm -f "$made"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wine=$here/wine64.sh  # without address randomization, as every Wine start here
echo "wine-prefix: creating $prefix"
# step <what it does> <command...>: runs quietly, and on failure prints what
# failed with the command's own words, then stops.
step() {
  local what=$1 out rc=0
  shift
  out=$("$@" 2>&1 </dev/null) || rc=$?
  if ((rc != 0)); then
    echo "wine-prefix: $what failed (exit $rc): $*" >&2
    [ -n "$out" ] && sed 's/^/  | /' <<<"$out" | tail -n 40 >&2
    exit 1
  fi
}
# A link of Wine's made a real folder.
own_folder() { rm "$1" && mkdir "$1"; }
step "starting the prefix (wineboot)" "$wine" wineboot -i
# The registry settings below are gathered into one file that a single
# regedit imports: each "wine reg add" starts a Wine process of its own, a
# second or more apiece on a busy machine.
settings=$(mktemp "${TMPDIR:-/tmp}/ql-wine-prefix-settings.XXXXXX")
runner=$(mktemp "${TMPDIR:-/tmp}/ql-wine-prefix-run.XXXXXX")
trap 'rm -f "$runner" "$settings" "$settings.reg"' EXIT
printf 'Windows Registry Editor Version 5.00\n' >"$settings"
# reg_text <text>: <text> as a quoted string of a .reg file.
reg_text() { local t=${1//\\/\\\\}; printf '"%s"' "${t//\"/\\\"}"; }
# setting <key> <name> <type> <value>: adds a value to the file; the key is
# written the way "reg" takes it (HKCU\..., HKLM\...). Types: sz, dword,
# multi_sz (a single string).
setting() {
  local key=$1 name=$2 type=$3 value=$4 data
  key=${key/#HKCU\\/HKEY_CURRENT_USER\\}
  key=${key/#HKLM\\/HKEY_LOCAL_MACHINE\\}
  case $type in
    sz) data=$(reg_text "$value") ;;
    dword) data=$(printf 'dword:%08x' "$value") ;;
    multi_sz) data="hex(7):$(printf '%s\0\0' "$value" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
                 tr -s ' \n' ',' | sed 's/^,//; s/,$//')" ;;
  esac
  printf '\n[%s]\n%s=%s\n' "$key" "$(reg_text "$name")" "$data" >>"$settings"
}
# The skins name Chinese UI fonts; map them to the CJK font Debian ships.
for face in "Microsoft YaHei" "微软雅黑" "SimSun" "宋体"; do
  setting 'HKCU\Software\Wine\Fonts\Replacements' "$face" sz "WenQuanYi Micro Hei"
done
# Wine's GDI+ does not find the replacement by its Chinese name and draws
# with its generic sans-serif face, Liberation Sans, instead (the layered
# skinned windows draw text through GDI+); linking that face to the CJK font
# gives it the Chinese glyphs.
setting 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' "Liberation Sans" \
  multi_sz "wqy-microhei.ttc,WenQuanYi Micro Hei"
# Xvfb has no window manager: Wine would wait two seconds for one to withdraw
# each top-level window it hides. Windows the X server does not manage are
# hidden at once, as on a desktop.
setting 'HKCU\Software\Wine\X11 Driver' Managed sz N
# Z: is Wine's view of the Linux root and would look like a fixed disk to the
# install-drive choice; in the rig it is a network drive.
setting 'HKLM\Software\Wine\Drives' 'z:' sz network
# N: is a drive that keeps no access lists, as a USB stick's FAT32 or exFAT
# keeps none: Wine's CD drives answer so (no FILE_PERSISTENT_ACLS; its hard
# disk and floppy drives, and every host file system, answer as NTFS), and
# one whose folder is writable takes writes. The folder is the prefix's own,
# and by the relative link each copy's (tools/wine-prefix-copy.sh).
step "making drive N: (no access lists)" mkdir -p "$prefix/drive_n"
step "linking drive N:" ln -sfn ../drive_n "$prefix/dosdevices/n:"
setting 'HKLM\Software\Wine\Drives' 'n:' sz cdrom
# Wine's HID and USB bus drivers poll the host for devices from a thread that
# sleeps a few milliseconds at a time for as long as the prefix's wineserver
# runs: about 2 % of a core for each Wine slot of the test run, and the rig
# has no such device for them to find. They are not loaded.
for driver in winebus.sys wineusb.sys; do
  setting 'HKCU\Software\Wine\DllOverrides' "$driver" sz ''
done
# Wine's service manager stops a service whose program has not come up
# within ServicesPipeTimeout: on a busy machine (a test run on two loaded
# cores) the driver host of the virtualisation probe's driver missed it, the
# probe never reached the driver, and the case failed. A Windows machine
# waits for a driver's start; the rig waits two minutes.
setting 'HKLM\System\CurrentControlSet\Control' ServicesPipeTimeout dword 120000
# Wine's automatic debugger (winedbg, also its default when none is named)
# races a crashed program's end: now and then the program ends with status 0
# and a test that crashed counts as passed. A debugger that cannot start
# leaves the crash to end the program with the exception's code, as on a
# Windows machine without a debugger; the "Unhandled ..." line still shows.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
setting "$aedebug" Debugger sz 'quillorane-rig-no-debugger.exe %ld %ld'
setting "$aedebug" Auto sz 1
# Wine makes the user's shell folders (Desktop, Documents, ...) links to the
# host's home folder: a shell link a test saves on the desktop would land
# there, in a folder that every prefix on the machine shares and that no
# test lock covers. Real folders keep each prefix's own.
users_dir="$prefix/drive_c/users/$(id -un)"
for folder in "$users_dir"/*; do
  if [ -L "$folder" ]; then step "making $folder a folder of the prefix" own_folder "$folder"; fi
done
# The project's test CA is a trusted root, as the web API stand-in's
# certificate needs.
printf '#!/bin/sh\nexec "%s" "$@"\n' "$wine" >"$runner"
chmod +x "$runner"
step "trusting the test CA" bash "$here/../testing/web_api/trust-ca.sh" "$runner" \
  "$here/../testing/web_api/certs/ca.pem" "$prefix/.quillorane-test-ca"
# A second root, another maker's, as a machine trusts the roots of the makers
# whose signed libraries (the C++ runtime, drivers) a product's archive
# carries beside the product's own programs.
step "trusting the other maker's test CA" bash "$here/../testing/web_api/trust-ca.sh" "$runner" \
  "$here/../testing/web_api/certs/third_party_ca.pem" "$prefix/.quillorane-third-party-ca"
# The reinstall engine's tests run the context-menu steps of a Windows 10
# system; the prefix's own default is older.
setting 'HKCU\Software\Wine\AppDefaults\reinstall_test.exe' Version sz win10
# Wine runs its own build of a system program ahead of a file of that name in
# the system folder; the diagnostic tool's stand-in put there must run itself.
setting 'HKCU\Software\Wine\DllOverrides' dxdiag.exe sz native
# The names of the fonts are not ASCII: the file is UTF-16, as regedit reads
# a version 5 file with a byte-order mark.
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$settings"; } >"$settings.reg"
step "writing the rig's registry settings" "$wine" regedit /S "Z:${settings//\//\\}.reg"
# regedit reports nothing when a line of the file is refused: the last value
# written shows the whole file went in.
step "checking the rig's registry settings" "$wine" reg query 'HKCU\Software\Wine\DllOverrides' /v dxdiag.exe
step "putting the system library stand-ins in place" put_system_doubles
# Let the registry reach the disk, but never hang on a wineserver that another
# run keeps alive (-p): it saves the registry when it ends anyway.
timeout 30 /usr/lib/wine/wineserver -w || true
echo "$version" > "$stamp"
: >"$made"

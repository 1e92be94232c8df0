#!/bin/bash
# Reproduces the IPC lock-word hangs against the stamped installer of `make run`.
# Needs: one `make run MODE=silent` done first (build/windows/run holds the installed prefix
# and the stamped QuilloraneInstaller.exe). No services are needed: a silent run over the
# installed product only completes (about 1-5 s).
#   repro-ipc-lock.sh baseline | claim | sendhang
set -u
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build/windows/run/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
/usr/lib/wine/wineserver -p 120
case "${1:-baseline}" in
  claim)    tools/wine64.sh attack/ipc_lock_holder.exe claim TuvoInstaller 200 & holder=$! ;;
  # A program named Quillorane.exe (the real client, or any program of that name) runs,
  # so the installer hands the client's start to it over IPC.
  sendhang) tools/wine64.sh attack/user_bin/Quillorane.exe sendhang TuvoAppstore 200 & holder=$! ;;
  *) holder= ;;
esac
sleep 3
start=$(date +%s)
timeout 90 tools/wine64.sh build/windows/run/QuilloraneInstaller.exe >/dev/null 2>&1
rc=$?
echo "installer rc=$rc after $(( $(date +%s) - start )) s (124 = still running when timeout ended it)"
tail -3 build/windows/run/wineprefix/drive_c/users/root/Temp/Orvalis/Quillorane/zephris_install.log | cut -c1-200
[ -n "$holder" ] && kill "$holder"

#!/usr/bin/env bash
# The small disk of the case that runs out of room while the 7-Zip engine is
# written: a tmpfs of 512 KiB at FOLDER, less than the engine's size, that
# Wine reaches through Z:.
#   engine-disk.sh mount|unmount FOLDER
# Where the machine refuses the mount, `mount` says so on standard error and
# leaves FOLDER/REFUSED with its words: the case then reports itself skipped
# instead of pretending a small disk.
set -uo pipefail
action=${1:?} folder=${2:?}
case $action in
  mount)
    mkdir -p "$folder"
    mountpoint -q "$folder" && umount "$folder"
    rm -f "$folder/REFUSED"
    if ! out=$(mount -t tmpfs -o size=512k quillorane-engine-disk "$folder" 2>&1); then
      echo "engine-disk: mount -t tmpfs refused here: $out" >&2
      echo "$out" > "$folder/REFUSED"
    fi
    ;;
  unmount)
    if mountpoint -q "$folder"; then umount "$folder" || umount -l "$folder"; fi
    rm -f "$folder/REFUSED"
    ;;
  *) sed -n 2,8p "$0" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# The small disks of the disk-full cases, tmpfs of 16 MiB each:
# - FOLDER, drive R: of the test Wine prefix and of each of its slots
#   (wherever the case runs);
# - FOLDER_filling, mapped nowhere until a case makes it drive S: of its own
#   prefix (through Wine's mount manager, whose drive list a running prefix
#   goes by): made to look roomier than any other drive while the installer
#   chooses its folders, then cut back to 16 MiB under the run. `grow`
#   makes it roomy (again), `fill` cuts it back, `drop` empties it; a case
#   runs these from inside Wine.
#   resume-disk.sh mount   PREFIX FOLDER
#   resume-disk.sh unmount PREFIX FOLDER
#   resume-disk.sh grow|fill|drop PREFIX FOLDER
# Where the machine refuses the mount, `mount` says so on standard error and
# leaves FOLDER/REFUSED with its words: the disk-full cases then report
# themselves skipped instead of pretending a small disk.
set -uo pipefail
action=${1:?} prefix=${2:?} folder=${3:?}
filling=${folder}_filling
links=("$prefix/dosdevices/r:")
filling_links=("$prefix/dosdevices/s:")
for slot in "$prefix"-slots/*/; do
  [ -d "$slot/dosdevices" ] && links+=("${slot%/}/dosdevices/r:") && filling_links+=("${slot%/}/dosdevices/s:")
done
# Only the case's own prefix maps the filling disk: roomy, it would draw the
# folders of every installer that starts meanwhile in any slot.
own_link=$prefix/dosdevices/s:
small=16m
case $action in
  mount)
    mkdir -p "$folder" "$filling"
    for disk in "$folder" "$filling"; do mountpoint -q "$disk" && umount "$disk"; done
    rm -f "$folder/REFUSED"
    if ! out=$(mount -t tmpfs -o size=$small quillorane-small-disk "$folder" 2>&1) ||
       ! out=$(mount -t tmpfs -o size=$small quillorane-filling-disk "$filling" 2>&1); then
      echo "resume-disk: mount -t tmpfs refused here: $out" >&2
      mountpoint -q "$folder" && umount "$folder"
      echo "$out" > "$folder/REFUSED"
      exit 0
    fi
    for link in "${links[@]}"; do
      [ -L "$link" ] && rm -f "$link"
      if [ -e "$link" ]; then
        echo "resume-disk: $link is taken by something else" >&2; umount "$folder" "$filling"; exit 1
      fi
      ln -s "$folder" "$link"
    done
    ;;
  unmount)
    for link in "${links[@]}"; do
      [ -L "$link" ] && [ "$(readlink "$link")" = "$folder" ] && rm -f "$link"
    done
    for link in "${filling_links[@]}"; do
      [ -L "$link" ] && [ "$(readlink "$link")" = "$filling" ] && rm -f "$link"
    done
    for disk in "$folder" "$filling"; do
      if mountpoint -q "$disk"; then umount "$disk" || umount -l "$disk"; fi
    done
    rm -f "$folder/REFUSED"
    ;;
  grow)
    mountpoint -q "$filling" || { echo "resume-disk: $filling is not mounted" >&2; exit 1; }
    if [ -e "$own_link" ] && [ "$(readlink "$own_link")" != "$filling" ]; then
      echo "resume-disk: $own_link is taken by something else" >&2; exit 1
    fi
    # Twice the size of the file system under C: is more than C: (or any
    # other drive of the prefix) can have free. A tmpfs size is a limit
    # only: the memory goes to what is written.
    c_size=$(df --output=size -B1 "$prefix/drive_c/" | tail -n 1) || exit 1
    mount -o remount,size=$((c_size * 2)) "$filling"
    ;;
  fill)
    mount -o remount,size=$small "$filling"
    ;;
  drop)
    mountpoint -q "$filling" || exit 0
    find "$filling" -mindepth 1 -delete
    mount -o remount,size=$small "$filling"
    ;;
  *) sed -n 2,15p "$0" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Recompresses the skins' pictures in img/ without loss (zopflipng, Debian's
# zopfli): the skin zip stores PNGs as they are, so every byte saved here is
# one less in the installer. A picture is replaced only when the new file is
# smaller and decodes to the very same pixels (width, height and every RGBA
# byte, as ImageMagick reads them), so the windows look as they did.
# make-images.sh ends with it; run it alone on pictures made another way.
#   usage: src/zephris_install/skin/recompress-images.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v zopflipng >/dev/null || { echo "zopflipng is missing (Debian package zopfli)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pixels() { identify -format '%w %h\n' "$1"; convert "$1" -depth 8 rgba:- | sha256sum; }

for f in "$here"/img/*.png; do
  name=$(basename "$f")
  (
    zopflipng -y -m "$f" "$work/$name" >/dev/null
    before=$(stat -c %s "$f") after=$(stat -c %s "$work/$name")
    if ((after >= before)); then exit 0; fi
    if [ "$(pixels "$f")" != "$(pixels "$work/$name")" ]; then
      echo "$name: the recompressed picture has other pixels; kept as it was"
      exit 0
    fi
    cp "$work/$name" "$f"
    echo "$name: $before -> $after bytes"
  ) &
done
wait

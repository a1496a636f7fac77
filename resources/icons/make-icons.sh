#!/usr/bin/env bash
# Makes the icon theme's PNGs beside this script from the program icon
# ../vyk4win.xpm (drawn at 256 pixels by ../tools/draw_art.py, which also
# writes hicolor/scalable/apps/vyk4win.svg). The PNGs are committed: run this
# after changing the drawing, so that building needs no ImageMagick.
# Needs ImageMagick (scripts/install-deps.sh icons).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v convert >/dev/null || { echo "make-icons: convert (ImageMagick) is missing" >&2; exit 1; }

for size in 16 22 24 32 48 64 128 256; do
  dir=$here/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  # -strip: no time stamps or comments, so that a rerun writes the same bytes.
  convert "$here/../vyk4win.xpm" -filter Lanczos -resize ${size}x${size} -strip \
    -define png:exclude-chunks=date,time PNG32:"$dir/vyk4win.png"
done

#!/usr/bin/env bash
# Draws the desktop icon of DovraBook2012 (the program's logo) at 48, 128 and 256 px into
# data/desktop/icons/ for the hicolor theme. Needs ImageMagick (convert).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$HERE/common.sh"

DEST="$ROOT/data/desktop/icons"
mkdir -p "$DEST"
draw_logo "$WORK/logo256.png"
for size in 48 128 256; do
    convert "$WORK/logo256.png" -filter Lanczos -resize ${size}x${size} -strip -depth 8 "$DEST/dovrabook2012-$size.png"
done

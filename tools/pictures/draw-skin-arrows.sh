#!/usr/bin/env bash
# The skin's spin box arrows: small filled triangles in the skin's dark green.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../src/skin/x4" && pwd)"
colour='#2a6b62'
convert -size 9x6 xc:none -fill "$colour" -draw 'polygon 0,5 4,0 8,5' "PNG32:$out/spin-up.png"
convert -size 9x6 xc:none -fill "$colour" -draw 'polygon 0,0 4,5 8,0' "PNG32:$out/spin-down.png"

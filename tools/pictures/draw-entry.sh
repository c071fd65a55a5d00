#!/usr/bin/env bash
# Draws the pictures of the expense / income entry pages of DovraBook2012
# into src/app/images/: the entry form box, the two calculator toggle icons
# of the amount edit box and the "saved" notice box.
# Needs ImageMagick (convert) and the Noto Sans CJK fonts.
# Safe to run again: every picture is drawn anew each time.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# paths, WORK, fonts, palette, draw_logo, coin_side, make_sprig, make_coin_front
. "$HERE/common.sh"

# rounded_mask W H RADIUS OUT: white rounded rectangle on black, for CopyOpacity
rounded_mask() {
    convert -size "$1x$2" xc:black -fill white \
        -draw "roundrectangle 0,0 $(($1 - 1)),$(($2 - 1)) $3,$3" "$4"
}

# ---------------------------------------------------------------------------
# entrybox.png 294 x 172 (background of the entry form box)
# The program lays six rows over it: captions at x 10..64, inputs (22 px
# high) at x 66..282, row tops at y 8, 35, 62, 89, 116, 143.
# ---------------------------------------------------------------------------
EW=294; EH=172

# faint watermark for the bottom-right corner (x 230..292, y 120..170):
# a coin with a small leaf pair, drawn four times larger, then scaled down
# and faded so it stays well behind the widgets lying over it
convert -size 248x200 xc:none \
    -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 6 -draw 'circle 150,112 150,44' \
    -fill none -stroke "$GOLD_LIGHT" -strokewidth 5 -draw 'circle 150,112 150,60' \
    -stroke none -fill "$GOLD_DARK" -font DovSansBold -pointsize 84 \
    -gravity Center -annotate +26+12 '¥' -gravity NorthWest \
    -fill none -stroke "$TEAL_MID" -strokewidth 6 \
    -draw 'stroke-linecap round bezier 20,186 44,176 66,160 86,132' \
    -stroke none -fill "$TEAL" \
    -draw 'translate 50,170 rotate -50 ellipse 0,-22 12,26 0,360' \
    -fill "$TEAL_MID" \
    -draw 'translate 76,148 rotate 40 ellipse 0,-20 11,24 0,360' \
    -filter Lanczos -resize 62x50 \
    -channel A -evaluate multiply 0.09 +channel \
    "$WORK/entry_mark.png"

ENTRY=(-stroke none)
# caption column tint x 4..64 with a faint edge line on its right side
ENTRY+=(-fill 'rgba(37,135,126,0.055)' -draw 'roundrectangle 4,5 64,166 5,5'
        -fill 'rgba(37,135,126,0.06)' -draw 'line 64,10 64,161')
# hair-lines in the gaps between the rows (y 30..35, 57..62, ...)
for y in 32 59 86 113 140; do
    ENTRY+=(-fill 'rgba(37,135,126,0.07)' -draw "line 8,$y.5 285,$y.5")
done

rounded_mask $EW $EH 7 "$WORK/entry_mask.png"
convert -size ${EW}x${EH} gradient:'#fcfefd'-'#f0f8f6' \
    -gravity NorthWest -compose Over \
    -fill 'rgba(37,135,126,0.035)' -draw 'circle 300,-20 300,46' \
    -fill 'rgba(235,189,79,0.04)' -draw 'circle -18,186 -18,140' \
    "${ENTRY[@]}" \
    "$WORK/entry_mark.png" -geometry +230+120 -composite \
    "$WORK/entry_mask.png" -alpha off -compose CopyOpacity -composite \
    -compose Over \
    -fill none -stroke '#b5d6cf' -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 $((EW - 1)).5,$((EH - 1)).5 7,7" \
    -stroke 'rgba(255,255,255,0.95)' -draw "line 7,1.5 $((EW - 8)),1.5" \
    -stroke none \
    -strip -depth 8 PNG32:"$OUT/entrybox.png"

# ---------------------------------------------------------------------------
# calc_open.png / calc_close.png 18 x 18, transparent
# Drawn on a 72 x 72 grid (4 units a pixel) with the straight edges on pixel
# boundaries, then box-averaged down so they stay crisp:
#   body   x 3..14, y 1..16   display x 5..12, y 3..5
#   keys   2 x 2 at x 5, 8, 11 and y 7, 10, 13
# ---------------------------------------------------------------------------
calc_body() {  # calc_body OUT TOP BOTTOM EDGE SCREEN KEY LAST_KEY
    local out=$1 top=$2 bottom=$3 edge=$4 screen=$5 key=$6 last=$7
    local keys=() kx ky
    for ky in 7 10 13; do
        for kx in 5 8 11; do
            local fill=$key
            [ "$kx$ky" = "1113" ] && fill=$last
            keys+=(-fill "$fill" -draw "roundrectangle $((kx * 4)),$((ky * 4)) $((kx * 4 + 7)),$((ky * 4 + 7)) 1.5,1.5")
        done
    done
    convert -size 72x72 xc:none \
        \( -size 48x64 gradient:"$top"-"$bottom" \
           \( -size 48x64 xc:black -fill white -draw 'roundrectangle 0,0 47,63 9,9' \) \
           -alpha off -compose CopyOpacity -composite \) \
        -geometry +12+4 -compose Over -composite \
        -fill none -stroke "$edge" -strokewidth 4 -draw 'roundrectangle 14,6 57,65 7,7' \
        -stroke none -fill "$screen" -draw 'roundrectangle 20,12 51,23 1.5,1.5' \
        "${keys[@]}" \
        "$out"
}

calc_body "$WORK/calc_open72.png" '#4fb5a6' "$TEAL" "$TEAL_DARK" '#eaf8f4' '#ffffff' "$GOLD_LIGHT"
convert "$WORK/calc_open72.png" -filter Box -resize 18x18 \
    -strip -depth 8 PNG32:"$OUT/calc_open.png"

# closing state: the same calculator pressed in (darker, dimmer keys) with a
# small red badge over its bottom-right corner (x 9..17, y 9..17) whose
# white "x" is set pixel by pixel after scaling so that it stays sharp
calc_body "$WORK/calc_close72.png" "$TEAL_DARK" "$TEAL_DEEP" '#0e4541' '#b9dcd5' '#cfe8e2' "$GOLD"
convert "$WORK/calc_close72.png" \
    -fill '#ffffff' -draw 'circle 54,54 54,36' \
    -fill '#d4574c' -stroke '#b23e35' -strokewidth 2 -draw 'circle 54,54 54,39.5' \
    -filter Box -resize 18x18 \
    -stroke none -fill '#ffffff' \
    -draw 'point 11,11' -draw 'point 12,12' -draw 'point 13,13' -draw 'point 14,14' -draw 'point 15,15' \
    -draw 'point 11,15' -draw 'point 12,14' -draw 'point 14,12' -draw 'point 15,11' \
    -strip -depth 8 PNG32:"$OUT/calc_close.png"

# ---------------------------------------------------------------------------
# savedbox.png 180 x 60 (floating "saved" notice; the text is drawn by the
# program, 14 px, centred). Green check badge at x 10..34, centred at y 30.
# ---------------------------------------------------------------------------
SW_=180; SH_=60

# check badge, 24 x 24, drawn at 96 x 96 and scaled down
convert -size 96x96 xc:none \
    -fill 'rgba(20,90,60,0.16)' -draw 'circle 48,51 48,6' \
    \( -size 96x96 gradient:'#5cc48a'-'#2b9463' \
       \( -size 96x96 xc:black -fill white -draw 'circle 48,48 48,5' \) \
       -alpha off -compose CopyOpacity -composite \) -compose Over -composite \
    -fill none -stroke '#23845a' -strokewidth 3 -draw 'circle 48,48 48,6' \
    -stroke none -fill 'rgba(255,255,255,0.16)' -draw 'ellipse 48,28 26,14 0,360' \
    -stroke '#ffffff' -strokewidth 10 \
    -draw 'stroke-linecap round stroke-linejoin round polyline 27,50 42,64 70,35' \
    -filter Lanczos -resize 24x24 \
    "$WORK/check24.png"

rounded_mask $SW_ $SH_ 9 "$WORK/saved_mask.png"
convert -size ${SW_}x${SH_} gradient:'#f5fcf9'-'#dff2eb' \
    -gravity NorthWest -compose Over \
    -fill 'rgba(255,255,255,0.45)' -draw 'roundrectangle 3,3 176,24 7,7' \
    -fill 'rgba(37,135,126,0.06)' -draw 'circle 22,30 22,2' \
    -fill 'rgba(235,189,79,0.10)' -draw 'circle 176,62 176,40' \
    -fill "$GOLD_LIGHT" -draw 'circle 164,14 164,12.5' \
    -fill "$TEAL_SOFT" -draw 'circle 171,21 171,20' \
    "$WORK/check24.png" -geometry +10+18 -composite \
    "$WORK/saved_mask.png" -alpha off -compose CopyOpacity -composite \
    -compose Over \
    -fill none -stroke '#8fc9b6' -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 $((SW_ - 1)).5,$((SH_ - 1)).5 9,9" \
    -stroke 'rgba(255,255,255,0.95)' -draw "line 9,1.5 $((SW_ - 10)),1.5" \
    -stroke none \
    -strip -depth 8 PNG32:"$OUT/savedbox.png"

echo "pictures written to $OUT:"
for f in entrybox calc_open calc_close savedbox; do
    printf '  %-14s %s\n' "$f.png" "$(identify -format '%wx%h' "$OUT/$f.png")"
done

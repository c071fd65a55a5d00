#!/usr/bin/env bash
# Draws the main window pictures of DovraBook2012 into src/app/images/.
# Needs ImageMagick (convert) and the Noto Sans/Serif CJK fonts.
# Safe to run again: every picture is drawn anew each time.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# paths, WORK, fonts, palette, draw_logo, coin_side, make_sprig, make_coin_front
. "$HERE/common.sh"

draw_logo "$WORK/logo256.png"

# icon 64 x 64
convert "$WORK/logo256.png" -filter Lanczos -resize 64x64 -strip -depth 8 "$OUT/icon.png"

# ---------------------------------------------------------------------------
# title.png 966 x 39
# ---------------------------------------------------------------------------
NAME='DovraBook2012'
SUB='家庭理财'
name_w=$(text_width DovSansBold 17 "$NAME")
sub_w=$(text_width DovSans 12 "$SUB")
name_x=44
pill_x=$((name_x + name_w + 10))
pill_r=$((pill_x + sub_w + 16))

convert "$WORK/logo256.png" -filter Lanczos -resize 30x30 "$WORK/logo30.png"

convert -size 966x39 gradient:'#2e9a8e'-"$TEAL_DARK" \
    -fill 'rgba(255,255,255,0.05)' -draw 'circle 640,70 640,10' \
    -fill 'rgba(255,255,255,0.04)' -draw 'circle 760,-20 760,34' \
    -fill 'rgba(255,255,255,0.04)' -draw 'circle 540,-30 540,18' \
    -fill 'rgba(255,255,255,0.28)' -draw 'line 0,0 965,0' \
    -fill "$TEAL_DEEP" -draw 'line 0,38 965,38' \
    -fill 'rgba(255,255,255,0.16)' -stroke 'rgba(255,255,255,0.45)' -strokewidth 1 \
    -draw 'roundrectangle 6.5,3.5 37.5,34.5 8,8' -stroke none \
    "$WORK/logo30.png" -geometry +7+4 -composite \
    -font DovSansBold -pointsize 17 -gravity NorthWest \
    -fill 'rgba(0,40,36,0.35)' -annotate +$((name_x+1))+8 "$NAME" \
    -fill '#ffffff' -annotate +${name_x}+7 "$NAME" \
    -fill 'rgba(255,255,255,0.16)' -stroke 'rgba(255,255,255,0.30)' -strokewidth 1 \
    -draw "roundrectangle ${pill_x}.5,10.5 ${pill_r}.5,28.5 9,9" \
    -stroke none -font DovSans -pointsize 12 -fill '#e6f7f3' \
    -annotate +$((pill_x + 8))+11 "$SUB" \
    "$WORK/title_base.png"

# window buttons: minimise x 880..911, close x 912..960, y 4..30
convert -size 49x27 gradient:'#e5766b'-'#c0443b' \
    \( -size 49x27 xc:black -fill white -draw 'roundrectangle 0,0 48,26 6,6' \) \
    -alpha off -compose CopyOpacity -composite "$WORK/close_bg.png"

convert "$WORK/title_base.png" \
    -fill 'rgba(255,255,255,0.13)' -stroke 'rgba(255,255,255,0.38)' -strokewidth 1 \
    -draw 'roundrectangle 880.5,4.5 910.5,29.5 6,6' \
    -stroke none -fill '#ffffff' -draw 'roundrectangle 889,17 902,19 1,1' \
    "$WORK/close_bg.png" -geometry +912+4 -compose Over -composite \
    -fill none -stroke 'rgba(120,20,15,0.45)' -strokewidth 1 \
    -draw 'roundrectangle 912.5,4.5 959.5,29.5 6,6' \
    -stroke 'rgba(255,255,255,0.30)' -draw 'line 918,5.5 953,5.5' \
    -stroke '#ffffff' -strokewidth 2.2 -draw 'stroke-linecap round line 931,12 941,22' \
    -draw 'stroke-linecap round line 931,22 941,12' \
    -strip -depth 8 "$OUT/title.png"

# ---------------------------------------------------------------------------
# banner.png 966 x 74
# ---------------------------------------------------------------------------
SLOGAN='勤俭持家 · 明明白白每一分钱'
MOTTO='记好每一笔，过好每一天'

make_sprig "$WORK/sprig.png"
make_coin_front "$WORK/coin_front.png"

slogan_x=108
slogan_w=$(text_width DovSerifBold 24 "$SLOGAN")
sprig_x=$((slogan_x + slogan_w + 14))

for y in 58 51 44 37; do coin_side 46 "$y"; done
convert -size 966x74 gradient:'#dff2ed'-'#f4fbf9' \
    -fill "rgba(37,135,126,0.10)" -draw "circle 30,88 30,12" \
    -fill "rgba(37,135,126,0.07)" -draw "circle 118,-40 118,26" \
    -fill "rgba(235,189,79,0.10)" -draw "circle 610,96 610,40" \
    -fill "rgba(37,135,126,0.06)" -draw "circle 700,-30 700,30" \
    -fill "rgba(37,135,126,0.05)" -draw "circle 905,-38 905,30" \
    -fill "rgba(37,135,126,0.04)" -draw "circle 800,-50 800,14" \
    "${COINS[@]}" \
    "$WORK/coin_front.png" -geometry +58+24 -composite \
    -fill "$TEAL_SOFT" -draw "circle 20,20 20,17" \
    -fill "$GOLD_LIGHT" -draw "circle 86,14 86,12" \
    -fill "$TEAL_SOFT" -draw "circle 96,22 96,21" \
    "$WORK/sprig.png" -geometry +${sprig_x}+0 -composite \
    -gravity NorthWest -font DovSerifBold -pointsize 24 \
    -fill "rgba(255,255,255,0.85)" -annotate +$((slogan_x+1))+$((9+1)) "$SLOGAN" \
    -fill "$INK" -annotate +${slogan_x}+9 "$SLOGAN" \
    -font DovSans -pointsize 12 -fill "#4d8f88" \
    -annotate +$((slogan_x+2))+46 "$MOTTO" \
    -fill "$TEAL_SOFT" -draw "line 0,73 965,73" \
    "$WORK/banner_base.png"

# host band for the page links (x 724..962, y 43..67)
convert "$WORK/banner_base.png" \
    -fill 'rgba(20,90,85,0.06)' -draw 'roundrectangle 724,45 962,69 12,12' \
    -fill '#fbfefd' -stroke '#b7dcd4' -strokewidth 1 \
    -draw 'roundrectangle 724.5,43.5 961.5,66.5 11,11' \
    -stroke none -fill 'rgba(255,255,255,0.9)' -draw 'line 736,44.5 950,44.5' \
    -strip -depth 8 "$OUT/banner.png"

# ---------------------------------------------------------------------------
# nav.png 190 x 486
# ---------------------------------------------------------------------------
convert -size 190x486 gradient:'#f5fbfa'-'#e2f2ee' \
    -fill 'rgba(255,255,255,0.55)' -draw 'rectangle 0,0 189,1' \
    -stroke "$TEAL_SOFT" -strokewidth 1 -draw 'line 34,16.5 84,16.5' -draw 'line 106,16.5 156,16.5' \
    -stroke none -fill "$TEAL_MID" -draw 'translate 95,17 rotate 45 roundrectangle -4,-4 4,4 1,1' \
    -fill "$GOLD" -draw 'circle 84,16.5 84,14.5' -draw 'circle 106,16.5 106,14.5' \
    -fill '#d3ebe5' -draw 'path "M 0,478 C 40,470 70,474 100,479 C 130,484 160,474 189,472 L 189,486 L 0,486 Z"' \
    -fill '#c4e4dd' -draw 'path "M 0,483 C 50,476 90,480 130,484 C 150,486 170,481 189,479 L 189,486 L 0,486 Z"' \
    -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 1 \
    -draw 'ellipse 150,480 7,2.6 0,360' -draw 'ellipse 150,477 7,2.6 0,360' \
    -draw 'ellipse 164,481 7,2.6 0,360' \
    -stroke none -fill "$TEAL_MID" -draw 'translate 30,476 rotate -30 ellipse 0,-4 2.5,5 0,360' \
    -fill "$TEAL" -draw 'translate 36,477 rotate 25 ellipse 0,-4 2.5,5 0,360' \
    -fill '#d6ece7' -draw 'line 188,0 188,485' \
    -fill '#8fc6bc' -draw 'line 189,0 189,485' \
    -strip -depth 8 "$OUT/nav.png"

# ---------------------------------------------------------------------------
# status.png 966 x 33
# ---------------------------------------------------------------------------
convert "$WORK/logo256.png" -filter Lanczos -resize 18x18 "$WORK/logo18.png"
convert -size 966x33 gradient:'#eef8f5'-'#d9ede8' \
    -fill "$TEAL_SOFT" -draw 'line 0,0 965,0' \
    -fill 'rgba(255,255,255,0.85)' -draw 'line 0,1 965,1' \
    "$WORK/logo18.png" -geometry +12+8 -composite \
    -fill "$TEAL_SOFT" -draw 'line 40,16.5 176,16.5' \
    -fill "$GOLD" -draw 'circle 184,16.5 184,14' \
    -fill "$TEAL_SOFT" -draw 'circle 630,16.5 630,15' -draw 'circle 700,16.5 700,15' \
    -fill "$GOLD_LIGHT" -draw 'circle 665,16.5 665,14.5' \
    -fill "$TEAL_SOFT" -draw 'line 638,16.5 657,16.5' -draw 'line 673,16.5 692,16.5' \
    -strip -depth 8 "$OUT/status.png"

# ---------------------------------------------------------------------------
# page.png 776 x 486
# ---------------------------------------------------------------------------
convert -size 776x486 gradient:'#fdfefe'-'#f2f8f7' \
    -fill '#e4f1ee' -draw 'line 0,0 775,0' \
    -fill 'rgba(255,255,255,0.9)' -draw 'line 0,1 775,1' \
    -fill none -stroke '#e8f3f0' -strokewidth 3 \
    -draw 'stroke-linejoin round polyline 618,402 690,344 762,402' \
    -draw 'rectangle 636,396 744,470' \
    -draw 'roundrectangle 674,424 704,470 5,5' \
    -stroke '#f3efe0' -draw 'circle 744,452 744,482' \
    -strip -depth 8 "$OUT/page.png"

echo "pictures written to $OUT:"
for f in title banner nav status page icon; do
    printf '  %-11s %s\n' "$f.png" "$(identify -format '%wx%h' "$OUT/$f.png")"
done

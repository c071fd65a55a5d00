#!/usr/bin/env bash
# Draws the login window, its two buttons, the desktop summary page and the
# note editor pictures of DovraBook2012 into src/app/images/.
# Needs ImageMagick (convert) and the Noto Sans/Serif CJK fonts.
# Safe to run again: every picture is drawn anew each time.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# paths, WORK, fonts, palette, draw_logo, coin_side, make_sprig, make_coin_front
. "$HERE/common.sh"

CAPTION='#1f3e3b'      # dark captions next to figures and widgets
FRAME_LINE='#c3e2da'   # soft frame borders
ROW_BAND='#f2f9f7'     # very light row bands behind caption + figure

# ---------------------------------------------------------------------------
# Text sprites. Each text is drawn on its own transparent layer and trimmed
# to its ink, so it can be placed by where its ink should end or be centred.
# ---------------------------------------------------------------------------
SPRITE_N=0
SPRITE=''   # file of the last sprite
SW=0        # its ink width
SH=0        # its ink height
text_sprite() {  # text_sprite FONT SIZE COLOUR TEXT
    SPRITE_N=$((SPRITE_N + 1))
    SPRITE="$WORK/text_$SPRITE_N.png"
    convert -background none -fill "$3" -font "$1" -pointsize "$2" \
        label:"$4" -trim +repage "$SPRITE"
    read -r SW SH < <(identify -format '%w %h\n' "$SPRITE")
}

# The placers append composite options to the array named by their first
# argument; the base image must use -gravity NorthWest -compose Over.
half_up() { echo $(( ($1 + 1) / 2 )); }
text_right() {   # text_right ARRAY FONT SIZE COLOUR TEXT X_END Y_CENTRE
    local -n arr=$1
    text_sprite "$2" "$3" "$4" "$5"
    arr+=("$SPRITE" -geometry +$(( $6 - SW ))+$(( $7 - $(half_up "$SH") )) -composite)
}
text_left() {    # text_left ARRAY FONT SIZE COLOUR TEXT X_START Y_CENTRE
    local -n arr=$1
    text_sprite "$2" "$3" "$4" "$5"
    arr+=("$SPRITE" -geometry +$6+$(( $7 - $(half_up "$SH") )) -composite)
}
text_centre() {  # text_centre ARRAY FONT SIZE COLOUR TEXT X_CENTRE Y_CENTRE
    local -n arr=$1
    text_sprite "$2" "$3" "$4" "$5"
    arr+=("$SPRITE" -geometry +$(( $6 - $(half_up "$SW") ))+$(( $7 - $(half_up "$SH") )) -composite)
}
layer_at() {     # layer_at ARRAY FILE X Y
    local -n arr=$1
    arr+=("$2" -geometry +$3+$4 -composite)
}

# ---------------------------------------------------------------------------
# Shared pieces
# ---------------------------------------------------------------------------
draw_logo "$WORK/logo256.png"
convert "$WORK/logo256.png" -filter Lanczos -resize 40x40 "$WORK/logo40.png"
convert "$WORK/logo256.png" -filter Lanczos -resize 18x18 "$WORK/logo18.png"
make_sprig "$WORK/sprig.png"
make_coin_front "$WORK/coin_front.png"
convert "$WORK/coin_front.png" -filter Lanczos -resize 28x28 "$WORK/coin28.png"

# small round badges (16 px): a coin, an "in" arrow and an "out" arrow,
# drawn four times larger and scaled down for smooth edges
convert -size 64x64 xc:none \
    -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 4 -draw 'circle 32,32 32,4' \
    -fill none -stroke "$GOLD_LIGHT" -strokewidth 3 -draw 'circle 32,32 32,11' \
    -stroke none -fill "$GOLD_DARK" -font DovSansBold -pointsize 30 \
    -gravity Center -annotate +0+1 '¥' \
    -filter Lanczos -resize 16x16 "$WORK/badge_coin.png"
convert -size 64x64 xc:none \
    -fill "$TEAL_MID" -stroke "$TEAL" -strokewidth 3 -draw 'circle 32,32 32,4' \
    -stroke '#ffffff' -strokewidth 7 -fill none \
    -draw 'stroke-linecap round stroke-linejoin round polyline 20,30 32,18 44,30' \
    -draw 'stroke-linecap round line 32,20 32,46' \
    -filter Lanczos -resize 16x16 "$WORK/badge_in.png"
convert -size 64x64 xc:none \
    -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 3 -draw 'circle 32,32 32,4' \
    -stroke '#ffffff' -strokewidth 7 -fill none \
    -draw 'stroke-linecap round stroke-linejoin round polyline 20,34 32,46 44,34' \
    -draw 'stroke-linecap round line 32,18 32,44' \
    -filter Lanczos -resize 16x16 "$WORK/badge_out.png"

# ---------------------------------------------------------------------------
# login.png 468 x 263 (frameless login window)
# ---------------------------------------------------------------------------
LW=468; LH=263; HEAD=66
WELCOME='欢迎使用 DovraBook2012'
FAMILY='家庭理财'
WELCOME_SUB='记好每一笔，过好每一天'

welcome_w=$(text_width DovSansBold 18 "$WELCOME")
family_w=$(text_width DovSans 12 "$FAMILY")
welcome_x=68
fpill_x=$((welcome_x + welcome_w + 8))
fpill_r=$((fpill_x + family_w + 16))

# left decoration: a soft coin stack with a leaf sprig
COINS=()
for y in 160 153 146 139 132; do coin_side 64 "$y"; done
convert -size 200x197 xc:none \
    -fill 'rgba(37,135,126,0.07)' -draw 'circle 62,134 62,48' \
    -fill 'rgba(235,189,79,0.10)' -draw 'circle 112,164 112,122' \
    -fill 'rgba(37,135,126,0.05)' -draw 'circle -10,40 -10,-8' \
    "${COINS[@]}" \
    "$WORK/coin_front.png" -geometry +76+118 -composite \
    \( "$WORK/sprig.png" -flop -resize 80% \) -geometry +8+88 -composite \
    -fill "$TEAL_SOFT" -draw 'circle 28,44 28,41' \
    -fill "$GOLD_LIGHT" -draw 'circle 112,92 112,89' \
    -fill "$TEAL_SOFT" -draw 'circle 122,106 122,104.5' \
    -fill "$GOLD_LIGHT" -draw 'circle 16,80 16,78.5' \
    "$WORK/login_deco.png"

LOGIN=()
text_right LOGIN DovSans 13 "$CAPTION" '用户名：' 226 99
text_right LOGIN DovSans 13 "$CAPTION" '密　码：' 226 132

convert -size ${LW}x${LH} gradient:'#fcfefe'-'#eef7f5' \
    -gravity NorthWest -compose Over \
    \( -size ${LW}x${HEAD} gradient:'#2e9a8e'-"$TEAL_DARK" \
       -fill 'rgba(255,255,255,0.06)' -draw 'circle 380,96 380,14' \
       -fill 'rgba(255,255,255,0.05)' -draw 'circle 446,-10 446,40' \
       -fill 'rgba(255,255,255,0.04)' -draw 'circle 300,-40 300,20' \
       -fill 'rgba(255,255,255,0.25)' -draw 'line 0,0 467,0' \) \
    -geometry +0+0 -composite \
    -fill 'rgba(255,255,255,0.16)' -stroke 'rgba(255,255,255,0.45)' -strokewidth 1 \
    -draw 'roundrectangle 14.5,12.5 57.5,55.5 10,10' -stroke none \
    "$WORK/logo40.png" -geometry +16+14 -composite \
    -font DovSansBold -pointsize 18 \
    -fill 'rgba(0,40,36,0.35)' -annotate +$((welcome_x + 1))+10 "$WELCOME" \
    -fill '#ffffff' -annotate +${welcome_x}+9 "$WELCOME" \
    -fill 'rgba(255,255,255,0.16)' -stroke 'rgba(255,255,255,0.35)' -strokewidth 1 \
    -draw "roundrectangle ${fpill_x}.5,13.5 ${fpill_r}.5,31.5 9,9" \
    -stroke none -font DovSans -pointsize 12 -fill '#e6f7f3' \
    -annotate +$((fpill_x + 8))+14 "$FAMILY" \
    -font DovSans -pointsize 12 -fill '#cdeee7' -annotate +$((welcome_x + 1))+38 "$WELCOME_SUB" \
    -fill "$GOLD" -draw "circle $((welcome_x + 150)),47 $((welcome_x + 150)),45.5" \
    -fill 'rgba(255,255,255,0.35)' -draw "line $((welcome_x + 158)),47 $((welcome_x + 260)),47" \
    -fill "$TEAL_DEEP" -draw "line 0,$((HEAD - 1)) 467,$((HEAD - 1))" \
    -fill "$GOLD" -draw "line 0,$HEAD 467,$HEAD" \
    -fill 'rgba(235,189,79,0.35)' -draw "line 0,$((HEAD + 1)) 467,$((HEAD + 1))" \
    "$WORK/login_deco.png" -geometry +0+$HEAD -composite \
    "${LOGIN[@]}" \
    -fill none -stroke '#1f6f68' -strokewidth 1 -draw "rectangle 0.5,0.5 $((LW - 1)).5,$((LH - 1)).5" \
    -strip -depth 8 "$OUT/login.png"

# ---------------------------------------------------------------------------
# btn_ok.png / btn_cancel.png 81 x 33
# ---------------------------------------------------------------------------
draw_btn() {  # draw_btn OUT TEXT TOP BOTTOM EDGE TEXT_COLOUR SHADOW HIGHLIGHT
    local out=$1 text=$2 top=$3 bottom=$4 edge=$5 colour=$6 shadow=$7 hi=$8
    text_sprite DovSansBold 14 "$colour" "$text"
    local face=$SPRITE
    local x=$(( 41 - $(half_up "$SW") )) y=$(( 17 - $(half_up "$SH") ))
    convert "$face" -fill "$shadow" -colorize 100 "$WORK/btn_shadow.png"
    convert -size 81x33 gradient:"$top"-"$bottom" \
        -fill 'rgba(255,255,255,0.10)' -draw 'roundrectangle 2,2 78,15 5,5' \
        \( -size 81x33 xc:black -fill white -draw 'roundrectangle 0,0 80,32 6,6' \) \
        -alpha off -compose CopyOpacity -composite \
        -compose Over -gravity NorthWest \
        -fill none -stroke "$edge" -strokewidth 1 -draw 'roundrectangle 0.5,0.5 80.5,32.5 6,6' \
        -stroke "$hi" -draw 'line 6,1.5 74,1.5' -stroke none \
        "$WORK/btn_shadow.png" -geometry +$x+$((y + 1)) -composite \
        "$face" -geometry +$x+$y -composite \
        -strip -depth 8 "$out"
}
draw_btn "$OUT/btn_ok.png" '确定' '#45b3a3' '#1e7a71' '#17625b' '#ffffff' \
    'rgba(0,45,40,0.35)' 'rgba(255,255,255,0.45)'
draw_btn "$OUT/btn_cancel.png" '取消' '#f4f9f8' '#d3e2de' '#93b3ad' '#2e5c57' \
    'rgba(255,255,255,0.9)' 'rgba(255,255,255,0.95)'

# ---------------------------------------------------------------------------
# desktop.png 773 x 486 (desktop summary page)
# ---------------------------------------------------------------------------
DESK=()

# frame X0 Y0 X1 Y1 TITLE: a white rounded frame whose title sits in a small
# pill on the top border; Y0 is the top of the pill, the border runs at Y0+9
frame() {
    local x0=$1 y0=$2 x1=$3 y1=$4 title=$5
    local yb=$((y0 + 9))
    text_sprite DovSansBold 13 "$TEAL_DEEP" "$title"
    local px0=$((x0 + 10)) px1=$((x0 + 10 + 22 + SW + 10))
    DESK+=(-stroke none -fill 'rgba(20,90,85,0.06)'
           -draw "roundrectangle $((x0 + 1)),$((yb + 2)) $x1,$y1 7,7"
           -fill '#ffffff' -stroke "$FRAME_LINE" -strokewidth 1
           -draw "roundrectangle $x0.5,$yb.5 $((x1 - 1)).5,$((y1 - 1)).5 6,6"
           -fill '#e3f3ef' -stroke '#a9d6cc'
           -draw "roundrectangle $px0.5,$y0.5 $px1.5,$((y0 + 18)).5 9,9"
           -stroke none -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 0.6
           -draw "circle $((px0 + 11)),$((y0 + 9)).5 $((px0 + 11)),$((y0 + 7))" -stroke none
           "$SPRITE" -geometry +$((px0 + 20))+$((y0 + 10 - $(half_up "$SH"))) -composite)
}
# row X0 X1 YC FILL: a light band behind one caption and its figure
row() {
    DESK+=(-stroke none -fill "$4" -draw "roundrectangle $1,$(($3 - 13)) $2,$(($3 + 13)) 5,5")
}
# caption FONT X_END YC TEXT [BADGE]: a caption ending at X_END, centred on YC
caption() {
    text_right DESK "$1" 14 "$CAPTION" "$4" "$2" "$3"
    if [ $# -ge 5 ]; then
        layer_at DESK "$5" $(( $2 - SW - 22 )) $(( $3 - 8 ))
    fi
}

# top strip for the one-line note
DESK+=(-stroke none -fill 'rgba(20,90,85,0.05)' -draw 'roundrectangle 9,10 771,40 8,8'
       -fill '#eef8f5' -stroke '#c6e3dc' -strokewidth 1 -draw 'roundrectangle 8.5,8.5 769.5,37.5 8,8'
       -stroke none -fill 'rgba(255,255,255,0.9)' -draw 'line 16,9.5 762,9.5')

# left block: assets, debts, net assets
frame 12 39 452 245 '资产类：'
row 22 442 103 "$ROW_BAND"
caption DovSans 280 103 '资金' "$WORK/badge_coin.png"
row 22 442 160 "$ROW_BAND"
caption DovSans 280 160 '债权' "$WORK/badge_coin.png"
DESK+=(-stroke '#d9ece7' -strokewidth 1 -draw 'stroke-dasharray 4 3 line 24,191.5 440,191.5' -stroke none)
row 22 442 222 '#e8f5f1'
caption DovSansBold 280 222 '资产总计(单位：人民币)'

frame 12 255 452 320 '负债类：'
row 22 442 290 "$ROW_BAND"
caption DovSans 280 290 '债务' "$WORK/badge_coin.png"

DESK+=(-stroke none -fill 'rgba(185,138,44,0.08)' -draw 'roundrectangle 13,332 453,363 6,6'
       -fill '#fdf7e6' -stroke '#ecd9a0' -strokewidth 1 -draw 'roundrectangle 12.5,330.5 451.5,361.5 6,6'
       -stroke none -fill "$GOLD" -draw 'roundrectangle 13,331 18,361 5,5'
       -fill '#fdf7e6' -draw 'rectangle 17,331 20,361')
caption DovSansBold 280 347 '净资产＝资产类－负债类'
layer_at DESK "$WORK/logo18.png" $(( 280 - SW - 26 )) 338

# right block: two ranking charts (their chart rectangles stay pure white)
frame 463 39 771 208 '消费类别排行榜'
frame 463 213 771 370 '收入类别排行榜'

# bottom: this month and last month
frame 12 378 389 482 '本月收支'
row 22 380 411 "$ROW_BAND"
caption DovSans 238 411 '收入' "$WORK/badge_in.png"
row 22 380 460 "$ROW_BAND"
caption DovSans 238 460 '支出' "$WORK/badge_out.png"

frame 396 378 766 482 '上月收支'
row 406 756 414 "$ROW_BAND"
caption DovSans 606 414 '收入' "$WORK/badge_in.png"
row 406 756 459 "$ROW_BAND"
caption DovSans 606 459 '支出' "$WORK/badge_out.png"

convert -size 773x486 gradient:'#fdfefe'-'#f2f8f7' \
    -gravity NorthWest -compose Over \
    -fill '#e4f1ee' -draw 'line 0,0 772,0' \
    -fill 'rgba(255,255,255,0.9)' -draw 'line 0,1 772,1' \
    "${DESK[@]}" \
    -strip -depth 8 "$OUT/desktop.png"

# ---------------------------------------------------------------------------
# noteeditor.png 758 x 93 (floating note editor)
# ---------------------------------------------------------------------------
convert "$WORK/sprig.png" -resize 45% "$WORK/sprig_small.png"
convert -size 758x93 gradient:'#fcfefe'-'#eff8f6' \
    -gravity NorthWest -compose Over \
    \( -size 758x25 gradient:'#e8f5f2'-'#d8ede8' \) -geometry +0+0 -composite \
    -fill 'rgba(255,255,255,0.8)' -draw 'line 1,1 756,1' \
    -fill '#b9dcd4' -draw 'line 0,24 757,24' \
    -fill 'rgba(255,255,255,0.9)' -draw 'line 0,25 757,25' \
    -fill 'rgba(37,135,126,0.05)' -draw 'circle 40,120 40,58' \
    -fill 'rgba(235,189,79,0.08)' -draw 'circle 170,118 170,70' \
    "$WORK/sprig_small.png" -geometry +24+58 -composite \
    -fill "$TEAL_SOFT" -draw 'line 86,72.5 126,72.5' \
    -fill "$GOLD" -draw 'circle 132,72.5 132,70.5' \
    -fill "$TEAL_SOFT" -draw 'circle 740,12.5 740,11' -draw 'circle 712,12.5 712,11' \
    -fill "$GOLD_LIGHT" -draw 'circle 726,12.5 726,10.5' \
    -fill none -stroke '#7fbcb1' -strokewidth 1 -draw 'rectangle 0.5,0.5 756.5,91.5' \
    -strip -depth 8 "$OUT/noteeditor.png"

echo "pictures written to $OUT:"
for f in login btn_ok btn_cancel desktop noteeditor; do
    printf '  %-15s %s\n' "$f.png" "$(identify -format '%wx%h' "$OUT/$f.png")"
done

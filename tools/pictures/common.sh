# Shared setup for the DovraBook2012 picture scripts; meant to be sourced
# (after `set -euo pipefail`) by draw.sh and draw-pages.sh.
# Provides: ROOT, OUT, WORK (removed on exit), the DovSans / DovSansBold /
# DovSerifBold font names, the colour palette and a few drawing helpers.

PICT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$PICT_DIR/../.." && pwd)"
OUT="$ROOT/src/app/images"
mkdir -p "$OUT"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# ---------------------------------------------------------------------------
# Fonts. The CJK .ttc files hold several faces (JP, KR, SC, TC, HK); by
# default ImageMagick takes the first one, which gives Japanese glyph forms.
# A private type map picks the Simplified Chinese face explicitly.
# ---------------------------------------------------------------------------
FONT_DIR=/usr/share/fonts/opentype/noto
sc_index() {   # sc_index FILE FAMILY -> face index of that family (default 2)
    local idx=""
    if command -v fc-query >/dev/null 2>&1; then
        idx="$(fc-query -f '%{family[0]}|%{index}\n' "$1" 2>/dev/null \
              | awk -F'|' -v fam="$2" '$1==fam {print $2; exit}')"
    fi
    echo "${idx:-2}"
}
SANS_R="$FONT_DIR/NotoSansCJK-Regular.ttc"
SANS_B="$FONT_DIR/NotoSansCJK-Bold.ttc"
SERIF_B="$FONT_DIR/NotoSerifCJK-Bold.ttc"
for f in "$SANS_R" "$SANS_B" "$SERIF_B"; do
    [ -f "$f" ] || { echo "missing font file: $f" >&2; exit 1; }
done
cat > "$WORK/type.xml" <<XML
<?xml version="1.0"?>
<typemap>
  <type name="DovSans" fullname="DovSans" family="DovSans" glyphs="$SANS_R" face="$(sc_index "$SANS_R" "Noto Sans CJK SC")"/>
  <type name="DovSansBold" fullname="DovSansBold" family="DovSansBold" glyphs="$SANS_B" face="$(sc_index "$SANS_B" "Noto Sans CJK SC")"/>
  <type name="DovSerifBold" fullname="DovSerifBold" family="DovSerifBold" glyphs="$SERIF_B" face="$(sc_index "$SERIF_B" "Noto Serif CJK SC")"/>
</typemap>
XML
export MAGICK_CONFIGURE_PATH="$WORK"

# ---------------------------------------------------------------------------
# Palette: calm teal / blue-green with a warm gold accent.
# ---------------------------------------------------------------------------
TEAL_DEEP='#145a55'
TEAL_DARK='#1b6b65'
TEAL='#25877e'
TEAL_MID='#43a899'
TEAL_SOFT='#9fd2c8'
MINT='#dcf0eb'
PALE='#eef8f6'
SNOW='#fafdfc'
GOLD='#ebbd4f'
GOLD_DARK='#b98a2c'
GOLD_LIGHT='#f9e19a'
INK='#1d5f5a'

text_width() {  # text_width FONT SIZE TEXT
    convert -font "$1" -pointsize "$2" label:"$3" -format '%w' info:
}

# ---------------------------------------------------------------------------
# Logo mark: a small white house on a teal tile with a gold coin in front.
# Drawn large (256 px) and scaled down where it is needed.
# ---------------------------------------------------------------------------
draw_logo() {  # draw_logo OUT_FILE
    local out="$1"
    # tile: vertical gradient with a soft top highlight, cut to a rounded square
    convert -size 256x256 gradient:'#4fb8a8'-"$TEAL_DEEP" \
        -fill 'rgba(255,255,255,0.12)' -draw 'ellipse 128,34 150,92 0,360' \
        \( -size 256x256 xc:black -fill white \
           -draw 'roundrectangle 10,10 245,245 58,58' \) \
        -alpha off -compose CopyOpacity -composite "$WORK/logo_tile.png"
    convert "$WORK/logo_tile.png" \
        -stroke none \
        -fill '#f8fcfb' -stroke '#f8fcfb' -strokewidth 12 -draw 'stroke-linejoin round polygon 50,118 128,52 206,118' \
        -stroke none \
        -fill "$TEAL_DARK" -draw 'rectangle 150,58 170,94' \
        -fill '#f8fcfb' -draw 'rectangle 154,62 166,96' \
        -fill '#f8fcfb' -draw 'rectangle 74,108 182,200' \
        -fill "$TEAL" -draw 'roundrectangle 96,140 126,200 8,8' \
        -fill "$GOLD_LIGHT" -draw 'circle 119,172 119,175' \
        -fill "$TEAL_DEEP" -draw 'circle 184,184 184,238' \
        -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 6 -draw 'circle 184,184 184,229' \
        -fill none -stroke "$GOLD_LIGHT" -strokewidth 4 -draw 'circle 184,184 184,217' \
        -stroke none -fill "$GOLD_DARK" -font DovSansBold -pointsize 58 \
        -gravity Center -annotate +56+58 '¥' \
        "$out"
}

# ---------------------------------------------------------------------------
# Small reusable shapes
# ---------------------------------------------------------------------------
# a coin seen from the side, for stacks; appends draw options to COINS
COINS=()
coin_side() {  # coin_side CX CY
    local cx=$1 cy=$2
    COINS+=(-fill "$GOLD_DARK" -stroke "$GOLD_DARK" -strokewidth 1
            -draw "ellipse $cx,$((cy+3)) 17,6 0,360"
            -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 1
            -draw "ellipse $cx,$cy 17,6 0,360" -stroke none)
}

# a leaf sprig on a transparent 120 x 74 layer
make_sprig() {  # make_sprig OUT_FILE
    convert -size 120x74 xc:none \
        -fill none -stroke "$TEAL_MID" -strokewidth 2 \
        -draw 'stroke-linecap round bezier 8,66 40,60 70,44 104,14' \
        -stroke none -fill "$TEAL_MID" \
        -draw 'translate 38,58 rotate -35 ellipse 0,-9 5,11 0,360' \
        -fill "$TEAL" \
        -draw 'translate 56,50 rotate 60 ellipse 0,-9 5,11 0,360' \
        -fill '#5dbaa9' \
        -draw 'translate 76,36 rotate -25 ellipse 0,-10 6,12 0,360' \
        -fill "$TEAL_MID" \
        -draw 'translate 92,26 rotate 70 ellipse 0,-8 4.5,10 0,360' \
        -fill "$TEAL" \
        -draw 'translate 104,14 rotate 30 ellipse 0,-7 4,9 0,360' \
        "$1"
}

# a gold coin seen from the front, 40 x 40, transparent around it
make_coin_front() {  # make_coin_front OUT_FILE
    convert -size 40x40 xc:none \
        -fill "$GOLD" -stroke "$GOLD_DARK" -strokewidth 2 -draw 'circle 20,20 20,3' \
        -fill none -stroke "$GOLD_LIGHT" -strokewidth 1.5 -draw 'circle 20,20 20,7' \
        -stroke none -fill "$GOLD_DARK" -font DovSansBold -pointsize 19 \
        -gravity Center -annotate +0+0 '¥' \
        "$1"
}

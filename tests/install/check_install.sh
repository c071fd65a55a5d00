#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program and its
# companions in their folder, the link in bin, the menu entry (desktop-file-validate), the icons
# and the metainfo (appstreamcli validate).
set -euo pipefail
BUILD="$1"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
LIBDIR="$(cd "$PREFIX" && ls -d lib*/DovraBook2012 lib/*/DovraBook2012 2>/dev/null | head -1)"
[ -n "$LIBDIR" ] || fail "no program folder under lib"
for f in DovraBook2012 update libSkinBag.so fonts.conf; do
    [ -e "$PREFIX/$LIBDIR/$f" ] || fail "missing $LIBDIR/$f"
done
[ -x "$PREFIX/$LIBDIR/DovraBook2012" ] && [ -x "$PREFIX/$LIBDIR/update" ] || fail "programs not executable"
[ ! -e "$PREFIX/$LIBDIR/sign-update" ] || fail "the signing tool is not for users"
[ -L "$PREFIX/bin/DovraBook2012" ] || fail "no link in bin"
[ "$(readlink -f "$PREFIX/bin/DovraBook2012")" = "$(readlink -f "$PREFIX/$LIBDIR/DovraBook2012")" ] || fail "bin link points elsewhere"
for size in 48 128 256; do
    icon="$PREFIX/share/icons/hicolor/${size}x${size}/apps/dovrabook2012.png"
    [ -f "$icon" ] || fail "missing icon $size"
    file "$icon" | grep -q "$size x $size" || fail "icon $size has another size"
done
desktop-file-validate "$PREFIX/share/applications/dovrabook2012.desktop" || fail "desktop file"
grep -q '^Name\[zh_CN\]=家庭理财$' "$PREFIX/share/applications/dovrabook2012.desktop" || fail "Chinese name"
appstreamcli validate --no-net "$PREFIX/share/metainfo/dovrabook2012.metainfo.xml" >/dev/null || fail "metainfo"
# The installed program finds its libraries beside it.
! ldd "$PREFIX/$LIBDIR/DovraBook2012" | grep -q "not found" || fail "unresolved libraries"
echo "install layout ok"

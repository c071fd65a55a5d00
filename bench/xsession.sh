# Sourced by latency.sh and homebank.sh: with ROOT, BIN and WORK set, bench_prepare SIZES... builds
# xwatch into WORK (once), makes the gen-data households WORK/dN that are missing, and starts an
# X server (Xvfb) on DISPLAY_NUMBER that goes when the script ends.
bench_prepare() {
    local xwatch_src="${XWATCH_SRC:-$ROOT/../shared/tools/xwatch}" n
    mkdir -p "$WORK"
    [ -x "$WORK/xwatch2" ] || bash "$xwatch_src/build.sh" "$WORK"
    for n in "$@"; do
        [ -f "$WORK/d$n/fmy.dll" ] || "$BIN/gen-data" "$n" "$WORK/d$n" >/dev/null
    done
    DISPLAY_NUMBER=:${DOVRA_LATENCY_DISPLAY:-95}
    Xvfb "$DISPLAY_NUMBER" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    XVFB=$!
    trap 'kill $XVFB 2>/dev/null || true' EXIT
    sleep 1
}

#!/usr/bin/env bash
# bench/latency.sh [RUNS] [SIZES...]: what a user waits for, timed from outside through the X
# server with xwatch (../shared/tools/xwatch), on files made by gen-data:
#   launch → login window painted; 确定 → start page settled; launch → start page settled (确定 is
#   clicked the moment the login window is painted, as with a remembered password, so what the
#   program still has to do before the first page then counts); click 支出 → expense page settled;
#   peak memory after the expense page; the data file's size.
# Runs alternate between the sizes (RUNS each, default 5; sizes default 10000 100000 1000000) and
# the table gives median, min and max. Files are kept in $DOVRA_LATENCY_DIR (default
# /tmp/dovra-latency) and reused; they must be in the page cache for the figures to compare, so
# the first run of each size is made once before counting.
# To compare two builds, give each its own folder of files (a normal end leaves a note for its own
# build's next start): DOVRA_LATENCY_BIN=/other/build/bin DOVRA_LATENCY_DIR=/tmp/other bench/latency.sh
# Each round also times bench-floor, a bare Qt Widgets dialog with Chinese text, from launch to its
# first paint: the floor the login window is measured against on the same machine at the same time
# (these machines are noisy; compare ratios). DOVRA_FLOOR_BIN names another one.
# Needs Xvfb and the X development headers xwatch builds with (libx11-dev libxdamage-dev libxtst-dev).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${DOVRA_LATENCY_BIN:-$ROOT/build/bin}" # another build's bin folder, to compare
RUNS="${1:-5}"
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(10000 100000 1000000)
WORK="${DOVRA_LATENCY_DIR:-/tmp/dovra-latency}"
FLOOR="${DOVRA_FLOOR_BIN:-$ROOT/build/bin/bench-floor}"
. "$ROOT/bench/xsession.sh"
bench_prepare "${SIZES[@]}"

# One launch: login clicked at 确定, then 支出 clicked once the start page has settled.
measure() {
    DISPLAY="$DISPLAY_NUMBER" "$WORK/xwatch2" -l '^登陆' -c 384,192 -C 250,359 -q 2500 -a 20000 -t 300 -- \
        "$BIN/DovraBook2012" --data-dir "$WORK/d$1" 2>/dev/null | tr ' ' '\n' | grep '=' || true
}

floor() {
    [ -x "$FLOOR" ] || return 0
    DISPLAY="$DISPLAY_NUMBER" "$WORK/xwatch2" -l '^登陆' -q 500 -a 20000 -t 30 -- "$FLOOR" 2>/dev/null \
        | grep '^RESULT ' | tr ' ' '\n' | grep '^loginpaint=' | cut -d= -f2 || true
}

declare -A values
floors=""
for n in "${SIZES[@]}"; do measure "$n" >/dev/null; done # into the page cache
floor >/dev/null
for ((r = 1; r <= RUNS; r++)); do
    floors+="$(floor) "
    for n in "${SIZES[@]}"; do
        out="$(measure "$n")"
        get() { echo "$out" | grep "^$1=" | head -1 | cut -d= -f2; }
        login=$(get loginpaint); click=$(get click); settle=$(get settle); page=$(get page_settle); hwm=$(get hwm_kb)
        values[$n,login]+="$login "
        values[$n,start]+="$(awk -v a="$settle" -v b="$click" 'BEGIN{printf "%.1f", a-b}') "
        values[$n,total]+="$settle "
        values[$n,expense]+="$page "
        values[$n,memory]+="$(awk -v k="$hwm" 'BEGIN{printf "%.1f", k/1024}') "
    done
done

stats() { # median (min–max) of the numbers given
    printf '%s\n' $1 | sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.0f (%.0f–%.0f)", m, v[1], v[NR]}'
}
printf '| | %s |\n' "$(printf '%s | ' "${SIZES[@]}" | sed 's/ | $//')"
printf '|---|%s\n' "$(printf -- '---|%.0s' "${SIZES[@]}")"
for row in "login:launch → login window painted, ms" "start:确定 → start page painted, ms" \
           "total:launch → start page painted, 确定 clicked at once, ms" \
           "expense:click 支出 → expense page painted, ms" "memory:peak memory after the expense page, MB"; do
    key=${row%%:*}
    line="| ${row#*:} |"
    for n in "${SIZES[@]}"; do line+=" $(stats "${values[$n,$key]}") |"; done
    echo "$line"
done
[ -z "${floors// /}" ] || echo "| bare dialog (bench-floor) painted, ms | $(stats "$floors") |"
line="| data file, MB |"
for n in "${SIZES[@]}"; do line+=" $(du -m --apparent-size "$WORK/d$n/fmy.dll" | cut -f1) |"; done
echo "$line"

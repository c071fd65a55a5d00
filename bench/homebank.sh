#!/usr/bin/env bash
# bench/homebank.sh [RUNS] [SIZES...]: launch → first page settled, this program against HomeBank
# (Debian's package) opening the same household, timed from outside with xwatch as latency.sh does.
# Ours: 确定 is clicked the moment the login window is painted, so the login counts only as the
# program's own work. HomeBank: started on the book converted by homebank_book.py, with a profile
# of its own (no first-run questions, nothing of the user's), its window settled.
# Runs alternate, RUNS each (default 5); sizes default to 10000 100000. Files are shared with
# latency.sh ($DOVRA_LATENCY_DIR, default /tmp/dovra-latency).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${DOVRA_LATENCY_BIN:-$ROOT/build/bin}"
RUNS="${1:-5}"
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(10000 100000)
WORK="${DOVRA_LATENCY_DIR:-/tmp/dovra-latency}"
command -v homebank >/dev/null || { echo "HomeBank is not installed (apt-get install homebank)" >&2; exit 1; }
. "$ROOT/bench/xsession.sh"
bench_prepare "${SIZES[@]}"
mkdir -p "$WORK/homebank-home"
for n in "${SIZES[@]}"; do
    [ -f "$WORK/d$n.xhb" ] || python3 "$ROOT/bench/homebank_book.py" "$WORK/d$n/fmy.dll" "$WORK/d$n.xhb" >/dev/null
done

settled() { # the settle time of one xwatch run
    DISPLAY="$DISPLAY_NUMBER" HOME="$WORK/homebank-home" "$WORK/xwatch2" "$@" 2>/dev/null \
        | grep '^RESULT ' | tr ' ' '\n' | grep '^settle=' | cut -d= -f2 || true
}
ours() { settled -l '^登陆' -c 384,192 -q 2500 -a 20000 -t 300 -- "$BIN/DovraBook2012" --data-dir "$WORK/d$1"; }
theirs() { settled -n 'HomeBank' -q 2500 -a 20000 -t 300 -- homebank "$WORK/d$1.xhb"; }

declare -A values
for n in "${SIZES[@]}"; do ours "$n" >/dev/null; theirs "$n" >/dev/null; done # into the page cache
for ((r = 1; r <= RUNS; r++)); do
    for n in "${SIZES[@]}"; do
        values[$n,ours]+="$(ours "$n") "
        values[$n,theirs]+="$(theirs "$n") "
    done
done

median() { printf '%s\n' $1 | sort -g | awk '{v[NR]=$1} END {printf "%.0f", (NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2}'; }
printf '| launch → first page settled, ms | %s |\n' "$(printf '%s | ' "${SIZES[@]}" | sed 's/ | $//')"
printf '|---|%s\n' "$(printf -- '---|%.0s' "${SIZES[@]}")"
line_ours="| DovraBook2012 |"; line_theirs="| HomeBank |"; line_ratio="| ratio |"
for n in "${SIZES[@]}"; do
    o=$(median "${values[$n,ours]}"); t=$(median "${values[$n,theirs]}")
    line_ours+=" $o |"; line_theirs+=" $t |"
    line_ratio+=" $(awk -v a="$o" -v b="$t" 'BEGIN{printf "%.2f", a/b}') |"
done
printf '%s\n%s\n%s\n' "$line_ours" "$line_theirs" "$line_ratio"

#!/usr/bin/env bash
# The program at a distance: `kestrune search` on each source with stand-in
# keywords that make 4, 5 and 6 requests, and link resolution for a 久久小说
# row, through bench/latency_relay.cpp in front of the stand-in sites (100 ms
# round trip by default; netem is not available here).
#
# Printed for each case: the median wall time of the whole command (process
# start included), the connections the relay accepted and the requests the
# sites answered (each run's, when they differ), two floors and the ratio to
# the one that applies. The floors are what the distance alone costs, per
# site reached: one round trip for the TCP handshake and one more for TLS on
# https, then
#   - serial: one round trip per request (requests one after another: link
#     resolution, where each request follows from the answer before);
#   - parallel: one round trip for the first page or form, and one for all
#     the rest (a search, whose result pages go out side by side once the
#     first answer has named them).
# "start" is the median wall time of a command that sends no request (an
# empty search); the last ratio leaves it out.
#
# usage: bench/latency_bench.sh [BUILD_DIR]     (RUNS=5, ONE_WAY_MS=50)
# BUILD_DIR (default build-bench) must hold bin/kestrune and bin/latency_relay:
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#         -DKESTRUNE_BUILD_GUI=OFF -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=ON
#   cmake --build build-bench --target kestrune latency_relay
set -euo pipefail

build=${1:-build-bench}
runs=${RUNS:-5}
one_way=${ONE_WAY_MS:-50}
kestrune="$build/bin/kestrune"
relay="$build/bin/latency_relay"
for tool in "$kestrune" "$relay"; do
    [[ -x "$tool" ]] || { echo "latency_bench: no $tool (see the head of this script)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kestrune-latency-bench-XXXXXX)
cleanup() {
    if [[ -n "${RELAY_PID:-}" ]]; then
        echo quit >&"${RELAY[1]}" 2>/dev/null || true
        wait "$RELAY_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

coproc RELAY { exec "$relay" --one-way-ms "$one_way" --stand-in; }
roots=()
declare -A scheme
while IFS= read -r -t 30 line <&"${RELAY[0]}"; do
    case $line in
    ready) break ;;
    ca-file=*) ca=${line#ca-file=} ;;
    source3=*) ;; # the fourth site needs its descriptor (--sites); the cases here use the built-in three
    *=*)
        roots+=(--root "$line")
        name=${line%%=*}
        scheme[$name]=${line#*=}
        scheme[$name]=${scheme[$name]%%:*}
        ;;
    esac
done
[[ -n "${ca:-}" ]] || { echo "latency_bench: the relay did not start" >&2; exit 1; }

ask() { echo "$1" >&"${RELAY[1]}"; }

# One run of the command in "$@": appends "SECONDS CONNECTIONS REQUESTS
# HANDSHAKE_TRIPS" to the file $1, keeps stdout in $work/out.
run_once() {
    local record=$1
    shift
    ask reset
    IFS= read -r -t 30 line <&"${RELAY[0]}"
    local began ended
    began=$(date +%s%N)
    "$kestrune" "${roots[@]}" --ca-file "$ca" "$@" >"$work/out" 2>"$work/err"
    ended=$(date +%s%N)
    ask counts
    local connections=0 requests=0 trips=0 site accepted asked
    while IFS= read -r -t 30 line <&"${RELAY[0]}" && [[ $line != end ]]; do
        read -r site accepted asked <<<"$line"
        accepted=${accepted#accepted=}
        asked=${asked#requests=}
        connections=$((connections + accepted))
        requests=$((requests + asked))
        if ((accepted > 0 || asked > 0)); then
            trips=$((trips + 1))
            [[ ${scheme[$site]} == https ]] && trips=$((trips + 1))
        fi
    done
    echo "$(((ended - began) / 1000)) $connections $requests $trips" >>"$record"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
values() { sort -g -u | paste -sd/; }

for _ in $(seq "$runs"); do run_once "$work/start" search --source 0 ""; done
start=$(cut -d' ' -f1 "$work/start" | median)

printf 'one-way %d ms (round trip %d ms), %d runs each; start %.3f s\n\n' "$one_way" $((2 * one_way)) "$runs" \
    "$(awk -v s="$start" 'BEGIN { print s / 1e6 }')"
printf '%9s %6s %9s %9s %9s %6s %10s  %s\n' wall conns requests serial parallel ratio "w/o start" case
# report LABEL RECORD FLOOR: FLOOR ("serial" or "parallel") is the one the
# ratios are taken to.
report() {
    local label=$1 record=$2 kind=$3
    local wall conns requests trips asked serial parallel floor
    wall=$(cut -d' ' -f1 "$record" | median)
    conns=$(cut -d' ' -f2 "$record" | values)
    requests=$(cut -d' ' -f3 "$record" | values)
    trips=$(cut -d' ' -f4 "$record" | sort -g | tail -n 1)
    asked=${requests##*/}
    serial=$(((trips + asked) * 2 * one_way * 1000))
    parallel=$(((trips + (asked < 2 ? asked : 2)) * 2 * one_way * 1000))
    floor=$serial
    [[ $kind == parallel ]] && floor=$parallel
    awk -v l="$label" -v w="$wall" -v s="$start" -v c="$conns" -v r="$requests" -v se="$serial" -v pa="$parallel" \
        -v f="$floor" -v k="$kind" \
        'BEGIN { printf "%7.3f s %6s %9s %7.3f s %7.3f s %6.2f %10.2f  %s (to the %s floor)\n",
                 w / 1e6, c, r, se / 1e6, pa / 1e6, w / f, (w - s) / f, l, k }'
}

# SOURCE|SCOPE|KEYWORD|NAME. A search's requests are its query or form(s),
# then its result pages (知轩藏书 fetches its first page again, numbered):
# per source, keywords that make 4, 5 and 6 of them.
row=""
while IFS='|' read -r source scope keyword label; do
    record="$work/search-$source-$scope-$keyword"
    for _ in $(seq "$runs"); do run_once "$record" search --source "$source" --scope "$scope" "$keyword"; done
    report "search $label --scope $scope $keyword ($(wc -l <"$work/out") rows)" "$record" parallel
    [[ $source == 2 && $keyword == 千秋 ]] && row=$(head -n 1 "$work/out")
done <<'EOF'
0|0|星河|知轩藏书
0|0|孤城|知轩藏书
0|0|纪事|知轩藏书
1|1|烽火|奇书网
1|1|江湖|奇书网
1|0|远山|奇书网
2|1|风起|久久小说
2|1|千秋|久久小说
2|0|千秋|久久小说
EOF

if [[ -n "$row" ]]; then
    record="$work/resolve"
    for _ in $(seq "$runs"); do run_once "$record" resolve --source 2 "$row"; done
    grep -q '"address":"https://' "$work/out" || echo "latency_bench: resolve gave no address" >&2
    report "resolve the first 久久小说 千秋 row" "$record" serial
fi
if ! "$kestrune" --help 2>/dev/null | grep -q '^ *details'; then
    echo
    echo "(no details command in this build: the detail view is not measured)"
fi

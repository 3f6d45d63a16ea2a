#!/usr/bin/env bash
# The program at a distance: `kestrune search` on each source with stand-in
# keywords that make 4, 5 and 6 requests, and link resolution for a 久久小说
# row, through bench/latency_relay.cpp in front of the stand-in sites (100 ms
# round trip by default; netem is not available here).
#
# Three sets of searches:
#   - the built-in sources as they are (pages_in_flight = 1: each result page
#     asked for once the one before has been read);
#   - the http sources allowed four pages in flight (the built-in descriptors
#     exported to a temporary --sites folder with pages_in_flight = 4);
#   - 久久小说 allowed four, behind nghttpx (Debian's nghttp2-proxy) as an
#     HTTP/2 front end, so that its pages go as streams on one connection.
#     Left out, with a word, when nghttpx or openssl is missing.
#
# Printed for each case: the median wall time of the whole command (process
# start included), the connections the relay accepted and the requests the
# sites answered (each run's, when they differ), the floor, its round trips
# and the ratio to it. The floor is what the distance alone costs: one round
# trip for the TCP handshake of each server reached and one more for TLS on
# https ("trips"), then
#   - one after another: one round trip per request;
#   - N in flight: one for the first page or form, then one for each N of
#     the pages it names (ceil(pages / N)).
# "start" is the median wall time of a command that sends no request (an
# empty search); the last ratio leaves it out. The machine's load average is
# printed with the figures.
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
    if [[ -n "${FRONT_PID:-}" ]]; then
        kill "$FRONT_PID" 2>/dev/null || true
        wait "$FRONT_PID" 2>/dev/null || true
    fi
    if [[ -n "${RELAY_PID:-}" ]]; then
        echo quit >&"${RELAY[1]}" 2>/dev/null || true
        wait "$RELAY_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

coproc RELAY { exec "$relay" --one-way-ms "$one_way" --stand-in; }
roots=()
declare -A scheme direct
while IFS= read -r -t 30 line <&"${RELAY[0]}"; do
    case $line in
    ready) break ;;
    ca-file=*) ca=${line#ca-file=} ;;
    direct\ *=*)
        line=${line#direct }
        direct[${line%%=*}]=${line#*=}
        ;;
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
# HANDSHAKE_TRIPS" to the file $1, keeps stdout in $work/out. The roots are
# those of the array named by $ROOTS (default: roots), the trusted
# certificates $TRUST (default: the stand-ins' CA).
run_once() {
    local record=$1
    shift
    local -n use_roots=${ROOTS:-roots}
    ask reset
    IFS= read -r -t 30 line <&"${RELAY[0]}"
    local began ended
    began=$(date +%s%N)
    "$kestrune" "${use_roots[@]}" --ca-file "${TRUST:-$ca}" "$@" >"$work/out" 2>"$work/err"
    ended=$(date +%s%N)
    ask counts
    local connections=0 requests=0 trips=0 site accepted asked
    while IFS= read -r -t 30 line <&"${RELAY[0]}" && [[ $line != end ]]; do
        read -r site accepted asked <<<"$line"
        accepted=${accepted#accepted=}
        asked=${asked#requests=}
        connections=$((connections + accepted))
        requests=$((requests + asked))
        # A server reached through the relay: its handshake (and TLS's) once.
        if ((accepted > 0)); then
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

printf 'one-way %d ms (round trip %d ms), %d runs each; start %.3f s; load average %s\n' "$one_way" \
    $((2 * one_way)) "$runs" "$(awk -v s="$start" 'BEGIN { print s / 1e6 }')" "$(cut -d' ' -f1-3 /proc/loadavg)"

# report LABEL RECORD IN_FLIGHT: the floor with IN_FLIGHT requests under way
# at once (1: one after another).
report() {
    local label=$1 record=$2 in_flight=$3
    local wall conns requests trips asked rounds floor
    wall=$(cut -d' ' -f1 "$record" | median)
    conns=$(cut -d' ' -f2 "$record" | values)
    requests=$(cut -d' ' -f3 "$record" | values)
    trips=$(cut -d' ' -f4 "$record" | sort -g | tail -n 1)
    asked=${requests##*/}
    if ((in_flight == 1 || asked < 2)); then
        rounds=$asked
    else
        rounds=$((1 + (asked - 1 + in_flight - 1) / in_flight))
    fi
    floor=$(((trips + rounds) * 2 * one_way * 1000))
    awk -v l="$label" -v w="$wall" -v s="$start" -v c="$conns" -v r="$requests" -v f="$floor" -v t="$trips" \
        -v n="$rounds" \
        'BEGIN { printf "%7.3f s %6s %9s %7.3f s %3d+%-3d %6.2f %10.2f  %s\n",
                 w / 1e6, c, r, f / 1e6, t, n, w / f, (w - s) / f, l }'
}
heading() {
    printf '\n%s\n' "$1"
    printf '%9s %6s %9s %9s %7s %6s %10s  %s\n' wall conns requests floor trips ratio "w/o start" case
}

# Reads SOURCE|SCOPE|KEYWORD|NAME lines: a search's requests are its query or
# form(s), then its result pages (知轩藏书 fetches its first page again,
# numbered); per source, keywords that make 4, 5 and 6 of them. $1: the
# pages in flight the floor assumes; $2: a tag for the records; $SITES: a
# --sites folder.
searches() {
    local in_flight=$1 tag=$2 record
    while IFS='|' read -r source scope keyword label; do
        record="$work/search-$tag-$source-$scope-$keyword"
        for _ in $(seq "$runs"); do
            run_once "$record" ${SITES:+--sites "$SITES"} search --source "$source" --scope "$scope" "$keyword"
        done
        report "search $label --scope $scope $keyword ($(wc -l <"$work/out") rows)" "$record" "$in_flight"
        if [[ $tag == one && $source == 2 && $keyword == 千秋 ]]; then row=$(head -n 1 "$work/out"); fi
    done
}

row=""
heading "built-in sources: pages one after another (pages_in_flight = 1)"
searches 1 one <<'CASES'
0|0|星河|知轩藏书
0|0|孤城|知轩藏书
0|0|纪事|知轩藏书
1|1|烽火|奇书网
1|1|江湖|奇书网
1|0|远山|奇书网
2|1|风起|久久小说
2|1|千秋|久久小说
2|0|千秋|久久小说
CASES

if [[ -n "$row" ]]; then
    record="$work/resolve"
    for _ in $(seq "$runs"); do run_once "$record" resolve --source 2 "$row"; done
    grep -q '"address":"https://' "$work/out" || echo "latency_bench: resolve gave no address" >&2
    report "resolve the first 久久小说 千秋 row" "$record" 1
fi

# The built-in descriptors, each allowed four pages in flight.
four="$work/sites-4"
"$kestrune" sites export "$four"
for file in "$four"/*.toml; do sed -i 's/^\[search\]$/[search]\npages_in_flight = 4/' "$file"; done
heading "http sources allowed four pages in flight (spare connections opened during the first request)"
SITES=$four searches 4 four <<'CASES'
0|0|星河|知轩藏书
0|0|孤城|知轩藏书
0|0|纪事|知轩藏书
1|1|烽火|奇书网
1|1|江湖|奇书网
1|0|远山|奇书网
CASES

# 久久小说 behind an HTTP/2 front end, allowed four pages in flight.
front=$(command -v nghttpx || { [[ -x /usr/sbin/nghttpx ]] && echo /usr/sbin/nghttpx; } || true)
if [[ -z "$front" ]] || ! command -v openssl >/dev/null; then
    printf '\n(no nghttpx or no openssl: HTTP/2 is not measured; scripts/setup installs nghttp2-proxy)\n'
    exit 0
fi
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/front-key.pem" -out "$work/front-cert.pem" 2>/dev/null
cat "$ca" "$work/front-cert.pem" >"$work/trust.pem"
backend=${direct[source2]##*:}
for _ in $(seq 50); do
    front_port=$((20000 + RANDOM % 30000))
    (: <"/dev/tcp/127.0.0.1/$front_port") 2>/dev/null || break
done
# Its backend is the stand-in 久久小说 of the relay process, on loopback:
# nghttpx is told not to check that certificate (-k).
"$front" --conf=/dev/null --single-process --workers=1 --no-ocsp --no-via -k \
    --frontend="127.0.0.1,$front_port" --backend="127.0.0.1,$backend;;tls" \
    --errorlog-file="$work/nghttpx.log" "$work/front-key.pem" "$work/front-cert.pem" 2>/dev/null &
FRONT_PID=$!
for _ in $(seq 100); do
    (: <"/dev/tcp/127.0.0.1/$front_port") 2>/dev/null && break
    sleep 0.05
done
ask "add h2front=https://127.0.0.1:$front_port"
IFS= read -r -t 30 line <&"${RELAY[0]}"
[[ $line == h2front=* ]] || { echo "latency_bench: $line" >&2; exit 1; }
scheme[h2front]=https
h2roots=("${roots[@]}" --root "source2=${line#h2front=}")
heading "久久小说 allowed four pages in flight, over HTTP/2 (nghttpx in front; floor: handshakes + 2 round trips)"
ROOTS=h2roots TRUST=$work/trust.pem SITES=$four searches 4 h2 <<'CASES'
2|1|风起|久久小说
2|1|千秋|久久小说
CASES

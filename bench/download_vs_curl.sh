#!/usr/bin/env bash
# The Downloader against `curl -o` on the same file from the same loopback
# server (bench/download_bench.cpp: sendfile, "bytes=N-" ranges), for a
# 100 MiB and a 1 GiB file. Runs alternate between the two clients (which one
# goes first alternates too); every run starts from an empty target file.
# Prints per size the median wall time of each (process start included), their
# ratio, the peak resident memory of each, and how long a transfer takes to
# end once stop() is called from the progress routine.
#
# usage: bench/download_vs_curl.sh [BUILD_DIR]     (RUNS=9 by default)
# BUILD_DIR (default build-bench) must hold bin/download_bench:
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#         -DKESTRUNE_BUILD_GUI=OFF -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=ON
#   cmake --build build-bench --target download_bench
# The files live in a fresh directory under /tmp, removed at the end.
set -euo pipefail

build=${1:-build-bench}
runs=${RUNS:-9}
bench="$build/bin/download_bench"
if [[ ! -x "$bench" ]]; then
    echo "download_vs_curl: no $bench (see the head of this script)" >&2
    exit 2
fi
for tool in curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "download_vs_curl: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kestrune-download-bench-XXXXXX)
server=""
cleanup() {
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }
seconds_since() { echo "$(date +%s%N) $1" | awk '{ printf "%.4f\n", ($1 - $2) / 1e9 }'; }

# One run of a client: appends "SECONDS PEAK_KIB" to the file $1.
run_client() {
    local record=$1 client=$2 url=$3 out=$4
    rm -f "$out"
    local began
    began=$(date +%s%N)
    if [[ $client == kestrune ]]; then
        /usr/bin/time -f %M -o "$work/rss" "$bench" get "$url" "$out" >/dev/null
    else
        /usr/bin/time -f %M -o "$work/rss" curl -sS -o "$out" "$url"
    fi
    echo "$(seconds_since "$began") $(cat "$work/rss")" >>"$record"
}

for size_mib in 100 1024; do
    src="$work/source.bin"
    out="$work/target.bin"
    head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$src"

    "$bench" serve "$src" >"$work/port" &
    server=$!
    for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
    url="http://127.0.0.1:$(cat "$work/port")/source.bin"

    : >"$work/kestrune"
    : >"$work/curl"
    for i in $(seq "$runs"); do
        if ((i % 2)); then order="kestrune curl"; else order="curl kestrune"; fi
        for client in $order; do
            run_client "$work/$client" "$client" "$url" "$out"
            if ((i == 1)) && ! cmp -s "$src" "$out"; then
                echo "download_vs_curl: $client wrote a different file" >&2
                exit 1
            fi
        done
    done
    rm -f "$out"

    # stop() from the progress routine a quarter of the way in (about), then
    # the time until start() returns.
    : >"$work/stop"
    stop_after=$((size_mib >= 1024 ? 300 : 40))
    for _ in $(seq "$runs"); do
        rm -f "$out"
        "$bench" stop "$url" "$out" "$stop_after" | awk '{ print $1 }' >>"$work/stop"
    done
    rm -f "$out"

    kill "$server"
    wait "$server" 2>/dev/null || true
    server=""
    rm -f "$src"

    k_time=$(cut -d' ' -f1 "$work/kestrune" | median)
    c_time=$(cut -d' ' -f1 "$work/curl" | median)
    k_rss=$(cut -d' ' -f2 "$work/kestrune" | maximum)
    c_rss=$(cut -d' ' -f2 "$work/curl" | maximum)
    echo "== ${size_mib} MiB, $runs runs each"
    echo "  median time: kestrune ${k_time} s, curl ${c_time} s, ratio $(echo "$k_time $c_time" | awk '{ printf "%.3f", $1 / $2 }')"
    echo "  peak resident: kestrune $(awk -v k="$k_rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB, curl $(awk -v k="$c_rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
    echo "  stop -> start() returned: median $(median <"$work/stop") ms, max $(maximum <"$work/stop") ms"
    echo "  kestrune runs: $(cut -d' ' -f1 "$work/kestrune" | tr '\n' ' ')"
    echo "  curl runs:     $(cut -d' ' -f1 "$work/curl" | tr '\n' ' ')"
done

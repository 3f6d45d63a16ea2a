#!/usr/bin/env bash
# Startup: from the start of `kestrune --demo` to the main window shown,
# offscreen (QT_QPA_PLATFORM=offscreen). The program ends itself once the
# window is shown and its first events are handled (KESTRUNE_STARTUP_PROBE);
# the wall time of the whole process is taken. Beside it, as the floor, the
# same process start without a window: `kestrune --version`.
# One warm-up run first (it makes the demo certificates if the cache has none
# and warms the page cache), then RUNS (default 9) of each; prints the
# medians. Target: the window under 0.5 s.
#
# usage: bench/startup_bench.sh [BUILD_DIR]    (default build; a GUI build:
#   cmake --build BUILD_DIR --target kestrune)
set -euo pipefail

build=${1:-build}
runs=${RUNS:-9}
program="$build/bin/kestrune"
if [[ ! -x "$program" ]]; then
    echo "startup_bench: no $program (see the head of this script)" >&2
    exit 2
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Milliseconds one run of "$@" takes; fails when the run does.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$log" || { echo "startup_bench: $* failed:" >&2; cat "$log" >&2; return 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) | awk '{ printf "%.1f\n", $1 / 1000 }'
}

log=$(mktemp /tmp/kestrune-startup-bench-XXXXXX)
trap 'rm -f "$log"' EXIT
export QT_QPA_PLATFORM=offscreen KESTRUNE_STARTUP_PROBE=1

window_run() {
    timed "$program" --demo || return 1
    grep -qx 'window shown' "$log" || { echo "startup_bench: the window was not shown:" >&2; cat "$log" >&2; return 1; }
}

window_run >/dev/null
window=() floor=()
for ((i = 0; i < runs; i++)); do
    window+=("$(window_run)")
    floor+=("$(timed "$program" --version)")
done

printf 'kestrune --demo to the window shown (offscreen): median %s ms of %d runs  [%s]\n' \
    "$(printf '%s\n' "${window[@]}" | median)" "$runs" "${window[*]}"
printf 'kestrune --version (process start, no window):  median %s ms of %d runs  [%s]\n' \
    "$(printf '%s\n' "${floor[@]}" | median)" "$runs" "${floor[*]}"

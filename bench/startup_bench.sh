#!/usr/bin/env bash
# Startup, in two parts.
#
# 1. The start of a headless command against a named peer, in one run:
#    `kestrune --version` and `curl --version` (the same libcurl, the same
#    kind of work: load, print a line, exit), started in turn - k c k c ... -
#    PAIRS times (default 200) after a few warm-up runs. For each: the median
#    and mean CPU (user + system, the kernel's accounting of the finished
#    child) and wall time, and the ratios kestrune / curl: of the medians, and
#    the median of the pair-by-pair ratios (pairs keep the ratio fair when the
#    machine's speed drifts). Target: CPU at most 1.15x curl's.
# 2. From the start of `kestrune --demo` to the main window shown, offscreen
#    (QT_QPA_PLATFORM=offscreen), through the window program kestrune starts.
#    The program ends itself once the window is shown and its first events
#    are handled (KESTRUNE_STARTUP_PROBE); the wall time of the whole process
#    is taken, RUNS times (default 9), after one warm-up run (which makes the
#    demo certificates if the cache has none). Target: under 0.5 s. Skipped
#    when the build has no window program.
#
# usage: bench/startup_bench.sh [BUILD_DIR]    (default build;
#   cmake --build BUILD_DIR --target kestrune kestrune-window)
set -euo pipefail

build=${1:-build}
pairs=${PAIRS:-200}
runs=${RUNS:-9}
program="$build/bin/kestrune"
window_program="$build/bin/kestrune-window"
peer=(curl --version)
if [[ ! -x "$program" ]]; then
    echo "startup_bench: no $program (see the head of this script)" >&2
    exit 2
fi
if ! command -v "${peer[0]}" >/dev/null; then
    echo "startup_bench: no ${peer[0]} to compare with (apt-get install curl)" >&2
    exit 2
fi

work=$(mktemp -d /tmp/kestrune-startup-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
log="$work/log"

# Appends "WALL_MS CPU_MS" of one run of "$@" to the file $1 (the rest is the
# command); fails when the run does. bash's `time` reads the child's rusage.
measure() {
    local into=$1
    shift
    local TIMEFORMAT='%3R %3U %3S' times
    times=$({ time "$@" >/dev/null 2>"$log"; } 2>&1) || {
        echo "startup_bench: $* failed:" >&2
        cat "$log" >&2
        return 1
    }
    awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times" >>"$into"
}

# Median and mean of column $1 of file $2.
stats() {
    awk -v c="$1" '{ print $c }' "$2" | sort -g |
        awk '{ v[NR] = $1; s += $1 } END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "median %5.1f ms  mean %5.1f ms", m, s / NR }'
}
median_of() { awk -v c="$1" '{ print $c }' "$2" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median of the pair-by-pair ratios of column $1 (files $2 / $3, line by line).
pair_ratio() {
    paste -d' ' "$2" "$3" | awk -v c="$1" '{ b = $(c + 2); if (b > 0) print $c / b }' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# First, kestrune --version against curl --version.
for ((i = 0; i < 5; i++)); do
    measure /dev/null "$program" --version
    measure /dev/null "${peer[@]}"
done
for ((i = 0; i < pairs; i++)); do
    measure "$work/kestrune" "$program" --version
    measure "$work/peer" "${peer[@]}"
done
printf 'start of a command, %d runs each, in turn:\n' "$pairs"
printf '  kestrune --version  cpu %s   wall %s\n' "$(stats 2 "$work/kestrune")" "$(stats 1 "$work/kestrune")"
printf '  %-18s  cpu %s   wall %s\n' "${peer[*]}" "$(stats 2 "$work/peer")" "$(stats 1 "$work/peer")"
for column in 2 1; do
    name=$([[ $column == 2 ]] && echo cpu || echo wall)
    printf '  kestrune / curl %-4s  of the medians %.2f   median of the pairs %s\n' "$name" \
        "$(awk -v a="$(median_of $column "$work/kestrune")" -v b="$(median_of $column "$work/peer")" \
            'BEGIN { print (b > 0) ? a / b : 0 }')" "$(pair_ratio $column "$work/kestrune" "$work/peer")"
done

# Then the window shown.
if [[ ! -x "$window_program" ]]; then
    echo "window: skipped (no $window_program)"
    exit 0
fi
export QT_QPA_PLATFORM=offscreen KESTRUNE_STARTUP_PROBE=1
window_run() {
    measure "$1" "$program" --demo || return 1
    grep -qx 'window shown' "$log" || { echo "startup_bench: the window was not shown:" >&2; cat "$log" >&2; return 1; }
}
window_run /dev/null
for ((i = 0; i < runs; i++)); do window_run "$work/window"; done
printf 'kestrune --demo to the window shown (offscreen), %d runs: wall %s   cpu %s\n' "$runs" \
    "$(stats 1 "$work/window")" "$(stats 2 "$work/window")"

#!/usr/bin/env bash
# `kestrune convert --epub` against calibre's `ebook-convert` (its defaults)
# on the same made-up GBK novel of about 9 MB and some 3,000 headings
# (bench/book_bench.cpp write-novel). Prints for each: the median wall time
# of RUNS runs (process start included), the peak resident memory, and the
# chapters its EPUB's table of contents holds. calibre is not needed for the
# tests; without ebook-convert its half is skipped with a line saying so.
#
# usage: bench/convert_vs_calibre.sh [BUILD_DIR]     (RUNS=5 by default)
# BUILD_DIR (default build) must hold bin/kestrune and bin/book_bench.
set -euo pipefail

build=${1:-build}
runs=${RUNS:-5}
for program in "$build/bin/kestrune" "$build/bin/book_bench"; do
    [[ -x $program ]] || { echo "convert_vs_calibre: no $program (build kestrune and book_bench)" >&2; exit 2; }
done
for tool in /usr/bin/time unzip; do
    command -v "$tool" >/dev/null || { echo "convert_vs_calibre: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kestrune-convert-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }
# Entries of an EPUB's NCX table of contents.
toc_entries() { unzip -p "$1" '*.ncx' 2>/dev/null | grep -o '<navPoint' | wc -l; }

novel="$work/雪夜行舟.txt"
headings=$("$build/bin/book_bench" write-novel "$novel")
printf 'novel: %s bytes (GBK), %s heading lines\n' "$(stat -c %s "$novel")" "$headings"

: >"$work/ours"
for ((i = 0; i < runs; i++)); do
    rm -f "$work"/*.epub
    /usr/bin/time -f '%e %M' -o "$work/time" "$build/bin/kestrune" convert --epub "$novel" >"$work/out"
    cat "$work/time" >>"$work/ours"
done
printf 'kestrune convert --epub: %s s median of %d, peak RSS %s KiB, table of contents %s entries (%s)\n' \
    "$(cut -d' ' -f1 "$work/ours" | median)" "$runs" "$(cut -d' ' -f2 "$work/ours" | maximum)" \
    "$(toc_entries "$work/雪夜行舟.epub")" "$(tail -n 1 "$work/out")"

if ! command -v ebook-convert >/dev/null; then
    echo "ebook-convert: not installed (calibre); skipped"
    exit 0
fi
# calibre takes minutes on such a book: one run.
/usr/bin/time -f '%e %M' -o "$work/time" ebook-convert "$novel" "$work/calibre.epub" >"$work/calibre.log" 2>&1 || {
    echo "ebook-convert failed:" >&2
    tail -n 5 "$work/calibre.log" >&2
    exit 1
}
read -r seconds peak <"$work/time"
printf 'ebook-convert (defaults): %s s, peak RSS %s KiB, table of contents %s entries\n' \
    "$seconds" "$peak" "$(toc_entries "$work/calibre.epub")"

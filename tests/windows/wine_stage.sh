#!/usr/bin/env bash
# The Windows stage: kestrune.exe and kestrune-unpack.exe cross-built, then
# every headless command run twice with the same arguments against the same
# stand-in sites (the Linux build's kestrune-sites) — once by the Linux
# build, once by the Windows build under wine — and the two stdouts compared
# byte for byte, and so the files a download and a conversion write.
#
#   tests/windows/wine_stage.sh
#
# Environment: KESTRUNE_BUILD_DIR (the Linux build, default build),
# KESTRUNE_WINDOWS_BUILD_DIR (default build-windows), KESTRUNE_KEEP_WORK=1
# keeps the work folder (the outputs of both sides) for a look.
#
# Not run here: certificate refusal. Wine's Schannel does not verify a
# server's certificate as Windows does (it accepts one for another host), so
# that test runs on Linux only (tests/http).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$repo/build}
case "$build" in /*) ;; *) build=$repo/$build ;; esac
wbuild=${KESTRUNE_WINDOWS_BUILD_DIR:-$repo/build-windows}
wine=/usr/lib/wine/wine64
started=$SECONDS

say() { printf 'wine stage: %s\n' "$*" >&2; }
die() {
  say "$*"
  exit 1
}

[ -x "$wine" ] || die "$wine is missing (package wine64)"
say "building the Linux programs and the Windows ones"
cmake --build "$build" --target kestrune kestrune-sites kestrune-unpack >/dev/null
# scripts/windows also checks that both import system DLLs only. With the
# default build folder, the README's Windows lines run as printed.
if [ "$wbuild" = "$repo/build-windows" ]; then
  (cd "$repo" && scripts/windows kestrune kestrune-unpack) >/dev/null
fi
KESTRUNE_WINDOWS_BUILD_DIR=$wbuild "$repo/scripts/windows" kestrune kestrune-unpack platform_tests >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-wine-stage.XXXXXX")
sites_pid=
cleanup() {
  [ -n "$sites_pid" ] && kill "$sites_pid" 2>/dev/null && wait "$sites_pid" 2>/dev/null
  if [ -d "$work/wine" ]; then WINEPREFIX=$work/wine /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  if [ "${KESTRUNE_KEEP_WORK:-0}" = 1 ]; then say "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The stand-in sites on ports of their own: a few tries at random bases, as
# another run may hold one.
for attempt in 1 2 3 4 5; do
  base=$((20000 + RANDOM % 20000))
  "$build/bin/kestrune-sites" --port-base "$base" >"$work/sites.txt" 2>"$work/sites.err" &
  sites_pid=$!
  for _ in $(seq 50); do
    grep -q '^ca-file=' "$work/sites.txt" && break
    kill -0 "$sites_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^ca-file=' "$work/sites.txt" && break
  kill "$sites_pid" 2>/dev/null || true
  wait "$sites_pid" 2>/dev/null || true
  sites_pid=
done
[ -n "$sites_pid" ] || die "the stand-in sites did not start: $(cat "$work/sites.err")"
root() { sed -n "s/^$1=//p" "$work/sites.txt"; }
ca_file=$(root ca-file)
mkdir -p "$work/linux" "$work/windows"
cp "$ca_file" "$work/linux/ca.pem"
cp "$ca_file" "$work/windows/ca.pem"
roots=()
for name in source0 source1 source1-download update; do
  roots+=(--root "$name=$(root "$name")")
done
download_root=$(root source1-download)

# A fresh wine prefix, made by the first run (no Mono or Gecko prompts).
export WINEPREFIX=$work/wine WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all WINEARCH=win64
wine_started=$SECONDS
"$wine" "$wbuild/bin/kestrune.exe" --version >/dev/null 2>&1 || die "kestrune.exe --version failed under wine"
say "wine prefix made in $((SECONDS - wine_started)) s"

# The platform layer's own tests, as they run on Linux in ctest.
if ! (cd "$work" && "$wine" "$wbuild/bin/platform_tests.exe" >"$work/platform_tests.out" 2>&1); then
  grep -E '^\[  FAILED|Failure|Expected|Which is|^  ' "$work/platform_tests.out" | head -30 >&2
  die "platform_tests.exe failed under wine"
fi
# Skipped under wine: making a symbolic link (wine makes none), replacing
# the name of an open file (Windows keeps it).
say "platform_tests.exe: $(grep -hE '^\[  (PASSED|SKIPPED) \] [0-9]' "$work/platform_tests.out" | tr -s ' \n' ' ')"

mkdir -p "$work/linux" "$work/windows"
cp "$wbuild/bin/kestrune.exe" "$wbuild/bin/kestrune-unpack.exe" "$work/windows/"
failures=0
compared=0

# Runs one command on both sides, each in its own folder (relative paths in
# the arguments name the same files on both), and compares stdout and the
# exit code. Standard input, when given, is the file $stdin_file.
stdin_file=/dev/null
both() {
  local name=$1
  shift
  local lrc=0 wrc=0
  (cd "$work/linux" && "$build/bin/kestrune" "$@" <"$stdin_file" >"../$name.linux.out" 2>"../$name.linux.err") ||
    lrc=$?
  (cd "$work/windows" && "$wine" ./kestrune.exe "$@" <"$stdin_file" >"../$name.windows.out" 2>"../$name.windows.err") ||
    wrc=$?
  compared=$((compared + 1))
  if [ "$lrc" != "$wrc" ]; then
    say "$name: exit code $lrc on Linux, $wrc under wine; stderr under wine:"
    head -5 "$work/$name.windows.err" >&2
    failures=$((failures + 1))
  elif ! cmp -s "$work/$name.linux.out" "$work/$name.windows.out"; then
    say "$name: stdout differs"
    diff "$work/$name.linux.out" "$work/$name.windows.out" | head -10 >&2 || true
    failures=$((failures + 1))
  elif [ ! -s "$work/$name.linux.out" ] && [ "${allow_empty:-0}" != 1 ]; then
    say "$name: no output on either side (stderr on Linux: $(head -c 300 "$work/$name.linux.err"))"
    failures=$((failures + 1))
  else
    say "$name: identical ($(wc -c <"$work/$name.linux.out") bytes, exit code $lrc)"
  fi
}

# Compares two EPUBs member by member, in order, all bytes alike but the
# moment each was made (the package's dcterms:modified, the members' zip
# times): two runs a second apart differ there on one system as well.
same_epub() {
  compared=$((compared + 1))
  local l=$work/linux/$1 w=$work/windows/$1
  if [ ! -f "$l" ] || [ ! -f "$w" ]; then
    say "$1: not written on both sides"
    failures=$((failures + 1))
    return
  fi
  if [ "$(unzip -Z1 "$l")" != "$(unzip -Z1 "$w")" ]; then
    say "$1: the members differ"
    failures=$((failures + 1))
    return
  fi
  local member
  while IFS= read -r member; do
    if ! cmp -s <(unzip -p "$l" "$member" | sed 's|<meta property="dcterms:modified">[^<]*</meta>||') \
      <(unzip -p "$w" "$member" | sed 's|<meta property="dcterms:modified">[^<]*</meta>||'); then
      say "$1: member $member differs"
      failures=$((failures + 1))
      return
    fi
  done < <(unzip -Z1 "$l")
}

# Compares a file both sides wrote.
same_file() {
  compared=$((compared + 1))
  if [ ! -f "$work/linux/$1" ] || [ ! -f "$work/windows/$1" ]; then
    say "$1: not written on both sides"
    failures=$((failures + 1))
  elif ! cmp -s "$work/linux/$1" "$work/windows/$1"; then
    say "$1: the files differ"
    failures=$((failures + 1))
  fi
}

both version --version
both search "${roots[@]}" search --source 1 江湖
both browse "${roots[@]}" browse --source 0 --category 2 --page 3
row=$(head -1 "$work/search.linux.out")
[ -n "$row" ] || die "the search found nothing"
book_row=$(cd "$work/linux" && "$build/bin/kestrune" "${roots[@]}" search --source 1 玲珑 2>/dev/null | head -1)
both details "${roots[@]}" details --source 1 "$book_row"
printf '%s\n' "$book_row" >"$work/row.txt"
stdin_file=$work/row.txt both details-stdin "${roots[@]}" details --source 1 -
both resolve "${roots[@]}" resolve --source 1 "$book_row"

# A RAR download, unpacked by kestrune-unpack(.exe) and made into books.
mkdir -p "$work/linux/books" "$work/windows/books"
both download "${roots[@]}" download --utf8 --epub --dir books --title 七窍玲珑心 \
  "$download_root/rar/七窍玲珑心.rar"
same_file books/七窍玲珑心.txt
same_file books/七窍玲珑心.utf8.txt
same_epub books/七窍玲珑心.epub

# A transfer cut after 5000 bytes keeps its part; the next one resumes it.
both download-cut "${roots[@]}" download --dir books --title part "$download_root/rar/cut-5000/sample-20000.bin"
both download-resume "${roots[@]}" download --dir books --title part "$download_root/rar/sample-20000.bin"
same_file books/part.bin

# The stand-in archives, unpacked by kestrune-unpack(.exe): GBK names, packed
# Unicode names, a folder inside, a name with "..". The same files with the
# same bytes on both sides.
for archive in archive-gbk archive-unicode archive-folder archive-dotdot; do
  mkdir -p "$work/linux/$archive" "$work/windows/$archive"
  both "$archive" "${roots[@]}" download --dir "$archive" --title "$archive" "$download_root/rar/$archive.rar"
  compared=$((compared + 1))
  if [ "$(cd "$work/linux/$archive" && ls)" != "$(cd "$work/windows/$archive" && ls)" ]; then
    say "$archive: other files written: $(cd "$work/windows/$archive" && ls | tr '\n' ' ')"
    failures=$((failures + 1))
  else
    while IFS= read -r file; do same_file "$archive/$file"; done < <(cd "$work/linux/$archive" && ls)
  fi
done

# convert on a copy of the downloaded text (its own folder: the names it
# writes are free names beside it).
for side in linux windows; do
  mkdir -p "$work/$side/convert"
  cp "$work/linux/books/七窍玲珑心.txt" "$work/$side/convert/"
  touch -d '2020-10-14 12:00:00 UTC' "$work/$side/convert/七窍玲珑心.txt"
done
both convert convert --author 白露 --intro 一个故事 convert/七窍玲珑心.txt
same_file convert/七窍玲珑心.utf8.txt
same_epub convert/七窍玲珑心.epub

allow_empty=1 both check-update "${roots[@]}" check-update
both check-sources "${roots[@]}" check-sources --source 1
both check-sources-json "${roots[@]}" check-sources --source 0 --json
# The TLS site (source2) through the stand-ins' own CA, named by host name:
# Schannel, given a CA file, refuses a certificate for an IP address.
tls_roots=(--ca-file ca.pem --root "source2=https://localhost:$(root source2 | sed 's/.*://')")
both search-tls "${tls_roots[@]}" search --source 2 千秋
both browse-tls "${tls_roots[@]}" browse --source 2 --category 0 --page 2
tls_row=$(head -1 "$work/search-tls.linux.out")
[ -n "$tls_row" ] || die "the search on the TLS site found nothing"
both details-tls "${tls_roots[@]}" details --source 2 "$tls_row"
both resolve-tls "${tls_roots[@]}" resolve --source 2 "$tls_row"
both check-sources-tls "${tls_roots[@]}" check-sources --source 2

# Every source at once (a search on threads of their own), and a line of it
# resolved (it names its source).
both search-all "${roots[@]}" "${tls_roots[@]}" search --all 千秋
all_line=$(head -1 "$work/search-all.linux.out")
[ -n "$all_line" ] || die "search --all found nothing"
both resolve-all "${roots[@]}" "${tls_roots[@]}" resolve "$all_line"

# --demo: the stand-in sites served by kestrune.exe itself under wine. The
# TLS site's address names localhost on Windows (127.0.0.1 on Linux), so
# the rows are compared with that one difference.
compared=$((compared + 1))
demo_linux=$( (cd "$work/linux" && "$build/bin/kestrune" --demo search --source 2 千秋 2>"$work/demo.linux.err") || true)
if grep -q 'is held by another program' "$work/demo.linux.err"; then
  say "--demo: not compared, a demo port is held by another program: $(head -1 "$work/demo.linux.err")"
else
  demo_windows=$( (cd "$work/windows" && "$wine" ./kestrune.exe --demo search --source 2 千秋 2>"$work/demo.windows.err") || true)
  if [ -z "$demo_linux" ] ||
    [ "$(sed 's|https://localhost:|https://127.0.0.1:|g' <<<"$demo_windows")" != "$demo_linux" ]; then
    say "--demo: the rows differ; stderr under wine: $(head -3 "$work/demo.windows.err")"
    failures=$((failures + 1))
  else
    say "--demo search --source 2: the same $(wc -l <<<"$demo_linux") rows (localhost for 127.0.0.1)"
  fi
fi

# The portable zip: made, unpacked elsewhere, and run from there.
if [ "$wbuild" = "$repo/build-windows" ]; then
  (cd "$repo" && scripts/package-windows) >/dev/null
  version=$(sed -n 's/^project(Kestrune VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
  mkdir -p "$work/zip"
  mv "$repo/kestrune-$version-windows-x64.zip" "$work/zip/"
  zip=$work/zip/kestrune-$version-windows-x64.zip
else
  zip=$(KESTRUNE_WINDOWS_BUILD_DIR=$wbuild "$repo/scripts/package-windows" "$work/zip")
fi
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
unpacked=$(ls -d "$work"/unzipped/kestrune-*-windows-x64)
compared=$((compared + 1))
if ! (cd "$work" && "$wine" "$unpacked/kestrune.exe" --version >"$work/zip-version.out" 2>/dev/null) ||
  ! cmp -s "$work/zip-version.out" "$work/version.linux.out" || [ ! -f "$unpacked/说明.txt" ]; then
  say "the zip's kestrune.exe --version did not run as the build's"
  failures=$((failures + 1))
elif [ "$(ls "$unpacked")" != "$(printf '%s\n' kestrune-unpack.exe kestrune.exe licences 说明.txt)" ]; then
  say "the zip holds something else: $(ls "$unpacked" | tr '\n' ' ')"
  failures=$((failures + 1))
else
  say "$(basename "$zip"): unpacked, kestrune.exe --version runs from it"
fi

say "$compared comparisons, $failures failed, $((SECONDS - started)) s in all"
[ "$failures" = 0 ]

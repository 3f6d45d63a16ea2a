#!/usr/bin/env bash
# The README's install line run as printed, from the top of the clone:
#   scripts/package && sudo apt install ./kestrune_*.deb
# or, as root on a machine without sudo, the line the README gives for it.
# (scripts/package fails on a lintian error or warning), then the installed
# programs used from /usr as a new user would: the version, the manual pages,
# the menu entry, the window shown on a real X server, and a book downloaded
# from the stand-in sites and unpacked.
#
# Installing needs root. As root on a machine without sudo (a bare CI
# machine) the root line runs, and "sudo" below runs the command itself;
# elsewhere sudo must not ask for a password, or the stage is skipped. An installed kestrune is removed first
# and the one installed here removed at the end, so apt installs this build.
# The line runs with no input: an apt that asks (a dependency scripts/setup
# did not install) aborts, and the stage fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

say() { echo "install_line: $*"; }
# The README's two package lines: with sudo, and as root where there is none.
packageLine() {
  awk -v want="$1" '/^## /{inside = ($0 == "## Install")}
    inside && /^    scripts\/package / && (index($0, "sudo apt") > 0) == (want == "sudo") {sub(/^    /, ""); print}' README.md
}

if ! command -v sudo >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then say "skipped: installing needs root or sudo"; exit 0; fi
  line=$(packageLine root)
  # The rest of this stage asks for root as a user would.
  sudo() { "$@"; }
  export -f sudo
elif ! sudo -n true 2>/dev/null; then
  say "skipped: sudo asks for a password"
  exit 0
else
  line=$(packageLine sudo)
fi
[ -n "$line" ] || { say "the README's install block has no such scripts/package line"; exit 1; }
command -v lintian >/dev/null || { say "lintian is missing: the package would go unchecked"; exit 1; }

if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q 'install ok installed'; then
  say "removing the kestrune installed before"
  sudo dpkg -r kestrune >/dev/null
fi
trap 'sudo dpkg -r kestrune >/dev/null 2>&1 || true' EXIT

say "$line"
bash -c "$line" </dev/null

version=$(sed -n 's/^project(Kestrune VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
fail() { say "FAILED: $*"; exit 1; }
[ "$(dpkg-query -W -f='${Version}' kestrune)" = "$version" ] || fail "the installed package is not version $version"
[ "$(/usr/bin/kestrune --version)" = "$version" ] || fail "/usr/bin/kestrune --version does not print $version"
listed=$(dpkg-query -L kestrune)
for program in kestrune kestrune-unpack kestrune-sites; do
  page=/usr/share/man/man1/$program.1.gz
  grep -qx "$page" <<<"$listed" || fail "the package holds no manual page for $program"
  # A slim image may tell dpkg to leave manual pages out.
  grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/* && continue
  [ "$(man -w "$program")" = "$page" ] || fail "man does not find $page"
done
/usr/bin/kestrune-unpack --help >/dev/null || fail "kestrune-unpack --help"
grep -qx 'Exec=kestrune' /usr/share/applications/kestrune.desktop || fail "the menu entry does not run kestrune"

work=$(mktemp -d)
trap 'sudo dpkg -r kestrune >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache
unset QT_QPA_PLATFORM

# The window on an X server of its own, through the platform plugin the
# package's dependencies bring; it names the archiver it would run.
shown=$(KESTRUNE_STARTUP_PROBE=1 xvfb-run -a /usr/bin/kestrune 2>&1) || fail "the window: $shown"
grep -qx 'window shown' <<<"$shown" || fail "the window was not shown: $shown"
grep -qx 'archiver: /usr/bin/kestrune-unpack' <<<"$shown" || fail "the window's archiver: $shown"

# A book from the stand-in sites, unpacked by the installed archiver.
mkdir "$work/books"
caption=$(/usr/bin/kestrune --demo download --dir "$work/books" --title 七窍玲珑心 \
  'http://127.0.0.1:47803/rar/七窍玲珑心.rar' 2>"$work/download.err" | tail -1) || true
[ "$caption" = 完成 ] || fail "download ended with '$caption': $(cat "$work/download.err")"
[ -s "$work/books/七窍玲珑心.txt" ] || fail "the book was not unpacked: $(ls "$work/books")"
say "ok: installed, lintian clean, the window shown, a book downloaded and unpacked"

#!/usr/bin/env bash
# Installs the build into a temporary folder (DESTDIR) and checks every installed file: the
# program starts from there, the menu entry, the icon and the metainfo pass their validators,
# the man page reads without a warning.
# usage: install_test.sh <build dir>
set -euo pipefail
build=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/pelagor-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

expected=$(cat "$(dirname "$0")/installed-files.txt") # every installed file, sorted
actual=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

# The installed program runs on its own (no path into the build tree) and answers in Spanish.
[ -x "$root/usr/bin/pelagor" ] || fail "the program is not executable"
if readelf -d "$root/usr/bin/pelagor" | grep -Eq 'RPATH|RUNPATH'; then
  fail "the installed program still points into the build tree: $(readelf -d "$root/usr/bin/pelagor" | grep -E 'RPATH|RUNPATH')"
fi
"$root/usr/bin/pelagor" --version | grep -q '^Pelagor 1\.' || fail "--version"
"$root/usr/bin/pelagor" --help | grep -q -- '--data-dir CARPETA' || fail "--help"

desktop="$root/usr/share/applications/org.pelagor.Pelagor.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=pelagor --desktop' "$desktop" || fail "the menu entry does not start with the user's data folder"
grep -qx 'Icon=org.pelagor.Pelagor' "$desktop" || fail "the menu entry names another icon"
grep -q '^Comment=Lleva una competición' "$desktop" || fail "the menu entry's comment is not Spanish"

appstreamcli validate --no-net "$root/usr/share/metainfo/org.pelagor.Pelagor.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$root/usr/share/metainfo/org.pelagor.Pelagor.metainfo.xml")"
appstreamcli validate-tree --no-net "$root" >/dev/null ||
  fail "appstreamcli validate-tree: $(appstreamcli validate-tree --no-net "$root")"

grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/org.pelagor.Pelagor.svg" || fail "icon"

man_warnings=$(zcat "$root/usr/share/man/man1/pelagor.1.gz" | preconv | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$man_warnings" ] || fail "the man page: $man_warnings"
zcat "$root/usr/share/man/man1/pelagor.1.gz" | preconv | groff -man -Tutf8 -P-cbou 2>/dev/null | grep -q -- '--data-dir CARPETA' ||
  fail "the man page does not document --data-dir"
echo "install: ok"

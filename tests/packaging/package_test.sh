#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack and checks its control fields and its
# file list with dpkg-deb. Installing it on a fresh Debian 12 is the README's check by hand.
# usage: package_test.sh <build dir>
set -euo pipefail
build=$1
out=$(mktemp -d "${TMPDIR:-/tmp}/pelagor-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack"; }
deb=$(find "$out" -maxdepth 1 -name 'pelagor_*_amd64.deb' -print -quit)
[ -n "$deb" ] || fail "no pelagor_<version>_amd64.deb in $(ls "$out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelagor ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
field Version | grep -Eq '^1\.[0-9]+' || fail "Version: $(field Version)"
field Maintainer | grep -q . || fail "no Maintainer"
field Description | grep -q 'apnea' || fail "Description: $(field Description)"
depends=$(field Depends)
# Debian's package names: what the program links (found by dpkg-shlibdeps), what it loads by
# name and the voice's data.
for p in libqt6widgets6 libqt6printsupport6 libqt6multimedia6 libquazip1-qt6-1 libespeak-ng1 \
  libxlsxwriter4 espeak-ng-data libc6; do
  echo "$depends" | grep -Eq "(^|, )$p( |,|$)" || fail "Depends lacks $p: $depends"
done
echo "$depends" | grep -q 'libsqlite3' && fail "Depends names libsqlite3, but the engine is built in: $depends"
field Recommends | grep -q 'qt6-translations-l10n' || fail "Recommends: $(field Recommends)"

listing=$(dpkg-deb -c "$deb")
files=$(echo "$listing" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
expected=$(cat "$(dirname "$0")/installed-files.txt") # every installed file, sorted
[ "$files" = "$expected" ] || fail "package files differ:
$(diff <(echo "$expected") <(echo "$files") || true)"
echo "$listing" | grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/pelagor$' || fail "the program is not root-owned and executable"
echo "package: ok ($(basename "$deb"), Depends: $depends)"

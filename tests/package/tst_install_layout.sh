#!/usr/bin/env bash
# The installed layout, without root: the program's component installed into
# a temporary prefix has the program in lib/orvo with data/ beside it, linked
# from bin/ (and it runs through the link), both desktop entries starting it
# by its installed path, the icon in the hicolor sizes, and desktop entries
# and AppStream metainfo that their validators accept.
#
#   tests/package/tst_install_layout.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*"; exit 1; }
for tool in appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap installs it)"
done

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component orvo --prefix "$prefix" >/dev/null

[ -x "$prefix/lib/orvo/orvo_player" ] || fail "no lib/orvo/orvo_player"
[ -f "$prefix/lib/orvo/data/libapp.so" ] || fail "no lib/orvo/data/libapp.so"
[ "$(readlink "$prefix/bin/orvo_player")" = ../lib/orvo/orvo_player ] || fail "bin/orvo_player is not the link"
[ -z "$(ls "$prefix/lib/orvo" | grep orvo_fake || true)" ] || fail "a test tool was installed with the program"

version="$(env -u DISPLAY "$prefix/bin/orvo_player" --version)"
[[ "$version" =~ ^ORVO\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version through the link said: $version"

for entry in orvo orvo-tv; do
  file="$prefix/share/applications/$entry.desktop"
  desktop-file-validate "$file" || fail "$entry.desktop does not validate"
  grep -qx "Exec=$prefix/bin/orvo_player\( --tv\)\? %U" "$file" || fail "$entry.desktop: $(grep ^Exec= "$file")"
done
grep -qx "Exec=$prefix/bin/orvo_player --tv %U" "$prefix/share/applications/orvo-tv.desktop" || fail "the TV entry lacks --tv"
grep -qx "Name=ORVO (modo TV)" "$prefix/share/applications/orvo-tv.desktop" || fail "the TV entry's name"

appstreamcli validate --no-net "$prefix/share/metainfo/tv.orvo.player.metainfo.xml" \
  || fail "the metainfo does not validate"

for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/orvo.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon: $(file -b "$icon")"
done
echo "PASS"

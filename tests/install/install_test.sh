#!/bin/bash
# Installs the build into a temporary prefix and checks what a desktop and a packager read:
# every file in place, the desktop entries, metainfo and manual pages valid, the icon theme
# at its sizes, and the installed Tiko, moved to another prefix and started from another
# folder, drawing the same screen as the build tree's (a program without its font does not).
#     tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/ravu-install-XXXXXX)
[ -n "${KEEP_INSTALL_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Staged as a package would be, then installed into a prefix that is later moved.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
[ -x "$work/stage/usr/bin/ravu" ] || fail "DESTDIR staging did not install usr/bin/ravu"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix="$work/prefix"

expected=(
    bin/ravu bin/tiko share/ravu/Tiko.ttf
    share/applications/org.ombrelune.Ravu.desktop share/applications/org.ombrelune.Tiko.desktop
    share/metainfo/org.ombrelune.Ravu.metainfo.xml share/metainfo/org.ombrelune.Tiko.metainfo.xml
    share/man/man1/ravu.1.gz share/man/man1/tiko.1.gz
    share/icons/hicolor/scalable/apps/ravu.svg share/doc/ravu/copyright
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/ravu.png"); done
for file in "${expected[@]}"; do [ -s "$prefix/$file" ] || fail "$file is not installed"; done

for entry in "$prefix"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "$(basename "$entry") is not a valid desktop entry"
    program=$(sed -n 's/^Exec=\([a-z]*\) %F$/\1/p' "$entry")
    [ -n "$program" ] && [ -x "$prefix/bin/$program" ] || fail "$(basename "$entry") starts no installed program"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -s "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$(basename "$entry") names a missing icon '$icon'"
    grep -qx 'Categories=AudioVideo;Audio;Player;' "$entry" || fail "$(basename "$entry") lacks the player's categories"
    grep -q '^MimeType=audio/mpeg;.*inode/directory;$' "$entry" || fail "$(basename "$entry") opens no music files or folders"
done
for metainfo in "$prefix"/share/metainfo/*.xml; do
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "$(basename "$metainfo") is not valid"; }
    grep -q '<screenshot type="default">' "$metainfo" || fail "$(basename "$metainfo") has no screenshot"
    desktop=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [ -s "$prefix/share/applications/$desktop" ] || fail "$(basename "$metainfo") launches a missing '$desktop'"
done
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    for section in OPTIONS CONTROLS FILES; do
        zcat "$page" | grep -q "^\.SH $section" || fail "$(basename "$page") has no $section"
    done
done
# Each theme size is a PNG of that many pixels square.
for size in 16 22 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/ravu.png"
    [ "$(identify -format '%m %wx%h' "$png" 2>/dev/null)" = "PNG ${size}x${size}" ] || fail "$png is not a ${size} px PNG"
done
[ "$(rsvg-convert -w 48 -h 48 "$prefix/share/icons/hicolor/scalable/apps/ravu.svg" | identify -format '%wx%h' -)" = 48x48 ] ||
    fail "the scalable icon does not render"

# The installed Tiko in a moved prefix, from another folder, beside the build tree's and a lone
# copy without its font: the first two draw alike, the third not.
mv "$prefix" "$work/moved"
mkdir -p "$work/lone" "$work/storage/Album"
cp "$build/tiko" "$work/lone/tiko"
screen() {  # program, picture
    "$source/tools/window_shot.sh" "$1" Tiko "$work/storage" "$2"
}
screen "$build/tiko" "$work/build.png"
screen "$work/moved/bin/tiko" "$work/installed.png"
screen "$work/lone/tiko" "$work/lone.png"
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
[ -s "$work/build.png" ] && [ -s "$work/installed.png" ] || fail "no screenshot of Tiko"
[ "$(differing "$work/build.png" "$work/installed.png")" = 0 ] ||
    fail "the installed Tiko draws $(differing "$work/build.png" "$work/installed.png") pixels unlike the build tree's"
[ "$(differing "$work/build.png" "$work/lone.png")" != 0 ] || fail "Tiko without its font draws the same screen"

[ "$failures" = 0 ] && echo "installed files all valid"
exit "$failures"

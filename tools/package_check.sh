#!/bin/bash
# Makes the Debian package from a build and checks it: lintian without errors, the files that
# dpkg-deb lists, and (with --install, as root, on a machine that may be changed) that it
# installs, starts under Xvfb with its font, and removes cleanly.
#     tools/package_check.sh BUILD_DIR [--install]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
install=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/ravu-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
package=$(ls "$work"/ravu_*.deb)
echo "package: $(basename "$package")"
dpkg-deb -f "$package" Depends
recommends=$(dpkg-deb -f "$package" Recommends)
echo "recommends: $recommends"
grep -Eq '(^|[ ,|])fonts-noto-cjk([ ,|]|$)' <<<"$recommends" ||
    { echo "the package recommends no font with CJK glyphs" >&2; exit 1; }
lintian --fail-on error "$package"

dpkg-deb -c "$package" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/bin/ravu /usr/bin/tiko /usr/share/ravu/Tiko.ttf \
    /usr/share/applications/org.ombrelune.Ravu.desktop /usr/share/applications/org.ombrelune.Tiko.desktop \
    /usr/share/metainfo/org.ombrelune.Ravu.metainfo.xml /usr/share/metainfo/org.ombrelune.Tiko.metainfo.xml \
    /usr/share/icons/hicolor/256x256/apps/ravu.png /usr/share/icons/hicolor/scalable/apps/ravu.svg \
    /usr/share/man/man1/ravu.1.gz /usr/share/man/man1/tiko.1.gz /usr/share/doc/ravu/copyright; do
    grep -qx "$file" "$work/contents" || { echo "the package lacks $file" >&2; exit 1; }
done
echo "contents: $(wc -l <"$work/contents") entries, every installed file present"

[ "$install" = --install ] || exit 0
[ "$(id -u)" = 0 ] || { echo "--install needs root" >&2; exit 1; }
! dpkg -s ravu >/dev/null 2>&1 || { echo "ravu is installed already: not touching it" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null
[ "$(cd / && ravu --version)" = "Ravu V1.04" ] || { echo "the installed ravu does not answer its version" >&2; exit 1; }
# Started from another folder, the installed Tiko draws what the build tree's draws.
mkdir -p "$work/storage"
shot() { (cd / && "$here/window_shot.sh" "$1" Tiko "$work/storage" "$2"); }
shot /usr/bin/tiko "$work/installed.png"
shot "$build/tiko" "$work/build.png"
differing=$(compare -metric AE "$work/installed.png" "$work/build.png" null: 2>&1 || true)
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q ravu >/dev/null
[ "$differing" = 0 ] || { echo "the installed Tiko draws $differing pixels unlike the build tree's" >&2; exit 1; }
! dpkg -s ravu >/dev/null 2>&1 && [ ! -e /usr/bin/ravu ] && [ ! -e /usr/share/ravu ] ||
    { echo "removing the package left it behind" >&2; exit 1; }
echo "installed, started and removed cleanly"

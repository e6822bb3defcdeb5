#!/bin/bash
# The README's command that quits the player over the session bus, run as written against a
# real player on a private bus: it must end the player in order.
#     dbus-run-session -- tests/docs/readme_quit_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/ravu-readme-XXXXXX)
trap 'kill "$player" 2>/dev/null || true; rm -rf "$work"' EXIT
command=$(grep -o '`dbus-send [^`]*Quit`' "$source/README.md" | tr -d '`' | head -n 1)
[ -n "$command" ] || { echo "FAIL: the README names no dbus-send command that quits" >&2; exit 1; }
mkdir -p "$work/config" "$work/music"
XDG_CONFIG_HOME="$work/config" HOME="$work" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    "$build/ravu" --storage "$work/music" 2>"$work/log" &
player=$!
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.mpris.MediaPlayer2.ravu 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
done
eval "$command"
for _ in $(seq 100); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$player" 2>/dev/null; then
    echo "FAIL: the player still runs 10 s after the README's command: $command" >&2
    exit 1
fi
wait "$player" && status=0 || status=$?
[ "$status" = 0 ] || { echo "FAIL: the player ended with $status: $(cat "$work/log")" >&2; exit 1; }
[ -s "$work/config/ombrelune/registry.db" ] || { echo "FAIL: the player quit without saving its settings" >&2; exit 1; }
echo "the README's command quits the player in order: $command"

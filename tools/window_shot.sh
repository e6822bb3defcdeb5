#!/bin/bash
# Starts a program on an Xvfb display of its own with a private home, and saves its window once
# it is painted (two shots a moment apart agree, and show more than one colour); no picture when
# no window came.
#     tools/window_shot.sh PROGRAM TITLE STORAGE PICTURE.png
set -u
program=$1 title=$2 storage=$3 picture=$4
home=$(mktemp -d /tmp/ravu-shot-XXXXXX)
server= player=
finish() {
    [ -z "$player" ] || { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; }
    [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
    rm -rf "$home"
}
trap finish EXIT
mkdir -m 0700 "$home/runtime"
rm -f "$picture"

# The server picks a free display and writes its number: no race with other servers starting.
Xvfb -displayfd 3 -nolisten tcp -screen 0 480x640x24 3>"$home/display" >/dev/null 2>&1 &
server=$!
for try in $(seq 100); do
    [ -s "$home/display" ] && break
    sleep 0.1
done
[ -s "$home/display" ] || exit 0
export DISPLAY=":$(head -n 1 "$home/display")"

cd "$home"
HOME="$home" XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home/runtime" SDL_AUDIODRIVER=dummy \
    "$program" --storage "$storage" >/dev/null 2>&1 &
player=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
for try in $(seq 60); do
    [ -n "$window" ] || break
    import -window "$window" "$picture.next.png" || break
    if [ -s "$picture" ] && [ "$(compare -metric AE "$picture" "$picture.next.png" null: 2>&1)" = 0 ] &&
        [ "$(identify -format %k "$picture")" -gt 1 ]; then
        break
    fi
    mv "$picture.next.png" "$picture"
    sleep 0.3
done
rm -f "$picture.next.png"

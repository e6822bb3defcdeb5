#!/bin/bash
# Starts a program on its own Xvfb display with a private home, and saves its window once it is
# painted (two shots a moment apart agree); no picture when no window came.
#     tools/window_shot.sh PROGRAM TITLE STORAGE PICTURE.png
set -u
program=$1 title=$2 storage=$3 picture=$4
home=$(mktemp -d /tmp/ravu-shot-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/runtime"
rm -f "$picture"
cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home/runtime" SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 480x640x24" sh -c '
        "$0" --storage "$1" & player=$!
        window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1)
        for try in $(seq 60); do
            [ -n "$window" ] || break
            import -window "$window" "$3.next.png" || break
            if [ -s "$3" ] && [ "$(compare -metric AE "$3" "$3.next.png" null: 2>&1)" = 0 ]; then break; fi
            mv "$3.next.png" "$3"
            sleep 0.3
        done
        rm -f "$3.next.png"
        kill $player; wait $player' "$program" "$storage" "$title" "$picture" || true

#!/usr/bin/env bash
# Starts the overview alone under Xvfb with a window manager, moves it, and ends the program as a logout
# does (SIGTERM): its size and place are kept in overview.ini as when it is closed, and it comes back there.
set -euo pipefail
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
cd "$work"
"$here/../support/own_display.sh" 1024x768x24 bash -c '
    set -uo pipefail
    openbox >/dev/null 2>&1 &
    # A window mapped while the window manager is still starting may be passed over and never shown.
    for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    window() { xdotool search --onlyvisible --name "Преглед на заемите" 2>/dev/null | head -1; }
    "$1" --overview & app=$!
    for _ in $(seq 1 100); do [ -n "$(window)" ] && break; sleep 0.1; done
    [ -n "$(window)" ] || { echo "no overview appeared" >&2; kill $app; exit 1; }
    xdotool windowsize "$(window)" 700 500 windowmove "$(window)" 120 90
    sleep 1
    kept=$(xdotool getwindowgeometry "$(window)" | grep -v Window)
    kill -TERM $app
    wait $app
    echo "ended with $?"
    grep -q "^geometry=" "$XDG_CONFIG_HOME/korvanta/overview.ini" || { echo "no size and place kept" >&2; exit 1; }
    "$1" --overview & app=$!
    for _ in $(seq 1 100); do [ -n "$(window)" ] && break; sleep 0.1; done
    sleep 1
    back=$(xdotool getwindowgeometry "$(window)" | grep -v Window)
    kill -TERM $app
    wait $app
    [ "$back" = "$kept" ] || { echo "left as $kept, came back as $back" >&2; exit 1; }
    echo "the overview kept its size and place when ended by SIGTERM"
' bash "$program"

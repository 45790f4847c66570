#!/usr/bin/env bash
# Starts the real program under Xvfb while another process holds the loan file for a moment: the program
# starts reading before its windows exist, waits for the file, and then shows its main window.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 456 /dev/zero > datastr.kvt # one loan record, every field empty
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    flock --exclusive datastr.kvt sleep 1.5 & holder=$!
    sleep 0.2
    "$1" & app=$!
    for _ in $(seq 1 100); do
        if xwininfo -root -tree | grep -q "(\"Korvanta\" \"Korvanta\")  654x430"; then
            echo "main window is up after the file was free"
            kill $app
            wait $holder
            exit 0
        fi
        if ! kill -0 $app 2>/dev/null; then
            echo "the program ended before its window appeared" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "no main window appeared" >&2
    kill $app
    exit 1
' bash "$program"

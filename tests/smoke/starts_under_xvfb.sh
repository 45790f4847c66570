#!/usr/bin/env bash
# Starts the real program under Xvfb in an empty working folder and waits for its main window.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & app=$!
    for _ in $(seq 1 100); do
        # The main window, 654 x 430, centred on the 1024 x 768 screen.
        if xwininfo -root -tree | grep -q "(\"Korvanta\" \"Korvanta\")  654x430+185+169"; then
            echo "main window is up"
            kill $app
            exit 0
        fi
        sleep 0.1
    done
    echo "no main window appeared" >&2
    kill $app
    exit 1
' bash "$program" &
pid=$!
wait "$pid"
if [ -n "$(ls -A "$work")" ]; then
    echo "the program wrote files without being asked: $(ls "$work")" >&2
    exit 1
fi

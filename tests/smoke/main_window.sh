#!/usr/bin/env bash
# Run on a display: starts the program and waits for its main window at the geometry given (654x430, and
# where it stands when that is known), then ends the program. Fails if the window never appears or the
# program ends first.
set -uo pipefail
program=$1
geometry=$2
"$program" & app=$!
for _ in $(seq 1 100); do
    if xwininfo -root -tree | grep -q "(\"Korvanta\" \"Korvanta\")  $geometry"; then
        echo "main window is up"
        kill $app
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

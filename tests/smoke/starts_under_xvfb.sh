#!/usr/bin/env bash
# Starts the real program under Xvfb in an empty working folder and waits for its main window.
set -euo pipefail
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The main window, 654 x 430, centred on the 1024 x 768 screen.
"$here/../support/own_display.sh" 1024x768x24 "$here/main_window.sh" "$program" "654x430+185+169"
if [ -n "$(ls -A "$work")" ]; then
    echo "the program wrote files without being asked: $(ls "$work")" >&2
    exit 1
fi

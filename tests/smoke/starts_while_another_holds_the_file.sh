#!/usr/bin/env bash
# Starts the real program under Xvfb while another process holds the loan file for a moment: the program
# starts reading before its windows exist, waits for the file, and then shows its main window.
set -euo pipefail
program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 456 /dev/zero > datastr.kvt # one loan record, every field empty
"$here/../support/own_display.sh" 1024x768x24 bash -c '
    flock --exclusive datastr.kvt sleep 1.5 & holder=$!
    sleep 0.2
    "$1" "$2" "654x430"
    status=$?
    wait $holder
    exit $status
' bash "$here/main_window.sh" "$program"

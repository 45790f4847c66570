#!/usr/bin/env bash
# Runs a command on a fresh Xvfb with a window manager, as a user's desktop has one: it is what activates
# windows and hands the keyboard focus to a box that opens.
# Xvfb runs without access control, so that tests that drop root can still connect.
set -euo pipefail
"$(dirname "$(realpath "$0")")/../support/own_display.sh" -ac 1280x1024x24 bash -c '
    openbox --sm-disable >/dev/null 2>&1 & wm=$!
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
    "$@"; status=$?
    kill $wm
    exit $status
' bash "$@"

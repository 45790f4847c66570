#!/usr/bin/env bash
# Started with no graphical session, the program says so, fails and writes nothing.
set -uo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1" >&2
    exit 1
fi
if ! grep -q "needs a graphical session" <<<"$message"; then
    echo "no plain message; it said: $message" >&2
    exit 1
fi
if [ -n "$(ls -A "$work")" ]; then
    echo "the program wrote files: $(ls "$work")" >&2
    exit 1
fi
echo "refused plainly"

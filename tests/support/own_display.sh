#!/usr/bin/env bash
# Runs a command on an Xvfb of its own. The server picks a free display itself and names it only once it
# takes connections (-displayfd), so two servers never race for one display and the command never starts
# before its server. The server does not reset when its last client leaves: a test that looks at the
# windows with xwininfo before the program has connected would otherwise leave the program, now and then,
# a moment in which the display takes no connection.
# Usage: own_display.sh [-ac] WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]
set -uo pipefail
access=()
if [ "$1" = "-ac" ]; then
    access=(-ac)
    shift
fi
screen=$1
shift
named=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -noreset "${access[@]}" -screen 0 "$screen" 3>"$named" >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 200); do
    [ -s "$named" ] && break
    kill -0 $server 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$named" ]; then
    echo "Xvfb did not start" >&2
    kill $server 2>/dev/null
    rm -f "$named"
    exit 1
fi
DISPLAY=:$(head -n 1 "$named") "$@"
status=$?
kill $server
wait $server 2>/dev/null
rm -f "$named"
exit $status

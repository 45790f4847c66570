#!/usr/bin/env bash
# korvanta-tool remind against a real notification server: dunst on a private session bus under Xvfb. What
# the server received is read off the bus by dbus-monitor, the action is taken through dunstctl as a user's
# click takes it, and the overview it opens is found on the display.
# Usage: tests/tool/remind_on_a_desktop.sh BUILD_FOLDER
set -uo pipefail
build=$(realpath "$1")
tool=$build/korvanta-tool
work=$(mktemp -d)
failures=0
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# A display, a session bus of our own, and the notification server on both.
display=:$((RANDOM % 500 + 200))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd ' ')
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus_pid")
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
has_server() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 100); do has_server && break; sleep 0.1; done
has_server || { echo "FAIL dunst did not take the notification service"; cat "$work/dunst.log"; exit 1; }
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$work/received.log" 2>&1 &
pids+=($!)
sleep 0.5

# Loans: one given a due date 12 days ago, one due in 3 days, one returned long after its due date.
data=$work/data
mkdir -p "$data"
python3 - "$data/datastr.kvt" <<'PY'
import datetime, struct, sys
def record(person, title, loan, returned=0.0):
    image = bytearray(456)
    for offset, text in ((0, person), (81, "0888"), (162, title), (418, "Книга")):
        data = text.encode("cp1251")
        image[offset] = len(data)
        image[offset + 1:offset + 1 + len(data)] = data
    image[439] = 1
    image[440:448] = struct.pack("<d", loan)
    image[448:456] = struct.pack("<d", returned)
    return bytes(image)
day = (datetime.date.today() - datetime.date(1899, 12, 30)).days
open(sys.argv[1], "wb").write(record("Иван Петров", "Под игото <b>", day - 40 + 0.5)
                              + record("Мария", "Дюна", day - 20 + 0.5)
                              + record("Петър", "Хобит", day - 30 + 0.5, returned=day - 1 + 0.5))
PY
"$tool" -C "$data" due 0 "$(date -d '-12 days' +%F)" --yes >/dev/null
"$tool" -C "$data" due 1 "$(date -d '+3 days' +%F)" --yes >/dev/null
"$tool" -C "$data" due 2 "$(date -d '-25 days' +%F)" --yes >/dev/null

# --print writes the lines and sends nothing.
printed=$("$tool" -C "$data" remind --print)
expected=$'Korvanta: 1 просрочен заем\nИван Петров: Под игото <b>, просрочен с 12 дни'
[[ $printed == "$expected" ]] || fail "remind --print wrote '$printed'"
sleep 0.3
grep -q 'member=Notify' "$work/received.log" && fail "remind --print sent a notification"

# remind sends one notification naming the overdue loan, and waits for its action.
"$tool" -C "$data" remind >"$work/remind.out" 2>&1 &
remind=$!
for _ in $(seq 100); do grep -q 'member=Notify' "$work/received.log" && break; sleep 0.1; done
sleep 0.3
calls=$(grep -c 'member=Notify' "$work/received.log")
[[ $calls == 1 ]] || fail "the server received $calls notifications, not one"
grep -q 'string "Korvanta: 1 просрочен заем"' "$work/received.log" || fail "no summary naming one overdue loan"
# dunst reads markup in the body: the title's "<b>" reaches it escaped, as text.
grep -q 'string "Иван Петров: Под игото &lt;b&gt;, просрочен с 12 дни"' "$work/received.log" ||
    fail "the body does not name the loan as plain text: $(cat "$work/received.log")"
grep -q 'string "Покажи просрочените"' "$work/received.log" || fail "no action offered"
grep -q 'Мария\|Петър' "$work/received.log" && fail "a loan not overdue was named"
[[ $(dunstctl count displayed) == 1 ]] || fail "dunst shows $(dunstctl count displayed) notifications"

# The action, as a click on the notification takes it: the overview opens on the overdue loans.
dunstctl action 0
overview=$(timeout 20 xdotool search --sync --name '^Преглед на заемите$' 2>/dev/null | head -1)
[[ -n $overview ]] || fail "the action opened no overview"
if [[ -n $overview ]]; then
    pid=$(xdotool getwindowpid "$overview")
    [[ $(readlink "/proc/$pid/cwd") == "$data" ]] || fail "the overview runs in $(readlink "/proc/$pid/cwd")"
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- '--overdue' || fail "the overview was not asked for the overdue loans"
    kill "$pid"
fi
timeout 10 tail --pid="$remind" -f /dev/null
wait "$remind"
status=$?
[[ $status == 0 ]] || fail "remind exited $status: $(cat "$work/remind.out")"

# Nothing overdue: nothing is sent.
"$tool" -C "$data" due 0 --clear --yes >/dev/null
out=$("$tool" -C "$data" remind)
[[ $out == "Няма просрочени заеми." ]] || fail "with nothing overdue remind said '$out'"
sleep 0.3
[[ $(grep -c 'member=Notify' "$work/received.log") == 1 ]] || fail "a notification was sent with nothing overdue"
"$tool" -C "$data" due 0 "$(date -d '-12 days' +%F)" --yes >/dev/null

# No notification service on the bus, or no bus at all: the lines are printed and the reason said.
# A bus of no services at all: the session bus's own configuration would start dunst for the call.
cat >"$work/empty-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
read -r empty_bus empty_pid < <(dbus-daemon --config-file="$work/empty-bus.conf" --fork --print-address=1 --print-pid=1 |
    paste -sd ' ')
pids+=("$empty_pid")
out=$(DBUS_SESSION_BUS_ADDRESS=$empty_bus "$tool" -C "$data" remind 2>"$work/err")
status=$?
[[ $status == 1 && $out == "$expected" ]] || fail "without a service: status $status, '$out'"
grep -q 'известието не е изпратено: няма услуга за известия' "$work/err" || fail "without a service: $(cat "$work/err")"
out=$(DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-such-bus "$tool" -C "$data" remind 2>"$work/err")
status=$?
[[ $status == 1 && $out == "$expected" ]] || fail "without a bus: status $status, '$out'"
grep -q 'известието не е изпратено: няма сесийна шина' "$work/err" || fail "without a bus: $(cat "$work/err")"

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "remind: one notification received by dunst, its action followed, no bus and no service said"

#!/usr/bin/env python3
"""korvanta-tool export --format ics read back by a real iCalendar parser (Debian's python3-icalendar): one
to-do a loan still out with a due date, due that day, with an alarm, its texts as the file holds them.

Usage: tool_calendar.py PATH_TO_korvanta-tool
"""
import datetime
import os

import icalendar

from tool_fixtures import EPOCH, TODAY, Tally, folder, record, run, temporary_folder

tally = Tally()
case = tally.case


def days_ago(n):
    return (TODAY - datetime.timedelta(days=n) - EPOCH).days + 0.5


HOSTILE = 'Книга, "с кавички";\nи нов ред \\ и\x1bESC ' + "дълго заглавие " * 8
data = folder(record("Иван Петров", "Под игото", loan=days_ago(40))          # 0: its own due date
              + record("Мария", HOSTILE, kind="Книга", lent=0, loan=days_ago(30))  # 1: the default period's
              + record("Петър", "Хобит", loan=days_ago(50), returned=days_ago(1))  # 2: returned: none
              + record("Ана", "Дюна", lent=7, loan=days_ago(10)))                  # 3: no direction: none
run(data, "due", "0", (TODAY - datetime.timedelta(days=12)).isoformat(), "--yes")
run(data, "due", "2", (TODAY - datetime.timedelta(days=40)).isoformat(), "--yes")
run(data, "due", "--default", "45", "--yes")

target = os.path.join(temporary_folder(), "заеми.ics")
status, out, err = run(data, "export", "--format", "ics", "-o", target, binary=True)
case("export --format ics -o", status == 0 and out == b"", err)
raw = open(target, "rb").read()
case("every line ends in CR LF", raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b""))
case("no line is longer than 75 octets", all(len(line) <= 75 for line in raw.split(b"\r\n")))
calendar = icalendar.Calendar.from_ical(raw)
case("a calendar of version 2.0", calendar.name == "VCALENDAR" and str(calendar["VERSION"]) == "2.0"
     and "PRODID" in calendar)
todos = calendar.walk("VTODO")
case("one to-do a loan still out with a due date", len(todos) == 2, [str(t.get("SUMMARY")) for t in todos])
by_uid = {str(t["UID"]): t for t in todos}
case("each to-do its own UID", len(by_uid) == 2 and all(uid.startswith("korvanta-") for uid in by_uid))
ivan, maria = todos[0], todos[1]
case("the own due date", ivan["DUE"].dt == TODAY - datetime.timedelta(days=12), ivan["DUE"].dt)
case("the default period's due date", maria["DUE"].dt == TODAY - datetime.timedelta(days=30 - 45), maria["DUE"].dt)
case("a thing lent", str(ivan["SUMMARY"]) == "Да върне: Под игото (Иван Петров)", str(ivan["SUMMARY"]))
shown = HOSTILE.replace("\x1b", "\\x1b").replace("\n", "\\x0a")
case("a thing borrowed, its hostile title as text", str(maria["SUMMARY"]) == f"Да върна: {shown} (Мария)",
     repr(str(maria["SUMMARY"])))
case("the description names the record", str(ivan["DESCRIPTION"]).endswith("[Диск], запис 0"), str(ivan["DESCRIPTION"]))
for todo in todos:
    alarms = todo.walk("VALARM")
    case("an alarm on the due day's morning", len(alarms) == 1 and str(alarms[0]["ACTION"]) == "DISPLAY"
         and alarms[0]["TRIGGER"].dt == datetime.timedelta(hours=9)
         and alarms[0]["TRIGGER"].params.get("RELATED") == "END", alarms)
    case("dated now", isinstance(todo["DTSTAMP"].dt, datetime.datetime))

# No due dates: a calendar with no to-do; onto a data file: refused.
empty = folder(record("Иван", "Дюна", loan=days_ago(3)))
status, out, err = run(empty, "export", "--format", "ics", binary=True)
case("no due dates, no to-do", status == 0 and icalendar.Calendar.from_ical(out).walk("VTODO") == [], out)
status, out, err = run(data, "export", "--format", "ics", "-o", os.path.join(data, "datastr.kvt"))
case("never onto a data file", status == 2, err)
status, out, err = run(data, "export", "--format", "ical")
case("an unknown format", status == 2 and "csv, json или ics" in err, err)
tally.finish()

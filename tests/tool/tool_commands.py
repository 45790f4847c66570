#!/usr/bin/env python3
"""korvanta-tool end to end on small fixture folders: output, exit codes, bytes written.

Usage: tool_commands.py PATH_TO_korvanta-tool
"""
import csv
import datetime
import io
import json
import os
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
DAY = 45358.5  # 7 March 2024, noon
RETURNED = 45400.25
failures = []
passed = 0


def record(person, title, kind="Диск", lent=1, loan=DAY, returned=0.0, phone="0888"):
    image = bytearray(456)
    for offset, capacity, text in ((0, 80, person), (81, 80, phone), (162, 255, title), (418, 20, kind)):
        data = (text if isinstance(text, bytes) else text.encode("cp1251"))[:capacity]
        image[offset] = len(data)
        image[offset + 1:offset + 1 + len(data)] = data
    image[439] = lent
    image[440:448] = struct.pack("<d", loan)
    image[448:456] = struct.pack("<d", returned)
    return bytes(image)


def folder(loans=b"", items=None):
    path = tempfile.mkdtemp()
    with open(os.path.join(path, "datastr.kvt"), "wb") as f:
        f.write(loans)
    if items is not None:
        with open(os.path.join(path, "items.txt"), "wb") as f:
            f.write(items)
    return path


def run(path, *arguments):
    done = subprocess.run([TOOL, "-C", path, *arguments], capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def case(name, condition, detail=""):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(name)
        print(f"FAIL {name} {detail}")


LIBRARY = (record("Иван", "Матрицата", lent=1, loan=DAY + 10)
           + record("Мария", 'Книга, "с кавички"\nи нов ред | и черта', kind="Книга", lent=0, loan=DAY)
           + record("иван", "20,50 лв", kind="Пари", lent=1, loan=DAY + 5)
           + record("Иван", "Стара", lent=1, returned=RETURNED))
data = folder(LIBRARY, "Матрицата|Диск\r\n".encode("cp1251"))

status, out, _ = run(data, "outstanding")
lines = out.splitlines()
case("outstanding lists the open loans oldest first", status == 0 and len(lines) == 3
     and "Мария" in lines[0] and "иван" in lines[1] and "Матрицата" in lines[2], out)
status, out, _ = run(data, "outstanding", "--lent", "--person", "ИВАН")
case("outstanding filters by direction and person", status == 0 and len(out.splitlines()) == 2, out)
status, _, err = run(data, "outstanding", "--older-than", "many")
case("outstanding refuses a bad number", status == 2 and "--older-than" in err, err)

status, out, _ = run(data, "people")
case("people groups names and sums the money", status == 0 and out.splitlines()[0].startswith("Иван: дадени 2, взети 0, върнати 1")
     and "пари +20,50" in out.splitlines()[0], out)

# The balance as shown: sign, grouping (a no-break space), two decimals; a sum that shows as zero has no sign.
for titles, shown in (((("0,1", 1), ("0,2", 1), ("0,3", 0)), "пари 0,00"),
                      ((("1234,5", 0),), "пари -1234,50"),
                      ((("12 345", 1),), "пари +12\u00a0345,00"),
                      ((("1 234 567,50", 1), ("0.005 лв", 0)), "пари +1\u00a0234\u00a0567,50 (сума неизвестна: 1)")):
    money = folder(b"".join(record("Пешо", title, kind="Пари", lent=lent) for title, lent in titles))
    status, out, _ = run(money, "people")
    case(f"people shows the balance of {titles} as {shown!r}", status == 0 and out.rstrip("\n").endswith(shown), out)

# Money summed exactly, read as the README says; amounts it cannot be sure of are counted, never guessed.
for titles, shown in (((("99999999999999999999999", 1),), "пари +99\u00a0999\u00a0999\u00a0999\u00a0999\u00a0999\u00a0999\u00a0999,00"),
                      ((("0,07", 1), ("10000000000000000", 1), ("10000000000000000", 0)), "пари +0,07"),
                      ((("1,005", 1),), "пари 0,00 (сума неизвестна: 1)"),
                      ((("-5", 1),), "пари -5,00"),
                      ((("1.000,50", 1),), "пари +1000,50"),
                      ((("12.000.000", 0),), "пари -12\u00a0000\u00a0000,00"),
                      (((".5", 1),), "пари +0,50"),
                      ((("9" * 25, 1), ("3 лв", 1)), "пари +3,00 (сума неизвестна: 1)")):
    money = folder(b"".join(record("Пешо", title, kind="Пари", lent=lent) for title, lent in titles))
    status, out, _ = run(money, "people")
    case(f"people sums {titles} exactly as {shown!r}", status == 0 and out.rstrip("\n").endswith(shown), out)

# Dates over the whole calendar, 1 January 0001 to 31 December 9999, as each is shown: rounded to the
# millisecond, and before 30 December 1899 the fraction counting forward from the day's midnight.
TODAY = datetime.date.today()
def days_since(year, month, day):
    return (TODAY - datetime.date(year, month, day)).days
day_after_last = 2958466.0
rounded_into_it = struct.unpack("<d", struct.pack("<Q", struct.unpack("<Q", struct.pack("<d", day_after_last))[0] - 1))[0]
yesterday_almost_midnight = (TODAY - datetime.date(1899, 12, 30)).days - 1 + 0.99999999999
for loan, iso, shown_day, days in ((day_after_last, "", "няма календарна дата", "?"),
                                   (rounded_into_it, "", "няма календарна дата", "?"),
                                   (-693593.5, "0001-01-01T12:00:00", "01.01.0001", days_since(1, 1, 1)),
                                   (2958465.5, "9999-12-31T12:00:00", "31.12.9999", days_since(9999, 12, 31)),
                                   (-1.25, "1899-12-29T06:00:00", "29.12.1899", days_since(1899, 12, 29)),
                                   (yesterday_almost_midnight, TODAY.isoformat() + "T00:00:00", TODAY.strftime("%d.%m.%Y"), 0)):
    dated = folder(record("Иван", "A", loan=loan))
    _, out, _ = run(dated, "export", "--format", "csv")
    rows = list(csv.DictReader(io.StringIO(out, newline="")))
    case(f"export writes the loan date {loan!r} as {iso!r}", rows[0]["loan_date"] == iso, out)
    _, out, _ = run(dated, "export", "--format", "json")
    case(f"export json writes the loan date {loan!r} as {iso!r}", json.loads(out)[0]["loan_date"] == iso, out)
    _, out, _ = run(dated, "outstanding")
    case(f"outstanding shows {loan!r} as {shown_day} and {days} days out", out.startswith(f"{shown_day}  {days} дни  "), out)
    status, out, _ = run(dated, "check")
    case(f"check flags {loan!r} exactly when no calendar date stands for it", status == (1 if iso == "" else 0), out)
    _, out, _ = run(dated, "reopen", "0")
    case(f"reopen shows {loan!r} as {shown_day}", out.startswith(f"#0 {shown_day} "), out)

# The oldest open loan among the dated ones; the loans with no date are counted, and said so.
undated = folder(record("Иван", "A", loan=0.0) + record("Иван", "B", loan=DAY) + record("Иван", "C", loan=day_after_last)
                 + record("Мария", "D", loan=0.0))
_, out, _ = run(undated, "people")
case("people shows the oldest dated loan and counts the undated ones", out.splitlines() == [
    "Иван: дадени 3, взети 0, върнати 0, най-стар заем 07.03.2024, без календарна дата 2, пари 0,00",
    "Мария: дадени 1, взети 0, върнати 0, без календарна дата 1, пари 0,00"], out)
_, out, _ = run(undated, "outstanding")
case("outstanding lists the undated loans last", [line.rsplit("#", 1)[1] for line in out.splitlines()] == ["1", "0", "2", "3"], out)

# Control characters from the files reach a terminal escaped; CSV and JSON keep them as data.
hostile = "Ив\x1b]0;пак\x07\x1b[2Jан\r\n".encode("cp1251") + b"\x98\x7f"
escaped = "Ив\\x1b]0;пак\\x07\\x1b[2Jан\\x0d\\x0a\\x98\\x7f"
shady = folder(record(hostile, hostile, kind=b"\x01", phone=b"\x1b[31m", returned=RETURNED)
                + record(hostile, hostile, phone=b"\x1b[31m"))
for command, line in ((("outstanding",), f"дадено на {escaped} (\\x1b[31m): {escaped} [Диск]"),
                      (("people",), f"{escaped}: дадени 1, взети 0, върнати 1"),
                      (("reopen", "0"), f"дадено на {escaped}: {escaped} [\\x01]")):
    status, out, _ = run(shady, *command)
    case(f"{command[0]} shows control characters escaped", status == 0 and line in out
         and all(ord(c) >= 0x20 and not 0x7f <= ord(c) < 0xa0 for c in out.replace("\n", "")), repr(out))
_, out, _ = run(shady, "export", "--format", "csv")
rows = list(csv.DictReader(io.StringIO(out, newline="")))
case("export csv keeps control characters as data", rows[0]["person"] == hostile.decode("cp1251", "replace").replace("\ufffd", "\x98")
     and rows[0]["phone"] == "\x1b[31m", repr(out))
_, out, _ = run(shady, "export", "--format", "json")
case("export json escapes control characters", "\\u001b]0;" in out and "\x1b" not in out
     and json.loads(out)[1]["title"] == rows[0]["title"], repr(out))

status, out, _ = run(data, "export", "--format", "csv")
rows = list(csv.DictReader(io.StringIO(out, newline="")))
case("export csv reads back with a real CSV parser", status == 0 and len(rows) == 4
     and rows[1]["title"] == 'Книга, "с кавички"\nи нов ред | и черта' and rows[1]["direction"] == "borrowed"
     and rows[0]["loan_date"] == "2024-03-17T12:00:00" and rows[3]["returned"] == "true", out)
# Each byte that puts a CSV field in quotes, alone in a field.
for special in (",", '"', "\n", "\r"):
    alone = folder(record("Ан" + special + "а", "Заглавие " + special, phone=special))
    status, out, _ = run(alone, "export", "--format", "csv")
    rows = list(csv.DictReader(io.StringIO(out, newline="")))
    case(f"export csv quotes a field holding {special!r}", status == 0 and len(rows) == 1
         and (rows[0]["person"], rows[0]["title"], rows[0]["phone"]) == ("Ан" + special + "а", "Заглавие " + special, special),
         out)
status, out, _ = run(data, "export", "--format", "json", "--open")
records = json.loads(out)
case("export json with the open loans only", status == 0 and [r["record"] for r in records] == [0, 1, 2]
     and records[2]["kind"] == "Пари" and records[0]["returned"] is False, out)
status, _, err = run(data, "export", "--format", "xml")
case("export refuses an unknown format", status == 2 and "csv" in err, err)

status, out, _ = run(data, "check")
case("check finds nothing in sound files", status == 0 and "Няма забележки" in out, out)

before = open(os.path.join(data, "datastr.kvt"), "rb").read()
status, out, _ = run(data, "reopen", "3")
case("reopen without --yes only shows the record", status == 0 and "--yes" in out
     and open(os.path.join(data, "datastr.kvt"), "rb").read() == before, out)
status, out, _ = run(data, "reopen", "3", "--yes")
after = open(os.path.join(data, "datastr.kvt"), "rb").read()
case("reopen --yes zeroes the return date and nothing else", status == 0
     and after[:3 * 456 + 448] == before[:3 * 456 + 448] and after[3 * 456 + 448:] == bytes(8), out)
status, _, err = run(data, "reopen", "3", "--yes")
case("reopen refuses a loan that is not returned", status == 1 and "не е върнат" in err, err)
status, _, err = run(data, "reopen", "9", "--yes")
case("reopen refuses a record that does not exist", status == 2 and open(os.path.join(data, "datastr.kvt"), "rb").read() == after, err)

target = tempfile.mkdtemp()
status, out, _ = run(data, "backup", target)
copies = [os.path.join(root, name) for root, _, names in os.walk(target) for name in names]
case("backup copies both files into a dated folder", status == 0 and len(copies) == 2
     and sorted(open(c, "rb").read() for c in copies) == sorted([after, "Матрицата|Диск\r\n".encode("cp1251")]), out)

# A damaged folder: a partial record, a direction byte of 7, an impossible date, a catalogue line without "|".
damaged = folder(record("Иван", "A") + record("Иван", "B", lent=7) + record("Ана", "C", loan=float("nan"))
                 + b"x" * 100, b"no bar\r\n")
snapshot = open(os.path.join(damaged, "datastr.kvt"), "rb").read()
status, out, _ = run(damaged, "check")
case("check reports the damage and exits 1", status == 1 and "непълен запис" in out and "посоката е 7" in out
     and "календарна" in out and "\"|\"" in out, out)
status, out, _ = run(damaged, "outstanding")
case("outstanding reads a damaged file to its last whole record", status == 2 and "Read beyond end of file" in _, out)
status, out, err = run(damaged, "people")
case("people on a damaged file says why", status == 2 and "Read beyond end of file" in err, err)
status, out, err = run(damaged, "export", "--format", "json")
case("export on a damaged file says why", status == 2 and "Read beyond end of file" in err, err)
status, out, err = run(damaged, "reopen", "0", "--yes")
case("reopen on a damaged file refuses an open loan", status == 1, err)
status, out, err = run(damaged, "backup", tempfile.mkdtemp())
case("backup copies a damaged file as it is", status == 0, err)
case("no command wrote to the damaged files", open(os.path.join(damaged, "datastr.kvt"), "rb").read() == snapshot)

# A file long enough to be read on several threads at once: everything still comes out in its order.
LONG = 90000
OPEN = {n for n in range(LONG) if n % 1000 == 7 or n >= LONG - 3}
long_loans = [record(f"Човек {n % 500}", f"Заглавие {n}" + (', "x"\ny' if n % 777 == 0 else ""),
                     loan=DAY + (n % 1000) / 10, returned=0.0 if n in OPEN else RETURNED) for n in range(LONG)]
long_data = folder(b"".join(long_loans))
status, out, _ = run(long_data, "export", "--format", "csv")
rows = list(csv.DictReader(io.StringIO(out, newline="")))
case("export csv of a long file keeps every record in order", status == 0
     and [int(r["record"]) for r in rows] == list(range(LONG))
     and all(r["title"].startswith(f"Заглавие {n}") for n, r in enumerate(rows)) and rows[777]["title"].endswith('"x"\ny'))
status, out, _ = run(long_data, "export", "--format", "json", "--open")
case("export json of a long file's few open loans", status == 0
     and [r["record"] for r in json.loads(out)] == sorted(OPEN), out[:200])
status, out, _ = run(long_data, "outstanding")
by_date = sorted(sorted(OPEN), key=lambda n: n % 1000)
case("outstanding of a long file is oldest first, file order among equals", status == 0
     and [int(line.rsplit("#", 1)[1]) for line in out.splitlines()] == by_date, out[:200])
# Open loans that already come oldest first in a long file (ten on each day) are written as they are read.
in_order = folder(b"".join(record(f"Човек {n % 500}", f"Заглавие {n}", lent=n % 2, loan=DAY + n // 10,
                                  returned=RETURNED if n % 3 == 0 else 0.0) for n in range(LONG)))
status, out, _ = run(in_order, "outstanding", "--lent")
lines = out.splitlines()
case("outstanding of a long file already in date order", status == 0
     and [int(line.rsplit("#", 1)[1]) for line in lines] == [n for n in range(LONG) if n % 3 != 0 and n % 2 == 1]
     and lines[0].endswith("дадено на Човек 1 (0888): Заглавие 1 [Диск]  #1"), out[:200])
status, out, _ = run(long_data, "people")
people = out.splitlines()
case("people of a long file are in the order first met", status == 0 and len(people) == 500
     and all(line.startswith(f"Човек {n}:") for n, line in enumerate(people))
     and people[7].startswith("Човек 7: дадени 90, взети 0, върнати 90"), out[:200])

unreadable = folder()
os.remove(os.path.join(unreadable, "datastr.kvt"))
os.mkdir(os.path.join(unreadable, "items.txt"))
status, out, err = run(unreadable, "check")
case("check of a catalogue that cannot be read exits 2", status == 2, out + err)
status, _, err = run("/nonexistent-folder", "people")
case("a missing data folder is trouble", status == 2 and "nonexistent" in err, err)
status, _, err = subprocess.run([TOOL, "frobnicate"], capture_output=True, text=True).returncode, "", ""
case("an unknown command exits 2", status == 2)
status, out, _ = run(data, "outstanding", "--help")
case("every command has --help", status == 0 and "--older-than" in out, out)
status, out, _ = run("/nonexistent-folder", "people", "--help")
case("a command's --help needs no data folder", status == 0 and "people" in out, out)
status, _, err = run("/nonexistent-folder", "outstanding", "--person", "--help")
case("--help as an option's value still needs the data folder", status == 2 and "nonexistent" in err, err)

print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""korvanta-tool end to end on small fixture folders: output, exit codes, bytes written.

Usage: tool_commands.py PATH_TO_korvanta-tool
"""
import csv
import datetime
import fcntl
import io
import json
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import tempfile

from tool_fixtures import DAY, TODAY, TOOL, Tally, contents, folder, record, run, temporary_folder

# A sanitized build reserves more address space than a limit on it leaves.
SANITIZED = b"__asan_init" in open(os.path.join(os.path.dirname(TOOL), "KorvantaTool"), "rb").read()
RETURNED = 45400.25
tally = Tally()
case = tally.case


NOBODY = 65534


def place_of_nobody():
    """For root: a copy of the tool that nobody may start, and a home of nobody's own. The build folder may lie
    where nobody cannot enter (a clone in a home folder of mode 0700, or in a `mktemp -d` folder)."""
    if os.geteuid() != 0:
        return TOOL, None
    place = temporary_folder(prefix="korvanta-nobody-")
    programs = os.path.join(place, "bin")
    os.mkdir(programs)
    # The launcher starts the program beside it, which loads the statements' pages from beside itself.
    for name in ("korvanta-tool", "KorvantaTool", "KorvantaPages.so"):
        shutil.copy(os.path.join(os.path.dirname(TOOL), name), programs)
    home = os.path.join(place, "home")
    os.mkdir(home)
    os.chown(home, NOBODY, NOBODY)
    os.chmod(place, 0o755)
    return os.path.join(programs, "korvanta-tool"), home


TOOL_OF_NOBODY, HOME_OF_NOBODY = place_of_nobody()


def run_as(path, arguments, cwd=None, env=None, limits=None, unprivileged=False, timeout=None, launcher=True):
    """Runs the tool in a child: in `cwd`, with `env` added, resource `limits` and, for root, as nobody (from
    a place nobody can reach, in a home of its own). Past `timeout` seconds the tool is stopped: status None.
    Without the `launcher` the program is started itself (the launcher's shell needs a process of its own)."""
    as_nobody = unprivileged and os.geteuid() == 0
    def in_child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write over RLIMIT_FSIZE fails with EFBIG instead
        if as_nobody:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        for limit, value in (limits or {}).items():
            resource.setrlimit(limit, (value, value))
    tool = TOOL_OF_NOBODY if as_nobody else TOOL
    if not launcher:
        tool = os.path.join(os.path.dirname(tool), "KorvantaTool")
    command = [tool] + (["-C", path] if path else []) + list(arguments)
    if as_nobody:
        env = dict(env or {}, HOME=HOME_OF_NOBODY)
        cwd = cwd or HOME_OF_NOBODY
    try:
        done = subprocess.run(command, capture_output=True, cwd=cwd, preexec_fn=in_child, timeout=timeout,
                              env=dict(os.environ, LC_ALL="C.UTF-8", **(env or {})))
    except subprocess.TimeoutExpired as expired:
        return None, "", (expired.stderr or b"").decode("utf-8", "replace")
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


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

# Money summed exactly, read as the manual page says; amounts it cannot be sure of are counted, never guessed.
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
# A backslash of the text is doubled, so that a name holding "\x1b" never reads as one holding an escape.
backslashed = folder(record("Мария\\x1b", "A\\B\x1b", kind="\\"))
for command, line in ((("outstanding",), "дадено на Мария\\\\x1b (0888): A\\\\B\\x1b [\\\\]"),
                      (("people",), "Мария\\\\x1b: дадени 1"), (("reopen", "0"), "дадено на Мария\\\\x1b: A\\\\B\\x1b [\\\\]")):
    status, out, _ = run(backslashed, *command)
    case(f"{command[0]} tells a backslash of the text from an escape", line in out, repr(out))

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
# reopen --yes writes only onto the loan it showed: one that took its place meanwhile (here while the tool
# waits for the write lock that a reader holds) is left as it is.
raced = folder(record("Петър", "Показаният", returned=RETURNED) + record("Зоя", "Друг", returned=RETURNED))
raced_file = os.path.join(raced, "datastr.kvt")
replaced = record("Иван", "Сложен междувременно", returned=RETURNED) + record("Зоя", "Друг", returned=RETURNED)
with open(raced_file, "rb") as held:
    fcntl.flock(held, fcntl.LOCK_SH)
    reopening = subprocess.Popen([TOOL, "-C", raced, "reopen", "0", "--yes"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C.UTF-8"))
    shown = reopening.stdout.readline().decode()
    with open(raced_file, "r+b") as writer:
        writer.write(replaced)
    fcntl.flock(held, fcntl.LOCK_UN)
    rest, err = reopening.communicate(timeout=20)
case("reopen --yes leaves a loan that took the shown one's place meanwhile", reopening.returncode == 2
     and "Показаният" in shown and "междувременно" in err.decode() and open(raced_file, "rb").read() == replaced,
     shown + err.decode())

status, _, err = run(data, "reopen", "3", "--yes")
case("reopen refuses a loan that is not returned", status == 1 and "не е върнат" in err, err)
status, _, err = run(data, "reopen", "9", "--yes")
case("reopen refuses a record that does not exist", status == 2 and open(os.path.join(data, "datastr.kvt"), "rb").read() == after, err)

target = temporary_folder()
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
status, out, err = run(damaged, "backup", temporary_folder())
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

unreadable = folder(b"")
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

# Failures that must never pass for success, each a case of its own.
def shared_folder(loans=b"", items=None):
    """A fixture folder that the unprivileged user of run_as can enter and write in."""
    path = folder(loans, items)
    os.chmod(path, 0o777)
    for name in os.listdir(path):
        os.chmod(os.path.join(path, name), 0o666)
    return path


TEN = b"".join(record(f"Човек {n}", f"Заглавие {n}") for n in range(10))
CATALOGUE = "Матрицата|Диск\r\n".encode("cp1251")
for command in (["export", "--format", "csv"], ["export", "--format", "json"], ["outstanding"], ["people"],
                ["check"], ["reopen", "0"]):
    done = subprocess.run([TOOL, "-C", data, *command], stdout=open("/dev/full", "wb"), stderr=subprocess.PIPE,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    case(f"{' '.join(command)} onto a full device says so and exits 2", done.returncode == 2
         and "изход" in done.stderr.decode(), done.stderr.decode())
status, out, err = run_as(data, ["export", "--format", "csv", "-o", "/dev/full"])
case("export -o /dev/full says so and exits 2", status == 2 and "/dev/full" in err, err)

# A full disk under -o: the old file stays as it was, and nothing else is left beside it.
full = shared_folder(TEN, CATALOGUE)
out_folder = temporary_folder()
old = b"the export before\n"
open(os.path.join(out_folder, "out.csv"), "wb").write(old)
for command in (["export", "--format", "csv", "-o", os.path.join(out_folder, "out.csv")],
                ["export", "--format", "json", "-o", os.path.join(out_folder, "new.json")]):
    status, out, err = run_as(full, command, limits={resource.RLIMIT_FSIZE: 1000})
    case(f"{' '.join(command[:3])} onto a full disk exits 2 and leaves the old file or none", status == 2
         and contents(out_folder) == {"out.csv": old} and os.listdir(out_folder) == ["out.csv"], err)
status, out, err = run_as(full, ["export", "--format", "csv", "-o", os.path.join(out_folder, "out.csv")])
case("export -o replaces the old file once whole", status == 0
     and open(os.path.join(out_folder, "out.csv"), "rb").read().count(b"\r\n") == 11 and os.listdir(out_folder) == ["out.csv"], err)

# Data files that exist but cannot be read: for every command, exit 2 and the reason.
def unreadable_by_nobody(path):
    os.chmod(os.path.join(path, "datastr.kvt"), 0)


def folder_in_its_place(path):
    os.remove(os.path.join(path, "datastr.kvt"))
    os.mkdir(os.path.join(path, "datastr.kvt"))


def fifo_in_its_place(path):
    os.remove(os.path.join(path, "datastr.kvt"))
    os.mkfifo(os.path.join(path, "datastr.kvt"))


for spoil, reason in ((unreadable_by_nobody, "Permission denied"), (folder_in_its_place, "папка"),
                      (fifo_in_its_place, "обикновен файл")):
    spoilt = shared_folder(TEN, CATALOGUE)
    spoil(spoilt)
    for command in (["export", "--format", "csv"], ["people"], ["outstanding"], ["check"], ["reopen", "0"],
                    ["backup", temporary_folder()]):
        status, out, err = run_as(spoilt, command, unprivileged=True)
        case(f"{command[0]} with a loan file {spoil.__name__} exits 2 with the reason",
             status == 2 and reason in err and "datastr.kvt" in err and out == "", f"{status} {out!r} {err!r}")

# A loan file that exists but cannot be opened at the moment it is read (here: no descriptor left, at every
# limit from too few to start to enough) is refused with exit 2, never read as a file without loans.
# The program itself, past the launcher's shell, which needs descriptors of its own to start.
launcher = re.search(r'exec "\$\(dirname "\$\(readlink -f "\$0"\)"\)/([^"]+)"', open(TOOL, errors="replace").read(4096))
program = os.path.join(os.path.dirname(os.path.realpath(TOOL)), launcher.group(1)) if launcher else TOOL


def run_program(path, arguments, most):
    def in_child():
        resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
    done = subprocess.run([program, "-C", path, *arguments], capture_output=True, preexec_fn=in_child,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


# The sanitizers need descriptors of their own.
if not SANITIZED:
    for command, lines in ((["export", "--format", "csv"], 11), (["people"], 10), (["outstanding"], 10)):
        outcomes = set()
        for most in range(3, 40):
            status, out, err = run_program(shared_folder(TEN, CATALOGUE), command, most)
            outcomes.add(status)
            if status == 0 and len(out.splitlines()) != lines:
                break
        case(f"{command[0]} with too few descriptors to open the loan file exits 2, never 0 without its loans",
             status != 0 or len(out.splitlines()) == lines, f"at {most}: {status} {out!r} {err!r}")
        case(f"{command[0]} refuses at the limit where the open fails and reads every loan above it",
             0 in outcomes and 2 in outcomes, str(outcomes))

# A FIFO under -o that no program reads: said at once, as a shell user expects, rather than waited on.
fifo_folder = temporary_folder()
fifo = os.path.join(fifo_folder, "pipe")
os.mkfifo(fifo)
try:
    done = subprocess.run([TOOL, "-C", data, "export", "--format", "csv", "-o", fifo], capture_output=True,
                          timeout=20, env=dict(os.environ, LC_ALL="C.UTF-8"))
    case("export -o a FIFO no program reads exits 2 at once and says why", done.returncode == 2
         and "FIFO" in done.stderr.decode() and stat.S_ISFIFO(os.lstat(fifo).st_mode), done.stderr.decode())
except subprocess.TimeoutExpired:
    case("export -o a FIFO no program reads exits 2 at once and says why", False, "waited 20 s")

# A loan file that may be read but not written is read.
read_only = shared_folder(TEN, CATALOGUE)
os.chmod(os.path.join(read_only, "datastr.kvt"), 0o444)
for command, lines in ((["export", "--format", "csv"], 11), (["people"], 10), (["outstanding"], 10), (["check"], 1)):
    status, out, err = run_as(read_only, command, unprivileged=True)
    case(f"{command[0]} reads a loan file it may not write", status == 0 and len(out.splitlines()) == lines, out + err)

# A backup that fails leaves nothing behind; one with nothing to copy makes nothing.
target = temporary_folder()
os.chmod(target, 0o777)
status, out, err = run_as(full, ["backup", os.path.join(target, "new", "deeper")], limits={resource.RLIMIT_FSIZE: 1000})
case("a backup onto a full disk exits 2 and removes what it made", status == 2 and os.listdir(target) == [], err)
empty = temporary_folder()
status, out, err = run(empty, "backup", target)
case("a backup of a folder without data files exits 2 and makes nothing", status == 2 and os.listdir(target) == []
     and "нищо" in err, err)

# An output that is one of the data files, however named, is refused before anything is opened.
same = folder(TEN, CATALOGUE)
os.symlink(os.path.join(same, "datastr.kvt"), os.path.join(same, "link.csv"))
os.link(os.path.join(same, "items.txt"), os.path.join(same, "hard.txt"))
without_catalogue = folder(TEN)
for where, output in ((same, "datastr.kvt"), (same, "items.txt"), (same, "./sub/../datastr.kvt"), (same, "link.csv"),
                      (same, "hard.txt"), (same, os.path.join(same, "datastr.kvt")), (without_catalogue, "items.txt"),
                      (same, "datastr.kvt-journal"),
                      (without_catalogue, "dangling.csv"), (without_catalogue, "/proc/self/cwd/items.txt")):
    if output == "dangling.csv" and not os.path.lexists(os.path.join(where, output)):
        os.symlink("items.txt", os.path.join(where, output))  # QSaveFile writes through a link to a file not yet made
    os.makedirs(os.path.join(where, "sub"), exist_ok=True)
    before = contents(where)
    # /proc/self/cwd names the folder the tool is started in: here the data folder itself.
    started_in = where if output.startswith("/proc/self/cwd/") else None
    status, out, err = run_as(where, ["export", "--format", "csv", "-o", output], cwd=started_in)
    case(f"export -o {output} onto a data file is refused", status == 2 and contents(where) == before
         and "данни" in err, err)

# The data folder under another name that is no link: a bind mount of it, where the system allows one.
bound = temporary_folder()
unbound = folder(TEN)
if subprocess.run(["mount", "--bind", unbound, bound], capture_output=True).returncode == 0:
    try:
        status, out, err = run(unbound, "export", "--format", "csv", "-o", os.path.join(bound, "items.txt"))
        case("export -o into a bind mount of the data folder is refused", status == 2
             and not os.path.exists(os.path.join(unbound, "items.txt")), err)
    finally:
        subprocess.run(["umount", bound])

# Standard output sent into a data file would take the results among the records; one the caller closed fails.
for command in (["export", "--format", "csv"], ["outstanding"], ["people"], ["check"], ["reopen", "0"],
                ["backup", temporary_folder()]):
    into = folder(TEN, CATALOGUE)
    before = contents(into)
    with open(os.path.join(into, "datastr.kvt"), "ab") as loans:
        done = subprocess.run([TOOL, "-C", into, *command], stdout=loans, stderr=subprocess.PIPE,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
    case(f"{command[0]} with standard output into the loan file is refused", done.returncode == 2
         and contents(into) == before and "данни" in done.stderr.decode(), done.stderr.decode())
    done = subprocess.run([TOOL, "-C", data, *command], stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1),
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    case(f"{command[0]} with standard output closed says so and exits 2", done.returncode == 2
         and "изход" in done.stderr.decode(), done.stderr.decode())

# A huge catalogue where memory runs out: said in words, never an abort.
if not SANITIZED:
    huge = folder(TEN, b"".join(b"Title %d|Disc\r\n" % n for n in range(3000000)))
    status, out, err = run_as(huge, ["check"], limits={resource.RLIMIT_AS: 200 << 20})
    case("check of a huge catalogue without memory for it exits 2 and says so, never aborts",
         status == 0 or (status == 2 and "памет" in err), f"{status} {err!r}")

# The reading commands where memory is short or no thread can be started, on a file read on four threads:
# the same results on fewer threads, or one, or no memory said in words; never an abort, never a wait for a
# thread that never ran.
MANY = shared_folder(b"".join(record(f"Човек {n % 1000}", f"{n % 7},50" if n % 3 == 0 else f"Заглавие {n}",
                                     kind="Пари" if n % 3 == 0 else "Диск", lent=n % 2, loan=DAY - n % 4000,
                                     returned=RETURNED if n % 5 == 0 else 0.0) for n in range(4 * 40000 + 11)),
                     CATALOGUE)
READING = (["outstanding"], ["people"], ["export", "--format", "csv"], ["export", "--format", "json"], ["check"])
LIMITS = (60, 64, 72, 80, 96, 128)  # MiB of address space
if not SANITIZED:  # a sanitized build reserves more address space, and its leak check starts a thread
    # The tool is on Qt Core alone: Qt Gui, which the statements' pages need, is loaded only for them.
    for mebibytes in LIMITS:
        status, out, err = run_as(None, ["--version"], limits={resource.RLIMIT_AS: mebibytes << 20})
        case(f"the system loads korvanta-tool under {mebibytes} MiB of address space", status == 0, f"{status} {err!r}")
    for command in READING:
        whole = run_as(MANY, command)
        case(f"{command[0]} reads the file for the limits below", whole[0] == 0 and whole[1] != "", whole[2])
        status, out, err = run_as(MANY, command, limits={resource.RLIMIT_NPROC: 1}, unprivileged=True, timeout=120,
                                   launcher=False)
        case(f"{' '.join(command)} where no thread can be started gives the same results on one",
             (status, out, err) == whole, f"{status} {err!r}")
        for mebibytes in LIMITS:
            status, out, err = run_as(MANY, command, limits={resource.RLIMIT_AS: mebibytes << 20}, timeout=120)
            case(f"{' '.join(command)} under {mebibytes} MiB of address space gives its results or says why",
                 (status == 0 and (out, err) == whole[1:]) or (status == 2 and err.startswith("korvanta-tool: ")),
                 f"{status} {err!r}")

# The statements' pages where memory is short, or where their module is missing beside the program: the PDF,
# or the reason and exit 2 with no file begun; never an abort. Every other command needs no module.
if not SANITIZED:
    for mebibytes in LIMITS:
        into = temporary_folder()
        status, out, err = run_as(data, ["statement", "--all", "-o", os.path.join(into, "all.pdf")],
                                  limits={resource.RLIMIT_AS: mebibytes << 20}, timeout=120)
        written = os.listdir(into)
        case(f"statement --all -o under {mebibytes} MiB of address space writes the PDF or says why",
             (status == 0 and written == ["all.pdf"] and open(os.path.join(into, "all.pdf"), "rb").read(5) == b"%PDF-")
             or (status == 2 and err.startswith("korvanta-tool: ") and written == []), f"{status} {err!r} {written}")
alone = temporary_folder()
shutil.copy(os.path.join(os.path.dirname(TOOL), "KorvantaTool"), alone)
done = subprocess.run([os.path.join(alone, "KorvantaTool"), "-C", data, "statement", "Иван", "-o", "ivan.pdf"],
                      capture_output=True, cwd=alone, env=dict(os.environ, LC_ALL="C.UTF-8"))
err = done.stderr.decode()
case("statement -o without the pages' module beside the program says so in one line and exits 2, writing nothing",
     done.returncode == 2 and err.startswith("korvanta-tool: ") and "KorvantaPages.so" in err and err.count("\n") == 1
     and sorted(os.listdir(alone)) == ["KorvantaTool"], f"{done.returncode} {err!r}")
status, out, err = run(data, "people")
done = subprocess.run([os.path.join(alone, "KorvantaTool"), "-C", data, "people"], capture_output=True,
                      env=dict(os.environ, LC_ALL="C.UTF-8"))
case("people needs no pages' module", (done.returncode, done.stdout.decode()) == (status, out) and status == 0,
     done.stderr.decode())

# A file of zero bytes (a sparse file, as a power cut may leave one) ending in a partial record: its records,
# in file order, are written as they are read, not all kept to be sorted, and the partial record is said.
if not SANITIZED:
    sparse = folder(b"")
    zeros = 2000000
    os.truncate(os.path.join(sparse, "datastr.kvt"), zeros * 456 + 10)
    with tempfile.TemporaryFile() as listed:
        done = subprocess.run([TOOL, "-C", sparse, "outstanding"], stdout=listed, stderr=subprocess.PIPE,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (160 << 20, 160 << 20)),
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
        listed.seek(0)
        lines = sum(1 for _ in listed)
    case("outstanding of 2,000,000 records of zero bytes and a partial one writes them in little memory",
         done.returncode == 2 and lines == zeros and "непълен запис" in done.stderr.decode(),
         f"{done.returncode} {lines} {done.stderr.decode()!r}")

# Paths as a shell user means them.
start = temporary_folder()
home = temporary_folder()
os.makedirs(os.path.join(home, "korvanta"))
open(os.path.join(home, "korvanta", "datastr.kvt"), "wb").write(TEN)
status, out, err = run_as(None, ["export", "--format", "csv", "-o", "out.csv"], cwd=start, env={"XDG_DATA_HOME": home})
case("without -C a relative -o is taken from the folder the command starts in", status == 0
     and os.listdir(start) == ["out.csv"] and sorted(os.listdir(os.path.join(home, "korvanta"))) == ["datastr.kvt"], err)
status, out, err = run_as(None, ["backup", "copies"], cwd=start, env={"XDG_DATA_HOME": home})
case("without -C a relative backup folder is taken from the folder the command starts in", status == 0
     and sorted(os.listdir(start)) == ["copies", "out.csv"], err)
status, out, err = run_as(os.path.relpath(data, start), ["export", "--format", "csv", "-o", "-"], cwd=start)
case("-o - is standard output, -C is taken from the start folder", status == 0 and out.startswith("record,")
     and not os.path.exists(os.path.join(data, "-")), err)
with_c = folder(TEN)
for arguments in (["-C", with_c, "export", "--format", "csv", "-o", "c.csv"], ["export", "-C", with_c, "--format", "csv", "-o", "c.csv"],
                  ["-C" + with_c, "export", "--format=csv", "-oc.csv"], [f"--directory={with_c}", "export", "--format", "csv", "--output=c.csv"],
                  ["-C", os.path.dirname(with_c), "-C", os.path.basename(with_c), "export", "--format", "csv", "-o", "c.csv"]):
    if os.path.exists(os.path.join(with_c, "c.csv")):
        os.remove(os.path.join(with_c, "c.csv"))
    status, out, err = run_as(None, arguments, cwd=start)
    case(f"{' '.join(arguments)} runs as if started in the folder", status == 0
         and open(os.path.join(with_c, "c.csv"), "rb").read().count(b"\r\n") == 11, err)

# -C names the folder of every data file a command reads or writes, whatever folder it is started in: one
# started in another folder of data reads and writes the files of -C alone.
decoy = folder(record("Друг", "Чужд", returned=RETURNED) + b"\0" * 100, "Чужд без черта\r\n".encode("cp1251"))
decoy_before = contents(decoy)
elsewhere = temporary_folder()
for command in (["outstanding"], ["people"], ["check"], ["export", "--format", "json"], ["reopen", "3"]):
    there = folder(LIBRARY, CATALOGUE)
    expected = run_as(there, command, cwd=elsewhere)
    there = folder(LIBRARY, CATALOGUE)
    case(f"-C {command[0]} started in another data folder reads the files of -C",
         run_as(there, command, cwd=decoy) == expected and contents(decoy) == decoy_before, expected)
there = folder(LIBRARY, CATALOGUE)
for command in (["reopen", "3", "--yes"], ["backup"]):
    status, out, err = run_as(there, command, cwd=decoy)
    case(f"-C {command[0]} started in another data folder writes into -C alone", status == 0
         and contents(decoy) == decoy_before and sorted(os.listdir(decoy)) == ["datastr.kvt", "items.txt"], err)
case("-C reopen started in another data folder reopens the loan of -C",
     open(os.path.join(there, "datastr.kvt"), "rb").read()[3 * 456 + 448:] == b"\0" * 8
     and os.listdir(os.path.join(there, "backups")) != [])

# Help and messages in Bulgarian, usage lines whole, record numbers checked.
english = ("Options:", "Displays", "Usage:", "Unknown option", "Missing value", "help-all", "Qt")
for arguments, expected_status, expected in (
        (["--help"], 0, "Употреба: korvanta-tool [-C ПАПКА] КОМАНДА"),
        (["export", "--help"], 0, "--format ФОРМАТ"),
        (["backup", "--help"], 0, "backup [ПАПКА]"),
        (["reopen", "--help"], 0, "reopen N [--yes]"),
        (["--version"], 0, "korvanta-tool (Korvanta) "),
        (["export", "--bogus"], 2, "непозната опция --bogus"),
        (["export", "--format"], 2, "опцията --format иска ФОРМАТ"),
        (["export", "-o"], 2, "опцията -o иска ФАЙЛ"),
        (["-C"], 2, "опцията -C иска ПАПКА"),
        (["people", "--help=x"], 2, "не приема стойност"),
        (["reopen", "-1"], 2, "от 0 нагоре, не \"-1\""),
        (["reopen", "99999999999999999999"], 2, "от 0 нагоре"),
        (["reopen", "12"], 2, "записите са от 0 до 3"),
        (["people", "extra"], 2, "излишен аргумент: extra"),
        (["frobnicate"], 2, "непозната команда frobnicate"),
        (["fro\x1b[2J\nb"], 2, "непозната команда fro\\x1b[2J\\x0ab"),
        ([], 2, "няма команда")):
    status, out, err = run(data, *arguments)
    case(f"korvanta-tool {' '.join(arguments)} answers in Bulgarian", status == expected_status
         and expected in out + err and not any(word in out + err for word in english), out + err)

# An argument that is no UTF-8 cannot name its file through Qt, which would read it as another: refused.
not_utf8 = temporary_folder()
done = subprocess.run([TOOL, "-C", data, "export", "--format", "csv", "-o", os.path.join(not_utf8, "o\udcff.csv")],
                      capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
case("export -o a path that is no UTF-8 is refused, nothing written", done.returncode == 2
     and os.listdir(not_utf8) == [] and "UTF-8" in done.stderr.decode(), done.stderr.decode())
# A path from the command line reaches the terminal on one line, its control characters escaped.
status, out, err = run(data, "backup", os.path.join(temporary_folder(), "a\nb\x1b"))
case("backup names a folder with control characters on one line", status == 0 and len(out.splitlines()) == 1
     and "a\\x0ab\\x1b" in out, repr(out))

# Folders whose names are no UTF-8, which Qt would name as others: the start folder, a relative -C from it and
# the data folder are still the ones meant.
odd_start = temporary_folder(suffix="\udcff")
os.makedirs(os.path.join(odd_start, "korvanta"))
open(os.path.join(odd_start, "korvanta", "datastr.kvt"), "wb").write(TEN)
status, out, err = run_as(None, ["export", "--format", "csv", "-o", "out.csv"], cwd=odd_start, env={"XDG_DATA_HOME": home})
case("a relative -o is taken from a start folder whose name is no UTF-8", status == 0
     and sorted(os.listdir(odd_start)) == ["korvanta", "out.csv"], err)
status, out, err = run_as(None, ["-C", "korvanta", "people"], cwd=odd_start)
case("a relative -C is taken from a start folder whose name is no UTF-8", status == 0 and len(out.splitlines()) == 10, err)
status, out, err = run_as(None, ["people"], cwd=start, env={"XDG_DATA_HOME": odd_start})
case("without -C the data folder is found under an XDG_DATA_HOME that is no UTF-8", status == 0
     and len(out.splitlines()) == 10, err)

# A path that ends in "/" names a folder, never a file of that name.
status, out, err = run(data, "export", "--format", "csv", "-o", "new.csv/")
case("export -o new.csv/ makes no file new.csv", status == 2 and not os.path.exists(os.path.join(data, "new.csv"))
     and "new.csv/" in err, err)

# An empty path (an unset variable) names nothing: never the folder it would be taken from.
for arguments in (["backup", ""], ["export", "--format", "csv", "-o", ""], ["export", "--format", "csv", "--output="]):
    before = sorted(os.listdir(data))
    status, out, err = run(data, *arguments)
    case(f"{' '.join(arguments)}'' is refused, nothing made", status == 2 and "празен път" in err
         and sorted(os.listdir(data)) == before and out == "", err)

tally.finish()

#!/usr/bin/env python3
"""korvanta-tool's due dates end to end: due, outstanding --overdue and --due-within, check and backup of
duedates.txt, a damaged file, and the loan file replaced under the due dates.

Usage: tool_due.py PATH_TO_korvanta-tool
"""
import datetime
import os

from tool_fixtures import EPOCH, TODAY, Tally, folder, record, run, temporary_folder

tally = Tally()
case = tally.case


def read(path, name="duedates.txt"):
    try:
        with open(os.path.join(path, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def shown(day):
    return day.strftime("%d.%m.%Y")


def days_ago(n):
    return TODAY - datetime.timedelta(days=n)


# Loans made 40, 20 and 10 days ago; the second returned.
LOANS = (record("Иван", "Матрицата", loan=(days_ago(40) - EPOCH).days + 0.5)
         + record("Мария", "Дюна", lent=0, loan=(days_ago(20) - EPOCH).days + 0.5,
                  returned=(days_ago(2) - EPOCH).days + 0.5)
         + record("Петър", "Хобит", kind="Книга", loan=(days_ago(10) - EPOCH).days + 0.25))

# Asking shows the loan and writes nothing; --yes writes the due date.
data = folder(LOANS)
status, out, err = run(data, "due", "0", days_ago(12).isoformat())
case("due without --yes shows the loan", status == 0 and out.startswith("#0 ") and "Иван: Матрицата [Диск], без свой срок"
     in out and "Добавете --yes" in out, out + err)
case("due without --yes writes nothing", read(data) is None and read(data, "duedates.lock") is None)
status, out, err = run(data, "due", "0", days_ago(12).isoformat(), "--yes")
case("due --yes", status == 0 and f"Запис 0: срок {shown(days_ago(12))}." in out, out + err)
lines = read(data).decode().splitlines()
case("the file holds the entry", lines[0] == "Korvanta due dates 1" and len(lines) == 2
     and lines[1].startswith("0 ") and lines[1].endswith(" " + days_ago(12).isoformat()), lines)
status, out, err = run(data, "due", "2", shown(TODAY + datetime.timedelta(days=3)), "--yes")
case("due takes DD.MM.YYYY too", status == 0, out + err)

# outstanding names due dates and the days overdue, and filters by them.
status, out, err = run(data, "outstanding")
rows = out.splitlines()
case("outstanding lists both open loans", status == 0 and len(rows) == 2, out + err)
case("an overdue loan says by how many days",
     rows[0].endswith(f"#0  срок {shown(days_ago(12))}, просрочен с 12 дни"), rows)
case("a loan not yet due shows its date", rows[1].endswith(f"#2  срок {shown(TODAY + datetime.timedelta(days=3))}"), rows)
status, out, err = run(data, "outstanding", "--overdue")
case("--overdue keeps the overdue loan", status == 0 and out.splitlines() == rows[:1], out + err)
for days, expected in (("2", rows[:1]), ("3", rows), ("0", rows[:1])):
    status, out, err = run(data, "outstanding", "--due-within", days)
    case(f"--due-within {days}", status == 0 and out.splitlines() == expected, out + err)
status, out, err = run(data, "outstanding", "--due-within", "x")
case("--due-within wants a number", status == 2 and "--due-within" in err, err)

# The default period: a loan without its own is due so many days after its loan day.
status, out, err = run(data, "due", "--default", "5")
case("--default without --yes", status == 0 and "Срок по подразбиране: няма." in out and read(data).count(b"\n") == 3,
     out + err)
status, out, err = run(data, "due", "--default", "5", "--yes")
case("--default --yes", status == 0 and read(data).decode().splitlines()[1] == "default 5", out + err)
status, out, err = run(data, "outstanding", "--overdue")
case("the default period applies to loans without their own", status == 0 and len(out.splitlines()) == 1, out + err)
status, out, err = run(data, "due", "2", "--clear", "--yes")
status, out, err = run(data, "outstanding", "--overdue")
case("a cleared loan takes the default: 10 days ago + 5 is past", status == 0 and len(out.splitlines()) == 2
     and out.splitlines()[1].endswith(f"#2  срок {shown(days_ago(5))}, просрочен с 5 дни"), out + err)
status, out, err = run(data, "due", "--off", "--yes")
case("--off", status == 0 and b"default" not in read(data), out + err)
for arguments, says in ((["due", "9", "2027-01-01", "--yes"], "няма запис 9"),
                        (["due", "0", "2027-02-30"], "не е дата"),
                        (["due", "0", "2027-01-01", "--clear"], "без дата"),
                        (["due", "--default", "36501", "--yes"], "най-много 36500"),
                        (["due", "--default", "3", "--off"], "противоречат")):
    before = read(data)
    status, out, err = run(data, *arguments)
    case(f"refused: {' '.join(arguments)}", status == 2 and says in err and read(data) == before, err)

status, out, err = run(data, "due", "0")
case("due N alone shows the loan and its due date", status == 0 and out.startswith("#0 ")
     and f"срок {shown(days_ago(12))}" in out and "Добавете" not in out, out + err)
status, out, err = run(data, "due", "0", "1.1.2020")
case("a due date before the loan day is pointed out", status == 0 and "Внимание: срокът 01.01.2020 е преди деня на заема"
     in out, out + err)

# backup copies the due dates; check is clean while they fit.
status, out, err = run(data, "check")
case("check with fitting due dates", status == 0 and out == "Няма забележки.\n", out + err)
target = temporary_folder()
status, out, err = run(data, "backup", target)
copies = [os.path.join(target, name) for name in os.listdir(target)]
case("backup copies the loans and the due dates", status == 0 and "(2 файла)" in out and len(copies) == 1
     and read(copies[0]) == read(data) and read(copies[0], "duedates.lock") is None, out + err)

# The loan file replaced by another: no due date moves to its loans, and check names each.
with open(os.path.join(data, "datastr.kvt"), "wb") as f:
    f.write(record("Иван", "Матрицата", loan=(days_ago(41) - EPOCH).days + 0.5) + LOANS[456:])
status, out, err = run(data, "outstanding", "--overdue")
case("a due date of a replaced record applies to nothing", status == 0 and out == "", out + err)
status, out, err = run(data, "check")
case("check names the entry that fits nothing",
     status == 1 and out == "duedates.txt, ред 2: срокът е за запис 0, който вече е друг заем: не се прилага\n", out + err)

# A damaged file: the loans show as before and the user hears why; nothing is written over it.
damaged = b"Korvanta due dates 1\n0 zz 2027-01-01\n"
with open(os.path.join(data, "duedates.txt"), "wb") as f:
    f.write(damaged)
status, out, err = run(data, "outstanding")
case("outstanding with a damaged file lists the loans", status == 0 and len(out.splitlines()) == 2 and "срок" not in out
     and "сроковете не се показват" in err and "ред 2" in err, out + err)
status, out, err = run(data, "outstanding", "--overdue")
case("--overdue with a damaged file is trouble", status == 2 and "ред 2" in err, out + err)
status, out, err = run(data, "due", "0", "2027-01-01", "--yes")
case("due refuses to write over a damaged file", status == 2 and read(data) == damaged, out + err)
status, out, err = run(data, "check")
case("check names the damaged file", status == 1 and out.startswith("duedates.txt: файлът не се чете"), out + err)
os.remove(os.path.join(data, "duedates.txt"))
os.mkfifo(os.path.join(data, "duedates.txt"))
status, out, err = run(data, "due", "0", "2027-01-01", "--yes")
case("a FIFO under the name is refused", status == 2 and "не е обикновен файл" in err, out + err)

status, out, err = run(data, "--help")
case("the help lists due", status == 0 and "\n  due " in out, out)
# Export and import: each loan's own due date goes with it as due_date, and the round trip is byte for byte.
source = folder(LOANS)
run(source, "due", "0", days_ago(12).isoformat(), "--yes")
run(source, "due", "2", "15.01.2030", "--yes")
run(source, "due", "--default", "3", "--yes")  # a setting, not a loan's: not exported
for form in ("csv", "json"):
    exported = os.path.join(temporary_folder(), "loans." + form)
    status, out, err = run(source, "export", "--format", form, "-o", exported)
    first = open(exported, "rb").read()
    if form == "csv":
        lines = first.decode().split("\r\n")
        case("the CSV names due_date last", lines[0].endswith(",returned,due_date"), lines[0])
        case("a loan's own due date", lines[1].endswith("," + days_ago(12).isoformat()), lines[1])
        case("none for a loan without its own", lines[2].endswith(",true,"), lines[2])
        exported_csv = exported
    else:
        case("the JSON has due_date", f'"due_date":"{days_ago(12).isoformat()}"' in first.decode(), first[:300])
    copy = folder(b"")
    status, out, err = run(copy, "import", "--format", form, "--yes", exported)
    case(f"{form}: the import takes them", status == 0, out + err)
    again = os.path.join(temporary_folder(), "again." + form)
    run(copy, "export", "--format", form, "-o", again)
    case(f"{form}: the round trip is byte for byte", open(again, "rb").read() == first)
    lines = read(copy).decode().splitlines()
    case(f"{form}: the due dates came with their loans", lines[0] == "Korvanta due dates 1" and len(lines) == 3
         and lines[1].startswith("0 ") and lines[1].endswith(days_ago(12).isoformat())
         and lines[2].startswith("2 ") and lines[2].endswith("2030-01-15"), lines)
    case(f"{form}: the fingerprints are the loans' own", read(copy).split(b"\n")[1:] == [
        line for line in read(source).split(b"\n") if not line.startswith(b"default")][1:])

# Into a folder that has loans already: the due dates go to the records the loans were appended as.
status, out, err = run(source, "import", "--format", "csv", "--yes", exported_csv)
lines = read(source).decode().splitlines()
case("appended loans take their due dates at their new numbers",
     status == 0 and any(line.startswith("3 ") and line.endswith(days_ago(12).isoformat()) for line in lines), lines)

# A spreadsheet's due_date, as DD.MM.YYYY too; a date no calendar has is a fault, and nothing is written.
sheet = os.path.join(temporary_folder(), "sheet.csv")
with open(sheet, "w", encoding="utf-8") as f:
    f.write("person,title,kind,direction,loan_date,due_date\r\nЗоя,Ема,Книга,lent,2026-12-01,20.12.2026\r\n")
target = folder(b"")
status, out, err = run(target, "import", "--format", "csv", "--yes", sheet)
status, out, err = run(target, "outstanding", "--overdue")
case("a spreadsheet's due date applies", status == 0 and "срок 20.12.2026" in out, out + err)
with open(sheet, "w", encoding="utf-8") as f:
    f.write("person,title,kind,direction,loan_date,due_date\r\nЗоя,Ема,Книга,lent,2026-12-01,2026-02-30\r\n")
before = open(os.path.join(target, "datastr.kvt"), "rb").read()
status, out, err = run(target, "import", "--format", "csv", "--yes", sheet)
case("a due date no calendar has is a fault", status == 1 and "due_date" in out
     and open(os.path.join(target, "datastr.kvt"), "rb").read() == before, out + err)

tally.finish()

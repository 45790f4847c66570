#!/usr/bin/env python3
"""korvanta-tool merge end to end: two copies grown apart from one base, merged both ways, and hostile copies.

Usage: tool_merge.py PATH_TO_korvanta-tool
"""
import os
import resource
import shutil
import signal
import struct
import subprocess

from tool_fixtures import DAY, TOOL, Tally, record, temporary_folder

tally = Tally()
case = tally.case


def run(path, *arguments, limit=None, timeout=30):
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    done = subprocess.run([TOOL, "-C", path, *arguments], capture_output=True, timeout=timeout,
                          preexec_fn=limited if limit is not None else None,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def read(path, name="datastr.kvt"):
    with open(os.path.join(path, name), "rb") as file:
        return file.read()


def records(data):
    return [data[at:at + 456] for at in range(0, len(data) - len(data) % 456, 456)]


def stamped(image, returned):
    return image[:448] + struct.pack("<d", returned)


def mark_returned(path, number, returned):
    """A return as the window writes it: the eight bytes of the date, nothing else."""
    with open(os.path.join(path, "datastr.kvt"), "r+b") as file:
        file.seek(number * 456 + 448)
        file.write(struct.pack("<d", returned))


def sheet(folder, rows):
    path = os.path.join(folder, "loans.csv")
    with open(path, "w", encoding="utf-8") as file:
        file.write("person,phone,title,kind,direction,loan_date\r\n" + "".join(row + "\r\n" for row in rows))
    return path


scratch = temporary_folder()
here = os.path.join(scratch, "here")
there = os.path.join(scratch, "there")
os.mkdir(here)

# One base, through the tool, copied whole; then each side records and returns loans of its own.
status, out, err = run(here, "import", "--format", "csv", "--yes", sheet(scratch, [
    "Иван,0881,Дюн,Книга,lent,2024-01-09 12:00", "Мария,0882,Соларис,Диск,borrowed,2024-01-10 12:00",
    "Петър,,20 лв,Пари,lent,2024-01-11 12:00", "Зоя,0884,Одисей,Книга,lent,2024-01-12 12:00"]))
case("the base is imported", status == 0, err)
shutil.copytree(here, there)
both = "Веси,,Хобит,Книга,lent,2024-04-20 12:00"
run(here, "import", "--format", "csv", "--yes", sheet(scratch, ["Ана,,Мечо Пух,Книга,lent,2024-04-19 12:00", both]))
run(there, "import", "--format", "csv", "--yes",
    sheet(scratch, ["Христо,0885,Матрицата,Диск,borrowed,2024-04-18 12:00", both, "Христо,0885,5 лв,Пари,lent,2024-04-21 12:00"]))
mark_returned(here, 0, 45320.5)   # here alone
mark_returned(there, 1, 45322.5)  # there alone
mark_returned(here, 3, 45321.5)   # on both, on different days
mark_returned(there, 3, 45323.5)
# Due dates there: one for a loan of the base, one for a loan only there; the fingerprint as the program makes it.
def fingerprint(image):
    hash = 14695981039346656037
    key = b""
    for offset, capacity in ((0, 80), (81, 80), (162, 255), (418, 20)):
        length = min(image[offset], capacity)
        key += bytes([length]) + image[offset + 1:offset + 1 + length]
    for byte in key + image[439:448]:
        hash = ((hash ^ byte) * 1099511628211) % (1 << 64)
    return f"{hash:016x}"


there_loans = records(read(there))
due_dates = (f"Korvanta due dates 1\n2 {fingerprint(there_loans[2])} 2027-01-15\n"
             f"6 {fingerprint(there_loans[6])} 2027-03-01\n")
with open(os.path.join(there, "duedates.txt"), "w") as file:
    file.write(due_dates)
here_before, there_before = read(here), read(there)
catalogue_there = read(there, "items.txt")

status, out, err = run(here, "merge", there)
case("the preview lists what would be added and stamped, person by person, and the differences",
     status == 1 and "Заеми за добавяне: 2 (дадени 1, взети 1); връщания за отбелязване: 1; разлики: 2" in out
     and "Христо:\n  добавя се: 18.04.2024 взето: Матрицата [Диск]\n" in out
     and "Мария:\n  връща се (#1): 10.01.2024 взето: Соларис [Диск], върнат там на 31.01.2024\n" in out
     and "#0 09.01.2024 дадено на Иван: Дюн [Книга]: върнат тук на 29.01.2024, отворен там" in out
     and "#3 12.01.2024 дадено на Зоя: Одисей [Книга]: върнат тук на 30.01.2024, там на 01.02.2024" in out
     and "--yes" in out, f"{status} {out} {err}")
case("the preview writes nothing", read(here) == here_before and read(there) == there_before)

status, out, err = run(here, "merge", there, "--yes")
base = records(there_before)
merged_here = (stamped(records(here_before)[0], 45320.5) + stamped(base[1], 45322.5) + records(here_before)[2]
               + records(here_before)[3] + b"".join(records(here_before)[4:]) + base[4] + base[6])
case("merged: the other copy's loans appended in its order, the return taken",
     status == 0 and "Слято: добавени заеми 2, отбелязани връщания 1" in out and read(here) == merged_here,
     f"{status} {out} {err}")
case("the other copy is only read", read(there) == there_before and read(there, "items.txt") == catalogue_there
     and read(there, "duedates.txt") == due_dates.encode())
case("the due dates taken for the loan of the base and the loan added",
     read(here, "duedates.txt").decode() == f"Korvanta due dates 1\n2 {fingerprint(there_loans[2])} 2027-01-15\n"
     f"7 {fingerprint(there_loans[6])} 2027-03-01\n" and ", взети срокове 2." in out, read(here, "duedates.txt"))
case("the catalogue gets the titles it lacks",
     read(here, "items.txt").decode("cp1251").count("Матрицата|Диск\r\n") == 1)

status, out, err = run(here, "merge", there, "--yes")
case("merging again adds nothing", status == 1 and read(here) == merged_here and "разлики: 2" in out,
     f"{status} {out} {err}")

status, out, err = run(there, "merge", here, "--yes")
case("and the other way", status == 0 and read(here) == merged_here, f"{status} {out} {err}")
differ = sorted(set(records(read(here))) ^ set(records(read(there))))
case("both hold the same loans and returns but for the loan returned on both on different days",
     len(records(read(here))) == len(records(read(there))) == 8
     and differ == sorted([stamped(base[3], 45321.5), stamped(base[3], 45323.5)]), str(len(differ)))

# A short write (RLIMIT_FSIZE): the loan file as it was, trouble.
short = os.path.join(scratch, "short")
shutil.copytree(os.path.join(scratch, "here"), short)
with open(os.path.join(short, "datastr.kvt"), "wb") as file:
    file.write(here_before)
for room in (len(here_before), len(here_before) + 500):
    status, out, err = run(short, "merge", there, "--yes", limit=room)
    case(f"a short write at {room} bytes cuts the file back", status == 2 and read(short) == here_before
         and "дискът е пълен" in err, f"{status} {err}")

# Hostile copies: refused at once, nothing written, trouble.
hostile = temporary_folder()
os.mkfifo(os.path.join(hostile, "fifo.kvt"))
os.symlink("/dev/zero", os.path.join(hostile, "zero.kvt"))
with open(os.path.join(hostile, "partial.kvt"), "wb") as file:
    file.write(record("Иван", "Дюн") + record("Мария", "Соларис")[:100])
links = os.path.join(hostile, "links")
os.mkdir(links)
for name in ("datastr.kvt", "items.txt"):
    os.symlink(os.path.join(here, name), os.path.join(links, name))
os.symlink(here, os.path.join(hostile, "same"))
for name, given in (("a FIFO", os.path.join(hostile, "fifo.kvt")), ("a device", os.path.join(hostile, "zero.kvt")),
                    ("a partial record", os.path.join(hostile, "partial.kvt")),
                    ("a folder of links to the data files", links), ("the data folder by a link", os.path.join(hostile, "same")),
                    ("the data folder", "."), ("the loan file", "datastr.kvt"), ("nothing there", "none"),
                    ("an empty path", "")):
    before = read(here)
    status, out, err = run(here, "merge", given, "--yes", timeout=10)
    case(f"{name} is refused", status == 2 and read(here) == before and err.startswith("korvanta-tool: "),
         f"{status} {out} {err}")

# A conflict copy beside the loan file: merged, the catalogue beside it being this copy's own.
conflict = temporary_folder()
with open(os.path.join(conflict, "datastr.kvt"), "wb") as file:
    file.write(record("Иван", "Дюн"))
with open(os.path.join(conflict, "datastr (conflict).kvt"), "wb") as file:
    file.write(record("Иван", "Дюн") + record("Мария", "Соларис", returned=DAY + 1))
status, out, err = run(conflict, "merge", "datastr (conflict).kvt", "--yes")
case("a conflict copy beside the loan file", status == 0 and read(conflict) == record("Иван", "Дюн")
     + record("Мария", "Соларис", returned=DAY + 1) and not os.path.exists(os.path.join(conflict, "items.txt")),
     f"{status} {out} {err}")

status, out, err = run(here, "merge", "--help")
case("merge --help in Bulgarian", status == 0 and "Слива друго копие" in out, err)

tally.finish()

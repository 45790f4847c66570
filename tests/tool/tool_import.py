#!/usr/bin/env python3
"""korvanta-tool import end to end: the check of every row, the preview, the write, the round trip.

Usage: tool_import.py PATH_TO_korvanta-tool PATH_TO_korvanta_generate
"""
import datetime
import fcntl
import os
import struct
import resource
import subprocess
import sys

from tool_fixtures import DAY, TOOL, Tally, contents, folder, record, run, temporary_folder

GENERATE = os.path.abspath(sys.argv[2])
tally = Tally()
case = tally.case


def write(path, data):
    open(path, "wb").write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def import_file(data, text, *options, fmt="csv"):
    source = write(os.path.join(temporary_folder(), "loans." + fmt), text)
    return run(data, "import", "--format", fmt, *options, source)


SHEET = "person,phone,title,kind,direction,loan_date,return_date\r\n"
GOOD = "Иван,0888,Матрицата,Диск,lent,2024-03-07,\r\n"
BEFORE = record("Стар", "Стара книга")
CATALOGUE = "Стара книга|Диск\r\n".encode("cp1251")

# Each bad row alone, after a good one: exit 1, the row, the column and the reason named, nothing written.
long_text = "я" * 81
for name, row, column, reason in (
        ("a letter Windows-1251 has no byte for", "Иваѝ,0888,Т,Диск,lent,2024-03-07,", "person", "U+045d"),
        ("a name longer than its field", f"{long_text},0888,Т,Диск,lent,2024-03-07,", "person", "81 знака"),
        ("a phone longer than its field", f"Иван,{'1' * 81},Т,Диск,lent,2024-03-07,", "phone", "81 знака"),
        ("a title longer than its field", f"Иван,0888,{'т' * 256},Диск,lent,2024-03-07,", "title", "256 знака"),
        ("a field longer than any", f"Иван,0888,{'т' * 5000},Диск,lent,2024-03-07,", "title", "над 4096 байта"),
        ("an empty name", ",0888,Т,Диск,lent,2024-03-07,", "person", "празно"),
        ("an empty title", "Иван,0888,,Диск,lent,2024-03-07,", "title", "празно"),
        ("a kind in another letter case", "Иван,0888,Т,книга,lent,2024-03-07,", "kind", "непознат вид „книга“"),
        ("an unknown kind", "Иван,0888,Т,Лодка,lent,2024-03-07,", "kind", "непознат вид"),
        ("an unknown direction", "Иван,0888,Т,Диск,назаем,2024-03-07,", "direction", "непозната посока"),
        ("a day the calendar has not", "Иван,0888,Т,Диск,lent,31.02.2024,", "loan_date", "не е дата"),
        ("a month the calendar has not", "Иван,0888,Т,Диск,lent,2024-13-01,", "loan_date", "не е дата"),
        ("a two-digit year", "Иван,0888,Т,Диск,lent,07.03.24,", "loan_date", "дата в тази форма не чета"),
        ("an hour no clock shows", "Иван,0888,Т,Диск,lent,2024-03-08 24:00,", "loan_date", "такъв час няма"),
        ("an hour AM or PM has not", "Иван,0888,Т,Диск,lent,1/1/2024 0:30 AM,", "loan_date", "такъв час няма"),
        ("a form not read, with the forms read", "Иван,0888,Т,Диск,lent,8 март 2024,", "loan_date",
         "„8 март 2024“: дата в тази форма не чета; чета ГГГГ-ММ-ДД, Д.ММ.ГГГГ"),
        ("no loan date", "Иван,0888,Т,Диск,lent,,", "loan_date", "липсва датата"),
        ("a return before the loan", "Иван,0888,Т,Диск,lent,2024-03-07,2024-03-06", "return_date", "преди"),
        ("too few fields", "Иван,0888,Т,Диск,lent", "", "5 полета, а колоните са 7"),
        ("an unclosed quote", 'Иван,0888,"Т,Диск,lent,2024-03-07,', "", "кавичките не са затворени"),
        ("a quote inside an unquoted field", 'Иван,0888,Т"Т,Диск,lent,2024-03-07,', "", "кавичка в поле без кавички"),
        ("text after a closing quote", 'Иван,0888,"Т"Т,Диск,lent,2024-03-07,', "", "след затварящата кавичка"),
        ("control characters, escaped", "Иван,0888,Т,Диск,\"\x1b[2J\nx\",2024-03-07,", "direction", "„\\x1b[2J"),
        ("a turn of the writing direction, escaped", "Иван,0888,Т,Диск,\u202eотсан,2024-03-07,", "direction",
         "„\\u202eотсан“"),
):
    data = folder(BEFORE, CATALOGUE)
    status, out, err = import_file(data, SHEET + GOOD + row + "\r\n", "--yes")
    where = "ред 3" + (f", колона {column}" if column else "")
    case(f"import refuses {name}, naming it, and writes nothing", status == 1 and where in out and reason in out
         and "ред 2" not in out and "нищо не е записано" in err
         and contents(data) == {"datastr.kvt": BEFORE, "items.txt": CATALOGUE}, out + err)
status, out, err = import_file(folder(), SHEET + "Иваѝ,0888,Т,Диск,lent,2024-03-07,\r\n".encode("utf-8").decode()
                               + "Иван,0888,Т,книга,x,2024-03-07,\r\n")
case("import lists every error of every row", status == 1 and len(out.splitlines()) == 3, out)
# A letter written as its base and a combining mark (й as и and U+0306, as some systems write text) is the
# code page's own letter once composed; a mark that composes into none is still refused.
data = folder()
status, out, err = import_file(data, SHEET + "Андреи\u0306,0888,Кафе\u0301,Диск,lent,2024-03-07,\r\n"
                               + "Андрей,0888,Т,Диск,lent,2024-03-07,\r\n")
case("import refuses a combining mark that makes no letter of the code page", status == 1
     and "ред 2, колона title: знакът „\u0301“ (U+0301)" in out and "колона person" not in out, out)
status, out, err = import_file(data, SHEET + "Андреи\u0306,0888,Т,Диск,lent,2024-03-07,\r\n", "--yes")
case("import composes a letter written as its base and a combining mark", status == 0
     and contents(data)["datastr.kvt"] == record("Андрей", "Т", loan=45358.0), out + err)
invalid = SHEET.encode() + b"Iv\xff,0888,T,\xd0\x94\xd0\xb8\xd1\x81\xd0\xba,lent,2024-03-07,\r\n"
status, out, err = import_file(folder(), invalid)
case("import refuses bytes that are no UTF-8", status == 1 and "ред 2, колона person: текстът не е в UTF-8" in out, out)

# A file of nothing but faults: the first 10,000 are listed, then how many more, in memory that does not grow
# with the file (each fault kept would take some 150 bytes, 300 MB here).
if b"__asan_init" not in open(os.path.join(os.path.dirname(TOOL), "KorvantaTool"), "rb").read():
    source = write(os.path.join(temporary_folder(), "faults.csv"), SHEET + "x\r\n" * 2000000)
    done = subprocess.run([TOOL, "-C", folder(), "import", "--format", "csv", source], capture_output=True,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (150 << 20, 150 << 20)))
    lines = done.stdout.decode().splitlines()
    case("import of two million faulty rows lists the first 10,000 and counts the rest in bounded memory",
         done.returncode == 1 and len(lines) == 10001 and lines[9999].startswith("ред 10001:")
         and lines[-1] == "… още грешки: 1990000" and ": 2000000; нищо не е записано" in done.stderr.decode(),
         f"{done.returncode} {done.stderr.decode()} {lines[-2:]}")

# The raw forms of an export's dates, and its `returned`.
EXPORT_HEADER = "record,direction,person,phone,title,kind,loan_date,loan_date_raw,return_date,return_date_raw,returned\r\n"
for name, row, column, reason in (
        ("a stored number that is none", "0,lent,И,,Т,Диск,,abc,,0,false", "loan_date_raw", "не е число"),
        ("a stored date no calendar shows", "0,lent,И,,Т,Диск,,nan,,0,false", "loan_date_raw", "календарът"),
        ("a stored date beyond 9999", "0,lent,И,,Т,Диск,,2958466,,0,false", "loan_date_raw", "календарът"),
        ("returned without a return date", "0,lent,И,,Т,Диск,,45000,,0,true", "returned", "липсва"),
        ("not returned with a return date", "0,lent,И,,Т,Диск,,45000,,45001,false", "returned", "има дата"),
        ("an export's unknown direction", "0,unknown,И,,Т,Диск,,45000,,0,false", "direction", "непозната посока"),
        ("a kind longer than its field", f"0,lent,И,,Т,{'в' * 21},,45000,,0,false", "kind", "21 знака")):
    data = folder()
    status, out, err = import_file(data, EXPORT_HEADER + row + "\r\n", "--yes")
    case(f"import refuses {name}", status == 1 and f"ред 2, колона {column}" in out and reason in out
         and contents(data) == {}, out + err)

# An export carries records as the file held them, written as they stand: no name nor title, a return dated
# before its loan, and `returned` as a spreadsheet saves it again.
data = folder()
status, out, err = import_file(data, EXPORT_HEADER + "0,lent,,,,,,45000,,44999.5,TRUE\r\n", "--yes")
case("import keeps an export's record without a name or a title and returned before its loan", status == 0
     and contents(data).get("datastr.kvt") == record("", "", kind="", phone="", loan=45000.0, returned=44999.5),
     out + err)

# A header that cannot be read: nothing is checked further, nothing written.
for name, text, expected in (
        ("an empty file", "", "файлът е празен"),
        ("a header without a required column", "person,title,kind,loan_date\r\n", "колона direction: липсва колоната"),
        ("a header naming a column twice", "person,title,kind,direction,loan_date,title\r\n", "колона title: колоната е два пъти"),
        ("a header with an unknown column", "person,title,kind,direction,loan_date,note\r\n", "колона note: непозната колона")):
    data = folder()
    status, out, err = import_file(data, text, "--yes")
    case(f"import refuses {name}", status == 1 and expected in out and contents(data) == {}, out + err)
for name, text, expected in (
        ("JSON that is no array", '{"person": "И"}', "масив от обекти"),
        ("JSON that does not parse", '[{"person": "И",]', "не е JSON"),
        ("a JSON field of no known name", '[{"person":"И","title":"Т","kind":"Диск","direction":"lent",'
                                          '"loan_date":"2024-03-07","note":"x"}]', "обект 1, колона note: непознато поле"),
        ("a JSON value that is an object", '[{"person":{"a":[1,"]"]},"title":"Т","kind":"Диск","direction":"lent",'
                                           '"loan_date":"2024-03-07"}]', "обект 1, колона person: масив или обект"),
        ("a JSON field twice", '[{"person":"И","person":"Й","title":"Т","kind":"Диск","direction":"lent",'
                               '"loan_date":"2024-03-07"}]', "обект 1, колона person: полето е два пъти"),
        ("a JSON element that is no object", '[5]', "обект 1: не е обект"),
        ("text after the JSON array", '[]x', "текст след края на масива"),
        ("an unclosed JSON string", '[{"person":"И', "низът не е затворен"),
        ("a character beyond the code page, escaped", '[{"person":"\\ud83d\\ude00","title":"Т","kind":"Диск",'
                                                      '"direction":"lent","loan_date":"2024-03-07"}]', "U+1f600"),
        ("a lone surrogate", '[{"person":"\\ud83d","title":"Т","kind":"Диск","direction":"lent",'
                             '"loan_date":"2024-03-07"}]', "U+fffd")):
    data = folder()
    status, out, err = import_file(data, text, "--yes", fmt="json")
    case(f"import refuses {name}", status == 1 and expected in out and contents(data) == {}, out + err)

# JSON of both forms in one file: a number for a stored date, null for an empty field, an object with
# `record` keeping its typed kind.
data = folder()
status, out, err = import_file(data, '[{"person":"Иван","phone":null,"title":"Т","kind":"Книга","direction":"взето",'
                                     '"loan_date":"07.03.2024 12:00"},\n {"record":9,"person":"Мария","title":"Л",'
                                     '"kind":"Лодка","direction":"lent","loan_date_raw":45359.25,"return_date_raw":"0",'
                                     '"returned":false}]', "--yes", fmt="json")
case("import of JSON reads both forms, numbers and null", status == 0 and contents(data).get("datastr.kvt") ==
     record("Иван", "Т", kind="Книга", lent=0, phone="") + record("Мария", "Л", kind="Лодка", loan=45359.25, phone=""),
     out + err)

# A Bulgarian spreadsheet: ";", a byte-order mark, dd.mm.yyyy, дадено/взето in any letter case, a quoted
# field with the separator and a line break, a blank line; the titles the catalogue lacks are added once,
# letter case ignored, after those it holds.
SPREADSHEET = ("\ufeffperson;phone;title;kind;direction;loan_date;return_date\r\n"
               "Иван;0888;\"Книга; с \"\"кавички\"\"\r\nи нов ред\";Книга;Дадено;07.03.2024;\r\n"
               "\r\n"
               "Мария;;СТАРА КНИГА;Диск;взето;7.3.2024 12:00;10.03.2024 06:00:00\r\n"
               "Мария;;Нова;Пари;ВЗЕТО;2024-03-08T00:00:00;\r\n"
               "Иван;0888;Нова;Пари;lent;08.03.2024;\r\n")
data = folder(BEFORE, CATALOGUE)
status, out, err = import_file(data, SPREADSHEET)
case("import without --yes shows what it would add and writes nothing", status == 0
     and "Заеми за добавяне: 4 (дадени 2, взети 2); хора: 2" in out and "Иван: дадени 2, взети 0" in out
     and "ред 2: 07.03.2024 дадено на Иван (0888): Книга; с \"кавички\"\\x0d\\x0aи нов ред [Книга]" in out
     and "ред 4: 07.03.2024 взето от Мария: СТАРА КНИГА [Диск], върнат 10.03.2024" in out
     and "--yes" in out and contents(data) == {"datastr.kvt": BEFORE, "items.txt": CATALOGUE}, out + err)
status, out, err = import_file(data, SPREADSHEET, "--yes")
expected = (BEFORE + record("Иван", 'Книга; с "кавички"\r\nи нов ред', kind="Книга", lent=1, loan=45358.0)
            + record("Мария", "СТАРА КНИГА", lent=0, loan=45358.5, returned=45361.25, phone="")
            + record("Мария", "Нова", kind="Пари", lent=0, loan=45359.0, phone="")
            + record("Иван", "Нова", kind="Пари", lent=1, loan=45359.0))
# A title with a line break cannot stand as one catalogue line: the loan keeps it, the catalogue does not.
case("import --yes of a ; spreadsheet appends its loans as the window would write them", status == 0
     and "Добавени заеми: 4; нови заглавия в каталога: 1" in out and contents(data) == {
         "datastr.kvt": expected, "items.txt": CATALOGUE + "Нова|Пари\r\n".encode("cp1251")}, out + err)

# The preview counts people as the people list groups them: names that differ only in letter case are one.
data = folder()
status, out, err = import_file(data, SHEET + "Иван,,Т,Диск,lent,2024-03-07,\r\nиВАН,,Т,Диск,borrowed,2024-03-07,\r\n")
case("import's preview counts names that differ only in letter case as one person", status == 0
     and "хора: 1\n" in out and "Иван: дадени 1, взети 1" in out, out + err)

# Rows ending as any editor ends them; quoted line breaks kept as they are whatever the rows end with.
for name, end in (("CR LF", "\r\n"), ("LF", "\n"), ("CR", "\r")):
    data = folder()
    text = end.join(["person,title,kind,direction,loan_date", 'Иван,"а\r\nб",Диск,lent,2024-03-07',
                     "Мария,в,Пари,borrowed,2024-03-08", ""])
    status, out, err = import_file(data, text, "--yes")
    case(f"import reads rows ending with {name}", status == 0 and contents(data).get("datastr.kvt") ==
         record("Иван", "а\r\nб", phone="", loan=45358.0) + record("Мария", "в", kind="Пари", lent=0, phone="", loan=45359.0),
         out + err)

# A write over the file size limit fails as a full disk would: the loan file is cut back, not left torn by
# the signal the system sends at that limit.
data = folder(BEFORE, CATALOGUE)
source = write(os.path.join(temporary_folder(), "many.csv"), SHEET + GOOD * 100)
done = subprocess.run([TOOL, "-C", data, "import", "--format", "csv", "--yes", source], capture_output=True,
                      preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096)))
case("import over the file size limit says the disk is full and leaves the files as they were",
     done.returncode == 2 and "дискът е пълен" in done.stderr.decode()
     and contents(data) == {"datastr.kvt": BEFORE, "items.txt": CATALOGUE}, f"{done.returncode} {done.stderr.decode()}")

# A catalogue another program keeps locked after the loans are written: said in words, on a line of its own
# words rather than with an escaped line break.
data = folder(BEFORE, CATALOGUE)
with open(os.path.join(data, "items.txt"), "rb") as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    status, out, err = import_file(data, SHEET + GOOD, "--yes")
case("import whose catalogue stays locked says that the loans are written, in plain words", status == 2
     and "(File locked by another program.) Заемите (1) са записани" in err and "\\x0a" not in err
     and len(contents(data)["datastr.kvt"]) == 2 * 456 and contents(data)["items.txt"] == CATALOGUE, err)

# Paths as a shell user means them: "-" is standard input, a relative path is taken from -C; the data files
# are never read as input, however named.
data = folder()
status, out, err = run(data, "import", "--format", "csv", "--yes", "-", stdin=(SHEET + GOOD).encode())
case("import - reads standard input", status == 0 and len(contents(data)["datastr.kvt"]) == 456, out + err)
write(os.path.join(data, "rel.csv"), SHEET + GOOD)
status, out, err = run(data, "import", "--format", "csv", "rel.csv")
case("import takes a relative path from -C", status == 0 and "Заеми за добавяне: 1 " in out, out + err)
# Without -C the data are Korvanta's own and a relative path is taken from where the command is started.
home, start = temporary_folder(), temporary_folder()
os.makedirs(os.path.join(home, "korvanta"))
write(os.path.join(start, "here.csv"), SHEET + GOOD)
done = subprocess.run([TOOL, "import", "--format", "csv", "--yes", "here.csv"], capture_output=True, cwd=start,
                      env=dict(os.environ, LC_ALL="C.UTF-8", XDG_DATA_HOME=home))
case("import takes a relative path from the start folder, the data from Korvanta's own folder",
     done.returncode == 0 and len(contents(os.path.join(home, "korvanta"))["datastr.kvt"]) == 456
     and sorted(os.listdir(start)) == ["here.csv"], done.stderr.decode())
before = contents(data)
for arguments, stdin in ((["datastr.kvt"], None), ([os.path.join(data, "items.txt")], None), (["-"], "datastr.kvt")):
    done = subprocess.run([TOOL, "-C", data, "import", "--format", "csv", "--yes", *arguments], capture_output=True,
                          stdin=open(os.path.join(data, stdin), "rb") if stdin else None)
    case(f"import refuses the data file {arguments or stdin} as input", done.returncode == 2
         and "файл с данни" in done.stderr.decode() and contents(data) == before, done.stderr.decode())
for arguments, expected in ((["import", "--format", "xml", "a.csv"], "--format иска csv или json"),
                            (["import", "--format", "csv"], "import иска файл"),
                            (["import", "--format", "csv", ""], "празен път"),
                            (["import", "--format", "csv", "missing.csv"], "не мога да прочета"),
                            (["import", "--format", "csv", "/"], "не мога да прочета /")):
    status, out, err = run(data, *arguments)
    case(f"{' '.join(arguments)} is trouble", status == 2 and expected in err and contents(data) == before, err)
status, out, err = run(data, "import", "--help")
case("import --help describes it in Bulgarian", status == 0 and "--format ФОРМАТ" in out and "--yes" in out, out)


def stored(year, month, day, hour=0, minute=0, second=0, msec=0):
    """The stored number of a moment, as the program works it out: days, then the milliseconds of the day."""
    days = (datetime.date(year, month, day) - datetime.date(1899, 12, 30)).days
    return days + (((hour * 60 + minute) * 60 + second) * 1000 + msec) / 86400000


# A date in each form a spreadsheet in a Bulgarian or an English locale writes, alone in its file.
for text, expected in (
        ("2023-12-01 9:05:07", stored(2023, 12, 1, 9, 5, 7)),         # LibreOffice, an ISO date with its time
        ("2023-12-01T09:05:07.250", stored(2023, 12, 1, 9, 5, 7, 250)),
        ("2024-3-8", stored(2024, 3, 8)),
        ("2024/03/08 18:30", stored(2024, 3, 8, 18, 30)),
        ("8.03.2024 г.", stored(2024, 3, 8)),                         # Bulgarian, as LibreOffice writes it
        ('"1.12.2023 г., 9:05 ч."', stored(2023, 12, 1, 9, 5)),
        ("08.3.2024", stored(2024, 3, 8)),
        ("01.12.2023 09:05", stored(2023, 12, 1, 9, 5)),
        ("13/03/2024", stored(2024, 3, 13)),                          # the day first: 13 is no month
        ("3/13/2024 9:05 PM", stored(2024, 3, 13, 21, 5)),             # the month first, English
        ("12/13/2023 12:00:01 AM", stored(2023, 12, 13, 0, 0, 1)),
        ("3/13/2024 12:30 p.m.", stored(2024, 3, 13, 12, 30)),
        ("3/3/2024", stored(2024, 3, 3))):                             # both ways the same day
    data = folder()
    status, out, err = import_file(data, "person,title,kind,direction,loan_date\r\n" + f"И,Т,Диск,lent,{text}\r\n",
                                   "--yes")
    case(f"import reads the date {text!r}", status == 0
         and contents(data).get("datastr.kvt") == record("И", "Т", phone="", loan=expected), out + err)

# A date that reads two ways (01/02/2024) is taken as the file's other dates settle it, before or after it; where
# none does it is refused with both readings named, and a file whose dates disagree is refused.
TWO_WAYS_HEADER = "person,title,kind,direction,loan_date,return_date\r\n"
for name, rows, expected in (
        ("the day first, settled by a later date", ["01/02/2024,", "25/12/2023,"],
         [stored(2024, 2, 1), stored(2023, 12, 25)]),
        ("the month first, settled by a later date", ["01/02/2024,", "12/25/2023,03/04/2024"],
         [stored(2024, 1, 2), stored(2023, 12, 25)]),
        ("the month first, settled by an earlier date", ["12/25/2023,", "01/02/2024,"],
         [stored(2023, 12, 25), stored(2024, 1, 2)])):
    data = folder()
    text = TWO_WAYS_HEADER + "".join(f"И,Т,Диск,lent,{row}\r\n" for row in rows)
    status, out, err = import_file(data, text, "--yes")
    written = contents(data).get("datastr.kvt", b"")
    case(f"import takes a date of two readings as {name}", status == 0 and len(written) == 456 * len(rows)
         and [struct.unpack("<d", written[n * 456 + 440:n * 456 + 448])[0] for n in range(len(rows))] == expected,
         out + err)
for name, rows, expected in (
        ("no other date settles it", ["01/02/2024,", "2024-05-01,"],
         "ред 2, колона loan_date: „01/02/2024“ се чете по два начина, 1 февруари 2024 (денят напред) или "
         "2 януари 2024 (месецът напред)"),
        ("the file's dates disagree", ["13/01/2024,", "01/13/2024,"],
         "ред 3, колона loan_date: „01/13/2024“ се чете само с месеца напред, а датата на ред 2, „13/01/2024“, "
         "само с деня напред"),
        ("the settled reading returns before the loan", ["02/01/2024,01/03/2024", "12/25/2023,"],
         "ред 2, колона return_date: датата на връщане е преди датата на заема")):
    data = folder()
    status, out, err = import_file(data, TWO_WAYS_HEADER + "".join(f"И,Т,Диск,lent,{row}\r\n" for row in rows), "--yes")
    case(f"import refuses a date of two readings where {name}", status == 1 and expected in out
         and contents(data) == {}, out + err)

# Sheets with real date cells saved as CSV by LibreOffice Calc in a Bulgarian, an American and a British
# locale (tests/data/calc, made by tools/calc_dates.py): each imports with the dates the sheet shows, the
# slashed ones of two readings settled by the file's other dates.
CALC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "calc")
SHOWN = [(stored(2024, 3, 8, 9, 5), stored(2024, 3, 13)), (stored(2023, 12, 25, 18, 30), 0.0),
         (stored(2024, 1, 2), stored(2024, 2, 1))]
WITH_SECONDS = [(stored(2024, 3, 8, 9, 5, 7), stored(2024, 3, 13)), (stored(2023, 12, 25, 18, 30, 7), 0.0),
                (stored(2024, 1, 2, 0, 0, 7), stored(2024, 2, 1))]
for name, expected in ([(f"{locale}-{separator}.csv", SHOWN) for locale in ("bg-BG", "en-US", "en-GB")
                        for separator in ("semicolon", "comma")]
                       + [(f"{locale}-own-formats.csv", WITH_SECONDS) for locale in ("bg-BG", "en-US", "en-GB")]
                       + [("bg-BG-typed.csv", [(stored(2024, 3, 8, 9, 5), stored(2024, 3, 13)),
                                               (stored(2023, 12, 1, 18, 30), 0.0)])]):
    data = folder()
    status, out, err = run(data, "import", "--yes", os.path.join(CALC, name))
    written = contents(data).get("datastr.kvt", b"")
    dates = [struct.unpack("<dd", written[n + 440:n + 456]) for n in range(0, len(written), 456)]
    case(f"import of {name}, saved by LibreOffice Calc, keeps the dates it shows", status == 0
         and dates == expected, out + err + repr(dates))

# The file says what it is by its first character, whatever its name; a --format given must agree.
JSON_LOANS = '[{"person":"И","title":"Т","kind":"Диск","direction":"lent","loan_date":"2024-03-07"}]'
for name, file_name, text in (("a JSON array named .csv", "loans.csv", "\ufeff\r\n " + JSON_LOANS),
                              ("a CSV table named .json", "loans.json", "person,title,kind,direction,loan_date\r\n"
                                                                        "И,Т,Диск,lent,2024-03-07\r\n")):
    data = folder()
    source = write(os.path.join(temporary_folder(), file_name), text)
    status, out, err = run(data, "import", "--yes", source)
    case(f"import without --format reads {name} as what it is", status == 0
         and contents(data).get("datastr.kvt") == record("И", "Т", phone="", loan=stored(2024, 3, 7)), out + err)
    status, out, err = run(data, "import", "--format", "csv" if file_name.endswith("csv") else "json", source)
    case(f"import refuses {name} with the other --format", status == 2 and "а --format казва" in err
         and len(contents(data)["datastr.kvt"]) == 456, err)

# The round trip: a file the program wrote, exported and imported into an empty folder, byte for byte. The
# hand-made set holds every edge: no dates, empty fields, texts filling their fields, every byte of the
# code page, dates at both ends of the calendar, a typed kind and one left empty.
every_byte = bytes(range(256))
edges = (record("Иван", "Матрицата", loan=0.0)
         + record("я" * 80, "т" * 255, kind="д" * 20, phone="1" * 80, lent=0, loan=44000.010000000002, returned=45000.5)
         + record(every_byte[1:81], every_byte[81:336 - 81], kind="", phone=every_byte[0:80], loan=-693593.5)
         + record(every_byte[160:240], every_byte[:255], kind=every_byte[236:256], phone=every_byte[240:256],
                  loan=2958465.999999, returned=2958465.9999999)
         + record("Лодкар", "1,5 лв", kind="Лодка", phone="", loan=-1.25, returned=-0.5))
generated = temporary_folder()
subprocess.run([GENERATE, "100000"], cwd=generated, check=True, capture_output=True)
for name, source in (("the hand-made edges", folder(edges)), ("100,000 generated loans", generated)):
    for fmt in ("csv", "json"):
        exported = os.path.join(temporary_folder(), "export." + fmt)
        status, _, err = run(source, "export", "--format", fmt, "-o", exported)
        empty = temporary_folder()
        status, out, err = run(empty, "import", "--format", fmt, "--yes", exported)
        case(f"export then import --yes of {name} as {fmt} gives the same loan file byte for byte", status == 0
             and contents(empty)["datastr.kvt"] == contents(source)["datastr.kvt"], out + err)
        status, findings, _ = run(empty, "check")
        case(f"the catalogue the import of {name} as {fmt} wrote is one title a line", status == 0, findings)

# A damaged file's dates that no calendar shows, NaN (either sign, any payload) and the infinities: the export
# writes them by their bits, so that the import puts back the same bytes.
def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


damaged = folder(record("Ана", "A", loan=from_bits(0x7ff8000000000000)) + record("Ана", "B", loan=from_bits(0xfff8000000000000))
                 + record("Ана", "C", loan=float("inf"), returned=float("-inf"))
                 + record("Ана", "D", loan=from_bits(0x7ff0000000000001), returned=DAY))
for fmt in ("csv", "json"):
    status, out, err = run(damaged, "export", "--format", fmt)
    empty = temporary_folder()
    source = write(os.path.join(temporary_folder(), "export." + fmt), out)
    status, imported, err = run(empty, "import", "--yes", source)
    case(f"export then import --yes of a damaged file's dates as {fmt} gives the same bytes", status == 0
         and "nan" not in out and "inf" not in out and "0x7ff8000000000000" in out
         and contents(empty).get("datastr.kvt") == contents(damaged)["datastr.kvt"], out + imported + err)
data = folder()
status, out, err = import_file(data, SHEET.replace("return_date", "loan_date_raw") + "И,,Т,Диск,lent,,0x7ff8000000000000\r\n")
case("a spreadsheet's row refuses the bits of a date no calendar shows", status == 1 and contents(data) == {}, out + err)

tally.finish()

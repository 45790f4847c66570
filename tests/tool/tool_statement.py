#!/usr/bin/env python3
"""korvanta-tool statement end to end: the message, and the PDF read back by poppler's own tools (pdftotext,
pdfinfo, pdffonts, pdftoppm), against what `people` says.

Usage: tool_statement.py PATH_TO_korvanta-tool
"""
import os
import re
import subprocess

from tool_fixtures import DAY, TOOL, Tally, folder, record, run, temporary_folder

tally = Tally()
case = tally.case


def pdf_text(path, page=None, layout=True):
    """The text as laid out on the page, or (`layout` false) column by column, each cell's lines together."""
    pages = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", *(["-layout"] if layout else []), *pages, path, "-"], capture_output=True,
                          check=True).stdout.decode()


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, check=True).stdout.decode()
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1)), info


def squeezed(text):
    return re.sub(r"\s+", "", text)


# A person with loans both ways, money among them, under names that differ in letter case, and another person.
RETURNED = DAY + 100
BOTH = (record("Иван Петров", "Мечо Пух, том 2", kind="Книга", lent=1, loan=DAY - 30)
        + record("иван петров", "20,50 лв", kind="Пари", lent=1, loan=DAY - 20)
        + record("ИВАН ПЕТРОВ", "Дюн", kind="Книга", lent=0, loan=DAY - 10)
        + record("Иван Петров", "1 200 лв", kind="Пари", lent=0, loan=DAY - 5)
        + record("Иван Петров", "пари за кино", kind="Пари", lent=1, loan=DAY - 4)
        + record("Иван Петров", "Стара книга", kind="Книга", lent=1, loan=DAY - 40, returned=RETURNED)
        + record("Мария", "Матрицата", lent=1, loan=DAY))
both = folder(BOTH)
status, people, _ = run(both, "people")
ivan = next(line for line in people.splitlines() if line.startswith("Иван Петров:"))
balance = re.search(r"пари (\S+)", ivan).group(1)
status, message, err = run(both, "statement", "иван ПЕТРОВ", "--message")
lines = message.splitlines()
case("the message greets the person as first met", status == 0 and lines[0] == "Здравей, Иван Петров!", message + err)
lent_part = message[message.index("При теб са още:"):message.index("При мен са още:")]
borrowed_part = message[message.index("При мен са още:"):]
case("the message lists what the person has, oldest first",
     [line.split(": ", 1)[1] for line in lent_part.splitlines()[1:] if line.startswith("- ")]
     == ["Мечо Пух, том 2 [Книга]", "20,50 лв [Пари]", "пари за кино [Пари]"], lent_part)
case("the message lists what the user has", [line.split(": ", 1)[1] for line in borrowed_part.splitlines()
                                              if line.startswith("- ")] == ["Дюн [Книга]", "1 200 лв [Пари]"],
     borrowed_part)
case("the message leaves returned loans and other people out", "Стара книга" not in message and "Матрицата" not in message)
case("the message's balance is people's", f"Пари: {balance} (аз ти дължа 1179,50), сума неизвестна: 1." in message
     and balance == "-1179,50", message + people)
case("the message gives each loan's day and days", "- 06.02.2024 (" in message and " дни): Мечо Пух" in message,
     message)

out_folder = temporary_folder()
pdf = os.path.join(out_folder, "иван.pdf")
status, out, err = run(both, "statement", "Иван Петров", "-o", pdf)
text = pdf_text(pdf) if status == 0 else ""
case("statement -o writes a PDF quietly", status == 0 and out == "" and err == "", err)
pages, info = pdf_pages(pdf)
case("the PDF is A4 on one page", pages == 1 and "(A4)" in info, info)
case("the PDF heads with the person and the date", "Иван Петров" in text.splitlines()[0]
     and "Невърнати заеми към" in text, text)
for title in ("Мечо Пух, том 2", "20,50 лв", "пари за кино", "Дюн", "1 200 лв"):
    case(f"the PDF and the message both hold {title}", title in text and title in message, text)
case("the PDF's balance is people's and the message's", f"Пари: {balance} (аз ти дължа 1179,50)" in text, text)
case("the PDF leaves returned loans and other people out", "Стара книга" not in text and "Матрицата" not in text)
fonts = subprocess.run(["pdffonts", pdf], capture_output=True, check=True).stdout.decode().splitlines()[2:]
case("every font of the PDF is embedded", fonts and all(line.split()[-5] == "yes" for line in fonts), "\n".join(fonts))

# 300 open loans: several pages, each table's header on every page it runs over, no title lost.
many = b"".join(record("Гошо", f"Заглавие {n:03d} с малко повече думи, за да е по-дълго", kind="Книга",
                       lent=1 if n < 200 else 0, loan=DAY + n) for n in range(300))
many_folder = folder(many)
many_pdf = os.path.join(out_folder, "300.pdf")
status, _, err = run(many_folder, "statement", "гошо", "-o", many_pdf)
pages, _ = pdf_pages(many_pdf)
case("300 loans take several pages", status == 0 and pages >= 5, f"{pages} {err}")
headed = [pdf_text(many_pdf, page) for page in range(1, pages + 1)]
case("every page has a table header", all(re.search(r"Ден\s+Дни\s+Какво\s+Вид", page) for page in headed),
     "\n".join(headed))
case("every page names the person", all(page.lstrip().startswith("Гошо") for page in headed), "\n".join(headed))
case("every page is numbered at its foot with the person's name",
     all(re.search(rf"Гошо — стр\. {number}\s*$", page) for number, page in enumerate(headed, 1)), "\n".join(headed))
case("a table that goes on says so", sum("продължение" in page for page in headed) == pages - 1, "\n".join(headed))
whole = squeezed(pdf_text(many_pdf))
case("every one of 300 titles is in the PDF", all(squeezed(f"Заглавие {n:03d} с малко повече думи") in whole
                                                  for n in range(300)))
status, message, _ = run(many_folder, "statement", "гошо", "--message")
case("the message holds every one of 300 loans, a line each",
     sum(line.startswith("- ") for line in message.splitlines()) == 300, message[-300:])

# The longest texts a record holds, and texts no program should obey: wrapped, never cut, never steering.
longest_name = "Щ" * 40 + " " + "Ж" * 39
longest_title = "Дълго" * 20 + " " + " ".join(["съвсем", "обикновени", "думи"] * 13)[:154]
assert len(longest_name) == 80 and len(longest_title) == 255, (len(longest_name), len(longest_title))
hostile_title = "<b>удебелено</b> <img src=\"x.png\"> \x1b[31mчервено\x1b[0m\nнов ред"
odd = folder(record(longest_name, longest_title, kind="Ъ" * 20, lent=1)
             + record(longest_name, hostile_title, kind="Друго", lent=0))
odd_pdf = os.path.join(out_folder, "odd.pdf")
status, _, err = run(odd, "statement", longest_name.lower(), "-o", odd_pdf)
text = pdf_text(odd_pdf) if status == 0 else ""
cells = squeezed(pdf_text(odd_pdf, layout=False)) if status == 0 else ""
# The kind's lines may come between the title's, column by column: the title is read without them.
case("the longest name and title are whole in the PDF", squeezed(longest_name) in cells
     and squeezed(longest_title) in cells.replace("Ъ", "") and cells.count("Ъ") == 20, cells + err)
width = float(re.search(r"Page size:\s+([\d.]+) x", pdf_pages(odd_pdf)[1]).group(1))
boxes = subprocess.run(["pdftotext", "-bbox", odd_pdf, "-"], capture_output=True, check=True).stdout.decode()
right_edges = [float(edge) for edge in re.findall(r'xMax="([\d.]+)"', boxes)]
case("no word runs off the page", right_edges and max(right_edges) <= width - 40, max(right_edges or [0]))
case("control characters are written as \\x escapes in the PDF", "\\x1b[31mчервено\\x1b[0m\\x0aнов ред" in text
     and "\x1b" not in text, text)
case("rich text is shown as its characters in the PDF", '<b>удебелено</b> <img src="x.png">' in text, text)
status, message, _ = run(odd, "statement", longest_name, "--message")
case("the message has no raw control character and every line whole", status == 0 and "\x1b" not in message
     and "\\x1b[31mчервено\\x1b[0m\\x0aнов ред [Друго]" in message and longest_title + " [" + "Ъ" * 20 + "]" in message,
     repr(message))
picture = os.path.join(out_folder, "odd")
subprocess.run(["pdftoppm", "-r", "40", "-gray", "-singlefile", odd_pdf, picture], check=True)
with open(picture + ".pgm", "rb") as f:
    pixels = f.read().split(b"\n", 3)[3]
case("the page pictured by pdftoppm has text on it", sum(1 for p in pixels if p < 128) > 500)

# Every person with something open, each from a page of their own.
status, _, err = run(both, "statement", "--all", "-o", os.path.join(out_folder, "all.pdf"))
pages, _ = pdf_pages(os.path.join(out_folder, "all.pdf"))
first_lines = [pdf_text(os.path.join(out_folder, "all.pdf"), page).strip().splitlines()[0] for page in range(1, pages + 1)]
case("statement --all gives each person with open loans a page", status == 0 and first_lines == ["Иван Петров", "Мария"],
     f"{first_lines} {err}")
nobody = folder(record("Стоян", "Върната", returned=RETURNED))
status, _, err = run(nobody, "statement", "--all", "-o", os.path.join(out_folder, "none.pdf"))
case("statement --all with nothing open says so on its page", status == 0
     and "Няма невърнати заеми." in pdf_text(os.path.join(out_folder, "none.pdf")), err)

# Due days where they are set: here 14 days after each loan day, for every loan.
with open(os.path.join(both, "duedates.txt"), "w") as f:
    f.write("Korvanta due dates 1\ndefault 14\n")
status, message, err = run(both, "statement", "Иван Петров", "--message")
case("the message gives each loan's due day", status == 0 and "- 06.02.2024 (" in message
     and ", срок 20.02.2024): Мечо Пух, том 2 [Книга]" in message, message + err)
status, _, err = run(both, "statement", "Иван Петров", "-o", pdf)
text = pdf_text(pdf) if status == 0 else ""
case("the PDF has a column of due days", re.search(r"Ден\s+Дни\s+Какво\s+Вид\s+Срок", text)
     and re.search(r"06\.02\.2024.*Мечо Пух, том 2.*20\.02\.2024", text), text + err)
with open(os.path.join(both, "duedates.txt"), "w") as f:
    f.write("not the due dates\n")
status, out, err = run(both, "statement", "Иван Петров", "--message")
case("a damaged due-dates file leaves the message without due days and says why",
     status == 0 and "- 06.02.2024 (" in out and "срок" not in out and "сроковете не се показват" in err
     and "duedates.txt" in err, out + err)
os.remove(os.path.join(both, "duedates.txt"))

# A loan dated after today has been out for no days: no negative count, and no number broken over lines.
future = folder(record("Бъдещ", "file ff fl", kind="Книга", lent=1, loan=2958000.5)
                + record("Бъдещ", "Днешна", kind="Книга", lent=1, loan=DAY))
status, message, err = run(future, "statement", "Бъдещ", "--message")
line = next((line for line in message.splitlines() if "file ff fl" in line), "")
case("a loan after today has no days in the message", status == 0 and line.startswith("- ")
     and ":" in line and "дни" not in line and "(-" not in line, message + err)
future_pdf = os.path.join(out_folder, "future.pdf")
status, _, err = run(future, "statement", "Бъдещ", "-o", future_pdf)
text = pdf_text(future_pdf) if status == 0 else ""
case("a loan after today has a dash for its days in the PDF", re.search(r"\d\d\.\d\d\.9998\s+—\s+file ff fl", text)
     and not re.search(r"-\d", text), text + err)
case("the PDF's text is the record's letters, no ligatures", "file ff fl" in text, repr(text))

# No memory left for the pages: said, exit 2, no file, never an abort.
if not b"__asan_init" in open(os.path.join(os.path.dirname(TOOL), "KorvantaTool"), "rb").read():
    import resource
    for limit in (90000, 110000):  # below some 80 MiB the threads' library (libgomp) gives up on its own
        tight_pdf = os.path.join(out_folder, f"tight-{limit}.pdf")
        done = subprocess.run([TOOL, "-C", both, "statement", "Иван Петров", "-o", tight_pdf], capture_output=True,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit * 1024, limit * 1024)))
        err = done.stderr.decode("utf-8", "replace")
        case(f"statement -o under {limit} KiB is done or says no memory, never aborts",
             done.returncode == 0 and os.path.getsize(tight_pdf) > 0
             or done.returncode == 2 and "памет" in err and not os.path.exists(tight_pdf), f"{done.returncode} {err}")

# Refusals: a person with no loans, arguments that disagree, the data files and a full device as the output.
before = sorted(os.listdir(out_folder))
status, out, err = run(both, "statement", "Никой", "-o", os.path.join(out_folder, "никой.pdf"))
case("a person with no loans is a finding, and nothing is written", status == 1 and "Никой" in err
     and sorted(os.listdir(out_folder)) == before, err)
status, out, err = run(both, "statement", "Стоян", "--message")
case("a person with no loans has no message", status == 1 and out == "", err)
for arguments in (["statement"], ["statement", "", "--message"], ["statement", "Иван"], ["statement", "Иван", "--message", "-o", "x.pdf"],
                  ["statement", "--all", "--message"], ["statement", "Иван", "--all", "-o", "x.pdf"]):
    status, out, err = run(both, *arguments)
    case(f"{' '.join(arguments)} is refused", status == 2 and out == "" and err.count("\n") == 1, err)
# The loan file held by another program's lock (an import writing): said and exit 2, as every reading says it.
import fcntl
with open(os.path.join(both, "datastr.kvt"), "rb") as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    for arguments in (["Иван Петров", "--message"], ["Иван Петров", "-o", os.path.join(out_folder, "locked.pdf")]):
        status, out, err = run(both, "statement", *arguments)
        case(f"statement {' '.join(arguments[1:])} under another's lock says so", status == 2 and out == ""
             and "заключен" in err and not os.path.exists(os.path.join(out_folder, "locked.pdf")), f"{status} {err}")
# A PDF onto a terminal would write bytes of any value there.
import pty
leader, follower = pty.openpty()
done = subprocess.run([TOOL, "-C", both, "statement", "Иван Петров", "-o", "-"], stdout=follower, stderr=subprocess.PIPE,
                      timeout=60)
os.close(follower)
os.close(leader)
case("statement -o - onto a terminal is refused", done.returncode == 2 and "терминал" in done.stderr.decode(),
     done.stderr.decode())
# A pipe no program reads is refused at once, never waited on.
lonely = os.path.join(out_folder, "lonely")
os.mkfifo(lonely)
done = subprocess.run([TOOL, "-C", both, "statement", "Иван Петров", "-o", lonely], capture_output=True, timeout=30)
case("statement -o PIPE that nobody reads is refused at once", done.returncode == 2 and b"lonely" in done.stderr,
     done.stderr.decode())
loans_before = open(os.path.join(both, "datastr.kvt"), "rb").read()
status, _, err = run(both, "statement", "Иван Петров", "-o", "datastr.kvt")
case("statement -o onto the loan file is refused", status == 2 and "файл с данни" in err
     and open(os.path.join(both, "datastr.kvt"), "rb").read() == loans_before, err)
status, _, err = run(both, "statement", "Иван Петров", "-o", "/dev/full")
case("statement -o /dev/full says so and exits 2, the device left a device", status == 2 and "/dev/full" in err
     and os.path.exists("/dev/full") and not os.path.isfile("/dev/full"), err)
fifo = os.path.join(out_folder, "pipe")
os.mkfifo(fifo)
reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # open before the tool's open, which does not wait
status, _, err = run(both, "statement", "Иван Петров", "-o", fifo)
piped = os.read(reader, 1 << 16)
os.close(reader)
case("statement -o PIPE writes into the pipe, which stays a pipe", status == 0 and piped.startswith(b"%PDF")
     and os.path.exists(fifo) and not os.path.isfile(fifo), err)
done = subprocess.run([TOOL, "-C", both, "statement", "Иван Петров", "-o", "-"], capture_output=True)
case("statement -o - writes the PDF to standard output", done.returncode == 0 and done.stdout.startswith(b"%PDF"))

tally.finish()

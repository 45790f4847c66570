#!/usr/bin/env python3
"""The documents stay true to the tree: every link of the README and of the documents resolves (a file, a
folder or a heading), every source path and every name of the code they give in backticks exists, every test
a `ctest -R` of theirs names exists, the README stays short, the architecture's line for each layer of the
store names each file of that folder, and every source file that calls the system outside the system layer
is named, with its reason, in the architecture's section on it (and every file named there still does).

Usage: documents_hold.py SOURCE_FOLDER BUILD_FOLDER"""
import pathlib
import re
import subprocess
import sys

source = pathlib.Path(sys.argv[1]).resolve()
build = pathlib.Path(sys.argv[2]).resolve()

DOCUMENTS = ["README.md", "docs/user-guide.md", "docs/architecture.md", "bench/README.md",
             "tests/reliability/README.md"]
README_MOST_LINES = 160
ARCHITECTURE = "docs/architecture.md"
SYSTEM_SECTION = "## System calls outside the system layer, and why"
SYSTEM_LAYER = "src/store/files/SystemFile.cpp"
# A call of the C library or the kernel made by name: `::open(` but not `QFile::open(`, and the memory
# settings, the signals and the processor's own instructions.
SYSTEM_CALL = re.compile(
    r"(?<![\w:])::(open|openat|stat|fstat|lstat|statx|access|read|write|pread|pwrite|close|dup|dup2|dup3|"
    r"fdopen|fileno|fcntl|ioctl|fsync|fdatasync|ftruncate|truncate|madvise|mmap|munmap|getrlimit|setrlimit|"
    r"sigaction|isatty|pipe|pipe2|mkdir|rename|renameat|unlink|unlinkat|flock|lseek|poll|kill|fork|execv|"
    r"execve|waitpid)\(|\bmallopt\(|\bstd::signal\(|\b_mm_\w+\(")
PATH_PREFIXES = ("src/", "tests/", "bench/", "tools/", "packaging/", "resources/", "docs/", ".ci/")

faults = []


def without_code_blocks(text):
    """The text with its fenced code blocks blanked, line numbers kept."""
    lines, fenced = [], False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            lines.append("")
        else:
            lines.append("" if fenced else line)
    return lines


def slug(heading):
    """The anchor a heading gets, as GitHub makes it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors_of(path):
    return {slug(line.lstrip("#")) for line in without_code_blocks(path.read_text(encoding="utf-8"))
            if line.startswith("#")}


def tests_known():
    listed = subprocess.run(["ctest", "--test-dir", str(build), "-N"], capture_output=True, text=True,
                            check=True).stdout
    return re.findall(r"^\s*Test\s+#\d+: (\S+)", listed, re.MULTILINE)


def words_of_the_code():
    """Every word of the tracked sources, build files and packaging: what a name in a document must be."""
    tracked = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "src", "tests", "bench", "tools",
                              "packaging", "resources", "CMakeLists.txt", "build.sh", ".ci"],
                             capture_output=True, text=True, check=True).stdout.split("\0")
    words = set()
    for name in tracked:
        path = source / name
        if name and "/corpus/" not in name and path.suffix != ".png" and path.is_file():
            words.update(re.findall(r"\w+", path.read_text(encoding="utf-8", errors="replace")))
    return words


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE = re.compile(r"`([^`]+)`")
CTEST_PATTERN = re.compile(r"ctest\b.*?\s-R\s+('([^']+)'|\"([^\"]+)\"|(\S+))")
known_tests = tests_known()
code_words = words_of_the_code()
# A name as code spells it: a function, a type, a member (`Boxes::ShowMessage`), a call (`recordAt()`).
NAME = re.compile(r"([A-Za-z_]\w*)(?:::([A-Za-z_]\w*))?(?:\(\))?")

for name in DOCUMENTS:
    document = source / name
    if not document.is_file():
        faults.append(f"{name}: missing")
        continue
    # Read whole, so that a link or a name in backticks that a line break cuts in two is read as one.
    text = "\n".join(without_code_blocks(document.read_text(encoding="utf-8")))

    def where(at):
        return f"{name}:{text.count(chr(10), 0, at) + 1}"

    prose = CODE.sub(lambda code: " " * len(code.group(0)), text)  # a link inside code is an example
    for link in LINK.finditer(prose):
        target = link.group(1)
        if re.match(r"[a-z]+:", target):  # a web address: not checked here
            continue
        path_part, _, anchor = target.partition("#")
        linked = (document.parent / path_part).resolve() if path_part else document
        if not linked.exists():
            faults.append(f"{where(link.start())}: the link {target} leads nowhere")
        elif anchor and linked.suffix == ".md" and anchor not in anchors_of(linked):
            faults.append(f"{where(link.start())}: the link {target} names no heading of "
                          f"{linked.relative_to(source)}")
    for span in CODE.finditer(text):
        code = " ".join(span.group(1).split())
        name_in_code = NAME.fullmatch(code)
        for word in name_in_code.groups() if name_in_code else ():
            if word and word not in code_words:
                faults.append(f"{where(span.start())}: `{code}` is named nowhere in the code")
        if code.startswith(PATH_PREFIXES) and not re.search(r"[*?<>{}$ ]|\.\.\.|…", code):
            if not (source / code.rstrip("/")).exists():
                faults.append(f"{where(span.start())}: `{code}` is no file of the tree")
        for match in CTEST_PATTERN.finditer(code):
            pattern = next(group for group in match.groups()[1:] if group)
            if pattern.isupper():  # a placeholder, as in `ctest -R NAME`
                continue
            for alternative in (part.strip() for part in pattern.split("|")):
                if not any(re.search(alternative, test) for test in known_tests):
                    faults.append(f"{where(span.start())}: `ctest -R` names {alternative}, which no test is")

readme_lines = len((source / "README.md").read_text(encoding="utf-8").split("\n")) - 1
if readme_lines > README_MOST_LINES:
    faults.append(f"README.md: {readme_lines} lines, beyond {README_MOST_LINES}; the rest belongs in docs/")

architecture = (source / ARCHITECTURE).read_text(encoding="utf-8")
# Each layer of the store has its line, which names every file of that folder and none of another.
store = source / "src" / "store"
layer_of = {file.stem: file.parent.name for file in store.glob("*/*") if file.suffix in (".h", ".cpp")}
for layer in sorted({layer for layer in layer_of.values()}):
    line = re.search(rf"^- `{layer}/` (.*?)(?=^- |^$)", architecture, re.MULTILINE | re.DOTALL)
    if not line:
        faults.append(f"{ARCHITECTURE}: the store's layer {layer}/ has no line")
        continue
    named_here = set(CODE.findall(line.group(1)))
    for stem in sorted(stem for stem, its in layer_of.items() if its == layer and stem not in named_here):
        faults.append(f"{ARCHITECTURE}: the line of {layer}/ does not name src/store/{layer}/{stem}")
    for stem in sorted(named_here & layer_of.keys()):
        if layer_of[stem] != layer:
            faults.append(f"{ARCHITECTURE}: the line of {layer}/ names {stem}, which is in {layer_of[stem]}/")

section = architecture.partition(SYSTEM_SECTION)[2].split("\n## ")[0]
if not section:
    faults.append(f"{ARCHITECTURE}: no section \"{SYSTEM_SECTION[3:]}\"")
named = {code for code in CODE.findall(section) if code.startswith("src/")}
callers = set()
for file in sorted((source / "src").rglob("*")):
    if file.suffix in (".cpp", ".h") and SYSTEM_CALL.search(file.read_text(encoding="utf-8")):
        callers.add(file.relative_to(source).as_posix())
callers.discard(SYSTEM_LAYER)
for caller in sorted(callers - named):
    faults.append(f"{caller} calls the system outside {SYSTEM_LAYER}; {ARCHITECTURE} says not why")
for stale in sorted(named - callers):
    faults.append(f"{ARCHITECTURE} names {stale} as calling the system, which it no longer does")

print("\n".join(faults) or "every link resolves, every name stands, every call of the system has its reason")
sys.exit(1 if faults else 0)

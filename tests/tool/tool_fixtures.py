"""What the tests of korvanta-tool share: the tool they run (the first argument), folders of fixture files
that are removed at the end, record images as the program writes them, and the tally of cases."""
import atexit
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TOOL = os.path.abspath(sys.argv[1])
DAY = 45358.5  # 7 March 2024, noon
EPOCH = datetime.date(1899, 12, 30)  # day 0 of the stored dates
TODAY = datetime.date.today()

_made = []


def _remove_made():
    for path in reversed(_made):
        try:
            shutil.rmtree(path)
        except OSError:
            # A test took away the owner's rights on a folder: given back, links left as they are.
            os.chmod(path, 0o700)
            for inside, folders, _ in os.walk(path):
                for name in folders:
                    if not os.path.islink(os.path.join(inside, name)):
                        os.chmod(os.path.join(inside, name), 0o700)
            shutil.rmtree(path, ignore_errors=True)


atexit.register(_remove_made)


def temporary_folder(**names):
    """A new folder of mode 0700 (tempfile.mkdtemp's, taking its `prefix` and `suffix`), removed with what it
    holds when the test ends; a test that needs others to reach it opens it itself."""
    path = tempfile.mkdtemp(**names)
    _made.append(path)
    return path


def folder(loans=None, items=None):
    """A temporary data folder holding the loan file and the catalogue given; none of either when None."""
    path = temporary_folder()
    for name, data in (("datastr.kvt", loans), ("items.txt", items)):
        if data is not None:
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
    return path


def contents(path):
    """The files of a folder by name, each as its bytes."""
    return {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))
            if os.path.isfile(os.path.join(path, name))}


def run(path, *arguments, stdin=None, cwd=None, binary=False):
    """The tool on the data folder `path`: its exit status, output (bytes when `binary`, else text) and errors."""
    done = subprocess.run([TOOL, "-C", path, *arguments], capture_output=True, input=stdin, cwd=cwd,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.returncode, done.stdout if binary else done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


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


class Tally:
    def __init__(self):
        self.failures = []
        self.passed = 0

    def case(self, name, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failures.append(name)
            print(f"FAIL {name} {detail}")

    def finish(self):
        print(f"{self.passed} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)

"""What the tests of korvanta-tool share: record images as the program writes them, and the tally of cases."""
import struct
import sys

DAY = 45358.5  # 7 March 2024, noon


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

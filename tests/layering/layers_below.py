#!/usr/bin/env python3
"""Each folder of the store is a layer, and a file includes only its own layer and the layers below it.

The scan engine (src/store/scan/engine/: the threads, the turns, the per-thread cells, the run keys) is
private to the scan layer: the queries read the loan file through store/scan/Scan.h alone, so nothing
outside src/store/scan includes a header of store/scan/engine/, but for the engine's own tests in
tests/store/.
"""
import pathlib
import re
import sys

# From the bottom up.
LAYERS = ["text", "files", "scan", "ledger", "exchange"]
ENGINE = "store/scan/engine/"

root = pathlib.Path(sys.argv[1])
store = root / "src" / "store"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
faults = []


def sources(folder):
    return (path for path in sorted(folder.rglob("*")) if path.suffix in (".h", ".cpp"))


for source in sources(store):
    layer = source.parent.relative_to(store).as_posix()
    if layer == "scan/engine":
        layer = "scan"
    if layer not in LAYERS:
        faults.append(f"{source}: in no layer")
        continue
    for name in include.findall(source.read_text(encoding="utf-8")):
        parts = name.split("/")
        if name.startswith(ENGINE) and len(parts) == 4:
            parts = parts[:2] + parts[3:]
        if parts[0] != "store" or len(parts) != 3 or parts[1] not in LAYERS:
            faults.append(f"{source}: includes {name}, which is not in a layer of the store")
        elif LAYERS.index(parts[1]) > LAYERS.index(layer):
            faults.append(f"{source}: includes {name}, from the layer above it")

engineTests = root / "tests" / "store"
for folder in ("src", "bench", "tests"):
    for source in sources(root / folder):
        if source.is_relative_to(store / "scan") or source.is_relative_to(engineTests):
            continue
        for name in include.findall(source.read_text(encoding="utf-8")):
            if name.startswith(ENGINE):
                faults.append(f"{source}: includes {name}, the scan engine's own; read through store/scan/Scan.h")

print("\n".join(faults) or "every include of the store runs down, and the scan engine is the scan layer's own")
sys.exit(1 if faults else 0)

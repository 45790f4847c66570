#!/usr/bin/env python3
"""Each folder of the store is a layer, and a file includes only its own layer and the layers below it."""
import pathlib
import re
import sys

# From the bottom up.
LAYERS = ["text", "files", "scan", "ledger", "exchange"]

store = pathlib.Path(sys.argv[1]) / "src" / "store"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
faults = []
for source in sorted(store.rglob("*")):
    if source.suffix not in (".h", ".cpp"):
        continue
    layer = source.parent.relative_to(store).as_posix()
    if layer not in LAYERS:
        faults.append(f"{source}: in no layer")
        continue
    for name in include.findall(source.read_text(encoding="utf-8")):
        parts = name.split("/")
        if parts[0] != "store" or len(parts) != 3 or parts[1] not in LAYERS:
            faults.append(f"{source}: includes {name}, which is not in a layer of the store")
        elif LAYERS.index(parts[1]) > LAYERS.index(layer):
            faults.append(f"{source}: includes {name}, from the layer above it")
print("\n".join(faults) or "every include of the store runs down")
sys.exit(1 if faults else 0)

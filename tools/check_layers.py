#!/usr/bin/env python3
"""Checks that no file under src/ includes a header of a layer above its own.

The layer order is the one of the root CMakeLists (ZENTRAVO_LAYERS); the build already refuses
headers of libraries a target does not link, and this names the offending line directly.
Exits 1 and lists the includes that run upwards.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
cmake = (root / "CMakeLists.txt").read_text()
layers = re.search(r"set\(ZENTRAVO_LAYERS ([a-z_ ]+)\)", cmake).group(1).split()
rank = {name: i for i, name in enumerate(layers)}

upward = []
for path in sorted((root / "src").rglob("*")):
    if path.suffix not in (".h", ".cpp") or not path.is_file():
        continue
    own = path.relative_to(root / "src").parts[0]
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
        if m and m.group(1) in rank and rank[m.group(1)] > rank[own]:
            upward.append(f"{path.relative_to(root)}:{number}: {own} includes {m.group(1)}")

for entry in upward:
    print(entry)
print(f"layers: {' < '.join(layers)}; {len(upward)} upward include(s)")
sys.exit(1 if upward else 0)

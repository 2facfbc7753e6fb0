#!/usr/bin/env python3
"""Regenerates format_table.txt from the design's format table.

Usage: extract_format_table.py <design text (markdown)> [output]

The design text holds one markdown table with the columns Code, Name,
Block (w x h), Bits per block and Type. Each of its rows becomes one line
"code name block_width block_height bits type" of the fixture, type being
one of color, depth, stencil, depth_stencil. The tests read only the
fixture; this script runs only when the table changes.
"""
import re
import sys
from pathlib import Path

HEADER = "| Code | Name | Block (w x h) | Bits per block | Type |"
ROW = re.compile(r"^\| (\d+) \| `(\w+)` \| (\d+)x(\d+) \| (\d+) \| ([\w-]+) \|$")
TYPES = {"colour": "color", "depth": "depth", "stencil": "stencil", "depth-stencil": "depth_stencil"}


def extract(text):
    lines = text.splitlines()
    start = lines.index(HEADER)
    rows = []
    for line in lines[start + 2:]:
        match = ROW.match(line)
        if not match:
            break
        code, name, width, height, bits, kind = match.groups()
        rows.append(f"{code} {name} {width} {height} {bits} {TYPES[kind]}")
    if [int(r.split()[0]) for r in rows] != list(range(len(rows))):
        raise SystemExit("format table codes are not 0, 1, 2, ... in order")
    return rows


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    rows = extract(Path(sys.argv[1]).read_text())
    output = Path(sys.argv[2]) if len(sys.argv) == 3 else Path(__file__).with_name("format_table.txt")
    output.write_text("# code name block_width block_height bits_per_block type\n" + "\n".join(rows) + "\n")
    print(f"{len(rows)} formats written to {output}")


if __name__ == "__main__":
    main()

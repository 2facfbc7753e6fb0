#!/usr/bin/env python3
"""Regenerates the pixel format fixtures from the design's format tables.

Usage: extract_format_table.py <design text (markdown)>

format_table.txt: the table with the columns Code, Name, Block (w x h),
Bits per block and Type; each row becomes one line "code name block_width
block_height bits type", type being one of color, depth, stencil,
depth_stencil.

format_lookup_table.txt: the texture descriptor table with the columns
Format code and Entries; each entry ("2222 sRGB `A8B8G8R8_SRGB`") becomes
one line "format red green blue alpha srgb name" (format in hex, srgb 0 or
1).

The tests read only the fixtures; this script runs only when the tables
change.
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


LOOKUP_HEADER = "| Format code | Entries |"
LOOKUP_ROW = re.compile(r"^\| (0x[0-9A-F]{2}) \| (.*) \|$")
LOOKUP_ENTRY = re.compile(r"^(\d)(\d)(\d)(\d)( sRGB)? `(\w+)`$")


def extract_lookup(text):
    lines = text.splitlines()
    start = lines.index(LOOKUP_HEADER)
    rows = []
    for line in lines[start + 2:]:
        match = LOOKUP_ROW.match(line)
        if not match:
            break
        code, entries = match.groups()
        for entry in entries.split(";"):
            parts = LOOKUP_ENTRY.match(entry.strip())
            if not parts:
                raise SystemExit(f"unreadable lookup entry: {entry!r}")
            red, green, blue, alpha, srgb, name = parts.groups()
            rows.append(f"{code} {red} {green} {blue} {alpha} {1 if srgb else 0} {name}")
    return rows


def write(path, header, rows):
    path.write_text(header + "\n" + "\n".join(rows) + "\n")
    print(f"{len(rows)} rows written to {path}")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    text = Path(sys.argv[1]).read_text()
    here = Path(__file__).parent
    write(here / "format_table.txt", "# code name block_width block_height bits_per_block type", extract(text))
    write(here / "format_lookup_table.txt", "# format red green blue alpha srgb name", extract_lookup(text))


if __name__ == "__main__":
    main()

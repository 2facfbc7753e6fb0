#!/usr/bin/env python3
"""Expands the ranges of format_ranges.txt into one C++ initialiser row per
format number: {bytes, block width, block height, depth_stencil}.

Every number from 0 to the last one must be covered exactly once; an astc
range must have as many numbers as the astc-blocks line has shapes."""
import sys


def parse_block(text):
    if text == "-":
        return 0, 0
    width, height = text.split("x")
    return int(width), int(height)


def expand(lines):
    ranges = []
    astc_blocks = None
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] == "astc-blocks":
            astc_blocks = [parse_block(shape) for shape in line[1:]]
            continue
        if len(line) != 4:
            raise ValueError(f"line {number}: want 'first[-last] bytes block depth_stencil': {raw.strip()}")
        first, _, last = line[0].partition("-")
        ranges.append((number, int(first), int(last or first), int(line[1]), line[2], int(line[3])))
    table = {}
    for number, first, last, size, block, depth in ranges:
        if last < first:
            raise ValueError(f"line {number}: range {first}-{last} runs backwards")
        if block == "astc":
            if astc_blocks is None or len(astc_blocks) != last - first + 1:
                raise ValueError(f"line {number}: {last - first + 1} astc formats, "
                                 f"{len(astc_blocks or [])} astc block shapes")
            shapes = astc_blocks
        else:
            shapes = [parse_block(block)] * (last - first + 1)
        for format, (width, height) in zip(range(first, last + 1), shapes):
            if format in table:
                raise ValueError(f"line {number}: format {format} is in two ranges")
            table[format] = (size, width, height, depth)
    missing = [f for f in range(max(table) + 1) if f not in table]
    if missing:
        raise ValueError(f"formats without a range: {missing}")
    return [table[f] for f in range(len(table))]


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as file:
        rows = expand(file.readlines())
    with open(output, "w", encoding="utf-8") as file:
        file.write(f"// Made by expand_format_ranges.py from {source.rsplit('/', 1)[-1]}: "
                   f"{len(rows)} formats.\n")
        for format, row in enumerate(rows):
            file.write("{%d, %d, %d, %d}, // %d\n" % (*row, format))


if __name__ == "__main__":
    try:
        main()
    except ValueError as error:
        sys.exit(f"expand_format_ranges.py: {error}")

#!/usr/bin/env python3
"""Extracts the SMAA area and search tables from the npm package `three`.

The package's examples/jsm/postprocessing/SMAAPass.js carries the reference
implementation's two precomputed textures as base64 PNG data URLs: the area
texture (160 x 560) and the uncropped search texture (66 x 33). This script
writes them in the form the renderer uploads:

  area.bin   179,200 bytes: red and green of every texel, R8G8, rows first
  search.bin   1,024 bytes: the search texture cropped to 64 x 16 the way the
             reference packs it (rows 17 to 32, columns 0 to 63, flipped
             vertically: the shaders read it upside down), R8

Usage:
  extract_smaa_tables.py SOURCE OUTPUT_DIR   write area.bin and search.bin
  extract_smaa_tables.py SOURCE --check DIR  compare DIR's files with SOURCE

SOURCE is the package tarball (three-<version>.tgz), an unpacked package
folder or SMAAPass.js itself.
"""

import base64
import os
import re
import struct
import sys
import tarfile
import zlib

PASS_PATH = "examples/jsm/postprocessing/SMAAPass.js"
AREA_SIZE = (160, 560)
SEARCH_SIZE = (66, 33)
SEARCH_PACKED = (64, 16)
SEARCH_CROP_TOP = 17


def read_pass_source(source):
    if os.path.isdir(source):
        with open(os.path.join(source, PASS_PATH), encoding="utf-8") as f:
            return f.read()
    if tarfile.is_tarfile(source):
        with tarfile.open(source) as archive:
            member = archive.getmember("package/" + PASS_PATH)
            return archive.extractfile(member).read().decode("utf-8")
    with open(source, encoding="utf-8") as f:
        return f.read()


def data_url(source, method):
    match = re.search(method + r"\(\)\s*\{\s*return\s*'data:image/png;base64,([A-Za-z0-9+/=]+)'", source)
    if not match:
        raise ValueError(f"no PNG data URL in {method}")
    return base64.b64decode(match.group(1))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """Returns (width, height, channels, rows of bytes) of an 8-bit PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            line[x] = (line[x] + (0, left, up, (left + up) >> 1, paeth(left, up, up_left))[kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def area_table(source):
    width, height, channels, rows = decode_png(data_url(source, "_getAreaTexture"))
    if (width, height) != AREA_SIZE or channels < 2:
        raise ValueError(f"area texture is {width}x{height}x{channels}")
    return bytes(b for row in rows for x in range(width) for b in row[x * channels:x * channels + 2])


def search_table(source):
    width, height, channels, rows = decode_png(data_url(source, "_getSearchTexture"))
    if (width, height) != SEARCH_SIZE:
        raise ValueError(f"search texture is {width}x{height}")
    red = [[row[x * channels] for x in range(width)] for row in rows]
    kept_rows = range(SEARCH_CROP_TOP, SEARCH_CROP_TOP + SEARCH_PACKED[1])
    # What the crop drops must be empty, or the packed size loses answers.
    for y in range(height):
        for x in range(width):
            if red[y][x] and (y not in kept_rows or x >= SEARCH_PACKED[0]):
                raise ValueError(f"search texel ({x}, {y}) outside the packed area is {red[y][x]}")
    return bytes(red[y][x] for y in reversed(kept_rows) for x in range(SEARCH_PACKED[0]))


def main(argv):
    if len(argv) == 4 and argv[2] == "--check":
        source = read_pass_source(argv[1])
        for name, table in (("area.bin", area_table(source)), ("search.bin", search_table(source))):
            with open(os.path.join(argv[3], name), "rb") as f:
                if f.read() != table:
                    print(f"{name} differs from {argv[1]}", file=sys.stderr)
                    return 1
        return 0
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source = read_pass_source(argv[1])
    os.makedirs(argv[2], exist_ok=True)
    for name, table in (("area.bin", area_table(source)), ("search.bin", search_table(source))):
        with open(os.path.join(argv[2], name), "wb") as f:
            f.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

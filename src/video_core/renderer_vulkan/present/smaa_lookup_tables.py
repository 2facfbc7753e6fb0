#!/usr/bin/env python3
"""Writes the two lookup tables of the morphological anti-aliasing passes
as a C++ source file (the one argument names it).

Search table (64 x 16, one byte a texel): a line search fetches four edges
with one bilinear read placed a quarter pixel left of and an eighth of a
pixel above a pixel's centre, so the four edges come back as one value of
k/32, k a sum of a subset of the weights 1, 3, 7 and 21. The table answers,
for the (crossing edges, line edges) pair that ended a search, how many of
the last two pixels still carry the line (0, 1 or 2, stored as 127 times
that). Its logical size is 66 x 33 (left-search half, right-search half;
flipped vertically); only the 64 x 16 texels that a search can reach are
kept, the rest being zero.

Area table (160 x 560, two bytes a texel): seven subtextures of 160 x 80,
one per subsample offset. The left 80 x 80 holds orthogonal lines: tile
(e1, e2), 16 x 16 texels, for the crossing patterns at the line's two ends
(0 none, 1 up, 3 down, 4 both; from round(4 x the crossing fetch)), texel
(i, j) for distances i*i to the left end and j*j to the right end. The
right 80 x 80 holds diagonal lines in tiles of 20 x 20 by distance. Each
texel gives the pixel's share of the reconstructed silhouette: (area that
this pixel takes from across the edge, area that the pixel across takes
from it).
"""

import sys

SEARCH_WIDTH, SEARCH_HEIGHT = 64, 16
AREA_WIDTH, AREA_HEIGHT = 160, 560
ORTHO_SIZE = 16
DIAG_SIZE = 20
SUBTEXTURE_HEIGHT = 80
ORTHO_OFFSETS = [0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375]

# ---- search table ------------------------------------------------------------

# Bilinear weights (in 32nds) of the four edges read by one search fetch:
# [0] the pixel up-left, [1] up, [2] left, [3] the pixel itself.
FETCH_WEIGHTS = (1, 3, 7, 21)


def edge_sets():
    """Which edges are set, by fetch value k (the value is k/32)."""
    sets = {}
    for bits in range(16):
        edges = [(bits >> i) & 1 for i in range(4)]
        k = sum(w for w, e in zip(FETCH_WEIGHTS, edges) if e)
        sets[k] = edges
    return sets


def delta_left(crossing, line):
    d = 0
    if line[3] == 1:
        d += 1
    if d == 1 and line[2] == 1 and crossing[1] != 1 and crossing[3] != 1:
        d += 1
    return d


def delta_right(crossing, line):
    d = 0
    if line[3] == 1 and crossing[1] != 1 and crossing[3] != 1:
        d += 1
    if d == 1 and line[2] == 1 and crossing[0] != 1 and crossing[2] != 1:
        d += 1
    return d


def search_table():
    sets = edge_sets()
    table = bytearray(SEARCH_WIDTH * SEARCH_HEIGHT)
    for row in range(SEARCH_HEIGHT):
        k_line = 32 - row
        for column in range(SEARCH_WIDTH):
            left_half = column < 33
            k_crossing = column if left_half else column - 33
            if k_line not in sets or k_crossing not in sets:
                continue
            crossing, line = sets[k_crossing], sets[k_line]
            delta = delta_left(crossing, line) if left_half else delta_right(crossing, line)
            table[row * SEARCH_WIDTH + column] = 127 * delta
    return table

# ---- area table --------------------------------------------------------------


def pixel_area(p1, p2, x):
    """(area below y = 0, area above it) between the segment p1-p2 and the
    line y = 0 over the pixel column [x, x + 1]."""
    x1, x2 = max(float(x), p1[0]), min(x + 1.0, p2[0])
    if x2 <= x1:
        return 0.0, 0.0

    def height(t):
        return p1[1] + (p2[1] - p1[1]) * (t - p1[0]) / (p2[0] - p1[0])

    y1, y2 = height(x1), height(x2)
    if y1 * y2 >= 0.0:
        a = (y1 + y2) / 2.0 * (x2 - x1)
        return (-a, 0.0) if a < 0.0 else (0.0, a)
    crossing = x1 + (x2 - x1) * y1 / (y1 - y2)
    parts = (y1 * (crossing - x1) / 2.0, y2 * (x2 - crossing) / 2.0)
    below = -sum(a for a in parts if a < 0.0)
    above = sum(a for a in parts if a > 0.0)
    return below, above


def ortho_area(e1, e2, left, right, offset):
    """A line of left + right + 1 pixels with the pixel at `left`. An end
    whose crossing edge goes one way only bends the silhouette half a pixel
    towards it (an L, U or Z shape); other ends leave the line flat."""
    d = left + right + 1.0

    def end_height(e):
        return (0.5 if e == 1 else -0.5) + offset

    bends1, bends2 = e1 in (1, 3), e2 in (1, 3)
    if not bends1 and not bends2:
        return 0.0, 0.0
    if bends1 and not bends2:
        if left > right:
            return 0.0, 0.0
        return pixel_area((0.0, end_height(e1)), (d / 2.0, 0.0), left)
    if bends2 and not bends1:
        if left < right:
            return 0.0, 0.0
        return pixel_area((d / 2.0, 0.0), (d, end_height(e2)), left)
    if e1 == e2:
        a1 = pixel_area((0.0, end_height(e1)), (d / 2.0, 0.0), left)
        a2 = pixel_area((d / 2.0, 0.0), (d, end_height(e2)), left)
        return a1[0] + a2[0], a1[1] + a2[1]
    return pixel_area((0.0, end_height(e1)), (d, end_height(e2)), left)


# A diagonal run is rebuilt as the 45-degree line through the midpoints of
# its staircase edges: it cuts an eighth of a pixel off every pixel of the
# run and off each neighbour across it, whatever the run's length.
DIAG_AREA = (0.125, 0.125)


def to_byte(value):
    return max(0, min(255, int(round(value * 255.0))))


def area_table():
    table = bytearray(AREA_WIDTH * AREA_HEIGHT * 2)

    def put(x, y, area):
        at = (y * AREA_WIDTH + x) * 2
        table[at] = to_byte(area[0])
        table[at + 1] = to_byte(area[1])

    for sub, offset in enumerate(ORTHO_OFFSETS):
        top = sub * SUBTEXTURE_HEIGHT
        for e1 in (0, 1, 3, 4):
            for e2 in (0, 1, 3, 4):
                for i in range(ORTHO_SIZE):
                    for j in range(ORTHO_SIZE):
                        area = ortho_area(e1, e2, i * i, j * j, offset)
                        put(e1 * ORTHO_SIZE + i, top + e2 * ORTHO_SIZE + j, area)
        for y in range(4 * DIAG_SIZE):
            for x in range(4 * DIAG_SIZE):
                put(80 + x, top + y, DIAG_AREA)
    return table


def as_cpp(name, data):
    lines = []
    for start in range(0, len(data), 24):
        lines.append("    " + ",".join(str(b) for b in data[start:start + 24]) + ",")
    return ("const std::array<u8, %d> %s{{\n%s\n}};\n" % (len(data), name, "\n".join(lines)))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: smaa_lookup_tables.py OUTPUT.cpp")
    search, area = search_table(), area_table()
    assert len(search) == 1024 and len(area) == 179200
    text = ("// Written by smaa_lookup_tables.py; do not edit.\n"
            "#include \"video_core/renderer_vulkan/present/smaa_tables.h\"\n\n"
            "namespace Vulkan {\n\n" + as_cpp("areaTexBytes", area) + "\n" +
            as_cpp("searchTexBytes", search) + "\n} // namespace Vulkan\n")
    with open(sys.argv[1], "w") as out:
        out.write(text)


if __name__ == "__main__":
    main()

"""Checks of smaa_lookup_tables.py against geometry and against a walk over
explicit edges, not against its own formulas."""

import importlib.util
import itertools
import os
import unittest

spec = importlib.util.spec_from_file_location("smaa_lookup_tables", os.environ["SMAA_TABLES_SCRIPT"])
tables = importlib.util.module_from_spec(spec)
spec.loader.exec_module(tables)


def line_areas(e1, e2, length, offset=0.0):
    """(below, above) areas of each pixel of a line of `length` pixels."""
    return [tables.ortho_area(e1, e2, left, length - 1 - left, offset) for left in range(length)]


class OrthogonalAreas(unittest.TestCase):
    def test_whole_lines_add_up_to_the_triangles_and_trapezoids(self):
        # Half a pixel of height at a bending end, over half the line (L),
        # both halves (U) or the whole line with a crossing in the middle (Z).
        for length in (1, 2, 3, 8, 33):
            half_triangle = 0.5 * (length / 2.0) * 0.5
            cases = [
                (3, 0, (half_triangle, 0.0)),         # L down at the left
                (1, 0, (0.0, half_triangle)),         # L up at the left
                (0, 3, (half_triangle, 0.0)),         # L down at the right
                (3, 3, (2 * half_triangle, 0.0)),     # U down
                (1, 1, (0.0, 2 * half_triangle)),     # U up
                (1, 3, (half_triangle, half_triangle)),  # Z
                (3, 1, (half_triangle, half_triangle)),
                (0, 0, (0.0, 0.0)),                   # no bend
                (4, 0, (0.0, 0.0)),                   # crossings both ways: no bend
                (4, 4, (0.0, 0.0)),
            ]
            for e1, e2, (below, above) in cases:
                areas = line_areas(e1, e2, length)
                with self.subTest(length=length, e1=e1, e2=e2):
                    self.assertAlmostEqual(sum(a[0] for a in areas), below, places=9)
                    self.assertAlmostEqual(sum(a[1] for a in areas), above, places=9)

    def test_the_blend_fades_away_from_the_bend(self):
        areas = [a[0] for a in line_areas(3, 0, 16)]
        self.assertTrue(all(x >= y for x, y in zip(areas, areas[1:])), areas)
        self.assertEqual(areas[-1], 0.0)

    def test_table_layout(self):
        area = tables.area_table()
        self.assertEqual(len(area), 179200)

        def texel(x, y):
            at = (y * 160 + x) * 2
            return area[at], area[at + 1]

        # Tile (e1 = 3, e2 = 0), distances 0 and 0: one pixel, an L of
        # half a pixel: an eighth of its area below the edge.
        self.assertEqual(texel(3 * 16 + 0, 0 * 16 + 0), (tables.to_byte(0.125), 0))
        # Tile (1, 3): a Z over one pixel.
        self.assertEqual(texel(1 * 16, 3 * 16), (tables.to_byte(0.125), tables.to_byte(0.125)))
        self.assertEqual(texel(0, 0), (0, 0))
        # Diagonal half: the 45-degree line, an eighth each side.
        self.assertEqual(texel(80, 0), (tables.to_byte(0.125), tables.to_byte(0.125)))


# Search table: the fetch at the end of a search reads four pixels' edges
# (weights 1, 3, 7 and 21 in 32nds: up-left, up, left, the pixel itself).
def fetch_value(edges):
    return sum(w for w, e in zip((1, 3, 7, 21), edges) if e)


def search_texel(table, crossing, line, right):
    column = fetch_value(crossing) + (33 if right else 0)
    row = 32 - fetch_value(line)
    if column >= 64 or row >= 16:
        return 0  # cropped: clamped to the border, where the value is 0
    return table[row * 64 + column] // 127


class SearchTable(unittest.TestCase):
    def test_agrees_with_a_walk_over_the_pixels(self):
        table = tables.search_table()
        self.assertEqual(len(table), 1024)
        for crossing in itertools.product((0, 1), repeat=4):
            for line in itertools.product((0, 1), repeat=4):
                # Left search: the pair is (pixel 2 = further left, pixel 3
                # = nearer); a pixel carries on when it has the line's edge
                # and no crossing edge sits on its near side.
                left = 0
                if line[3]:
                    left = 1
                    if line[2] and not crossing[1] and not crossing[3]:
                        left = 2
                # Right search: pixel 3 is the nearer one, its crossing
                # edges (1, 3) on its near side, pixel 2's (0, 2) between.
                right = 0
                if line[3] and not crossing[1] and not crossing[3]:
                    right = 1
                    if line[2] and not crossing[0] and not crossing[2]:
                        right = 2
                with self.subTest(crossing=crossing, line=line):
                    self.assertEqual(search_texel(table, crossing, line, False), left)
                    self.assertEqual(search_texel(table, crossing, line, True), right)


if __name__ == "__main__":
    unittest.main()

"""Two triangles drawn by a lifted title under ovit-test on lavapipe through
an NVN queue, with hand-encoded stages, and presented through an NVN
window: the capture of that frame (RT_CAPTURE) equals, pixel for
pixel away from the triangles' edges, a reference rasterised here from the
title's vertices and uniform colours by edge functions (pixel centres,
later triangles over earlier ones)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

SIZE = 256
# As in nvn_triangle.c: x, y of vertices 0-5 (z 0, w 1), the two uniform
# colours and the clear colour, as RGBA8.
VERTICES = [(-0.75, -0.75), (0.5, -0.5), (-0.25, 0.75), (0.0, -0.25), (0.875, 0.25), (0.25, 0.875)]
COLOURS = [(255, 153, 0, 255), (0, 51, 255, 255)]
CLEAR = (0, 0, 102, 255)


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


def to_pixels(x, y):
    """Clip space to window coordinates; row 0 of the image is y = -1."""
    return ((x + 1) * SIZE / 2, (y + 1) * SIZE / 2)


def edge(a, b, p):
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])


def distance_to_segment(a, b, p):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy)))
    return ((p[0] - a[0] - t * dx) ** 2 + (p[1] - a[1] - t * dy) ** 2) ** 0.5


def reference():
    """The expected RGBA8 rows and a mask of the pixels compared: those whose
    centre lies more than one pixel from every triangle edge."""
    triangles = [[to_pixels(*v) for v in VERTICES[3 * i:3 * i + 3]] for i in range(2)]
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    compared = [[True] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            centre = (x + 0.5, y + 0.5)
            for triangle, colour in zip(triangles, COLOURS):
                a, b, c = triangle
                w = (edge(b, c, centre), edge(c, a, centre), edge(a, b, centre))
                if all(v > 0 for v in w) or all(v < 0 for v in w):
                    pixels[y][x] = colour
                if min(distance_to_segment(p, q, centre) for p, q in ((a, b), (b, c), (c, a))) <= 1.0:
                    compared[y][x] = False
    return pixels, compared


def read_png(path):
    """The RGBA8 rows of a PNG, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = map(int, size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    rows = [[tuple(raw[4 * (y * width + x):4 * (y * width + x) + 4]) for x in range(width)] for y in range(height)]
    return width, height, rows


class NvnTriangleTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")

    def test_two_triangles_match_the_reference(self):
        out = tempfile.mkdtemp(prefix="nvn_triangle-out-")
        self.addCleanup(shutil.rmtree, out, True)
        result = titles.run("nvn_triangle", "direct",
                            {**self.env, "RT_GPU": "nvn", "RT_HEADLESS": "1", "RT_CAPTURE": "1", "RT_OUTPUT_DIR": out})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: nvn_triangle: drawn", result.log, text)
        width, height, image = read_png(os.path.join(out, "frame_1.png"))
        self.assertEqual((width, height), (SIZE, SIZE), text)
        expected, compared = reference()
        wrong = [(x, y, image[y][x], expected[y][x]) for y in range(SIZE) for x in range(SIZE)
                 if compared[y][x] and image[y][x] != expected[y][x]]
        self.assertEqual(wrong[:10], [], "%d pixels differ\n%s" % (len(wrong), text))
        # Every kind of pixel is among those compared: the clear and both colours.
        seen = {expected[y][x] for y in range(SIZE) for x in range(SIZE) if compared[y][x]}
        self.assertEqual(seen, {CLEAR, *COLOURS})


if __name__ == "__main__":
    unittest.main()

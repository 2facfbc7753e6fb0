"""A scene through every road of the NVN layer, drawn by a lifted title
under ovit in a window of its own X server (1920 x 1080) on lavapipe with
the validation layers: a compute dispatch writes a pattern that a copy puts
into a texture, an indexed quad samples it tinted by a uniform buffer that
changes every frame, and a direct and an indirect triangle are added over
it with a depth test. The captures of frames 1, 30 and 60 equal, pixel for
pixel away from the triangles' edges, references computed here from the
title's inputs; the same run with the buffer cache, page copies and read
reuse off captures the same bytes; the cache check misses nothing; a root
screenshot shows the scene letterboxed between black bars."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

SIZE = 256
PATTERN = 64
SCREEN = (1920, 1080)
CAPTURED = (1, 30, 60)
DRAWN = "[rt] debug: nvn_scene: 63 frames drawn"

# As in nvn_scene.c: positions (x, y, z) of the quad (vertices 0-3, indices
# 0 1 2 0 2 3, texture coordinates 0..1 from its lower left), of triangle A
# (4-6, drawn in front) and of triangle B (7-9, behind the quad and A); their
# colours; the clear colour; the tint of frame n is TINTS[n % 4].
QUAD = ((-0.5, -0.5), (0.5, 0.5))
TRIANGLE_A = ((-0.75, -0.25), (0.25, -0.875), (0.625, 0.75))
TRIANGLE_B = ((0.125, 0.25), (0.875, 0.375), (0.25, 0.9375))
COLOUR_A = (0.25, 0.125, 0.0, 0.0)
COLOUR_B = (0.0, 0.25, 0.375, 0.0)
CLEAR = (0.0, 0.0, 0.2, 1.0)
TINTS = ((0.25, 0.75, 0.5, 1.0), (1.0, 1.0, 1.0, 1.0), (0.5, 1.0, 0.75, 1.0), (0.75, 0.5, 1.0, 1.0))


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


def unorm(value):
    return int(min(max(value, 0.0), 1.0) * 255 + 0.5)


def texel(x, y):
    """The compute stage's pattern at (x, y), RGBA8."""
    return (4 * x, 4 * y, 0x80, 0xFF)


def to_pixels(x, y):
    """Clip space to window coordinates; row 0 of the image is y = -1."""
    return ((x + 1) * SIZE / 2, (y + 1) * SIZE / 2)


def edge(a, b, p):
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])


def distance_to_segment(a, b, p):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy)))
    return ((p[0] - a[0] - t * dx) ** 2 + (p[1] - a[1] - t * dy) ** 2) ** 0.5


def inside(triangle, centre):
    a, b, c = triangle
    w = (edge(b, c, centre), edge(c, a, centre), edge(a, b, centre))
    return all(v > 0 for v in w) or all(v < 0 for v in w)


def near_edges(triangle, centre):
    a, b, c = triangle
    return min(distance_to_segment(p, q, centre) for p, q in ((a, b), (b, c), (c, a))) <= 1.0


def reference(frame):
    """The expected RGBA8 rows of a frame and the mask of the pixels compared
    (those more than one pixel from every triangle edge; the quad's edges
    lie between pixels)."""
    tint = TINTS[frame % 4]
    a = [to_pixels(*v) for v in TRIANGLE_A]
    b = [to_pixels(*v) for v in TRIANGLE_B]
    (qx0, qy0), (qx1, qy1) = [to_pixels(*v) for v in QUAD]
    clear = tuple(unorm(c) for c in CLEAR)
    pixels, compared = [], []
    for y in range(SIZE):
        row, mask = [], []
        for x in range(SIZE):
            centre = (x + 0.5, y + 0.5)
            in_quad = qx0 <= x < qx1 and qy0 <= y < qy1
            if in_quad:
                t = texel(int(x - qx0) // 2, int(y - qy0) // 2)
                colour = tuple(unorm(t[i] / 255 * tint[i]) for i in range(4))
            else:
                colour = clear
            in_a = inside(a, centre)
            if in_a:  # in front of the quad, and it writes its depth
                colour = tuple(min(255, unorm(colour[i] / 255 + COLOUR_A[i])) for i in range(4))
            if inside(b, centre) and not in_quad and not in_a:  # behind both
                colour = tuple(min(255, unorm(colour[i] / 255 + COLOUR_B[i])) for i in range(4))
            row.append(colour)
            mask.append(not near_edges(a, centre) and not near_edges(b, centre))
        pixels.append(row)
        compared.append(mask)
    return pixels, compared


class Xvfb:
    """A private X server of 1920 x 1080 x 24."""
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN,
                                         "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def screenshot(self):
        """The root window's RGB rows, taken by ImageMagick."""
        raw = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        width = SCREEN[0]
        return [raw[3 * width * y:3 * width * (y + 1)] for y in range(SCREEN[1])]

    def close(self):
        self.process.terminate()
        self.process.wait()


def read_png(path):
    """The RGBA8 rows of a PNG, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = map(int, size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    rows = [[tuple(raw[4 * (y * width + x):4 * (y * width + x) + 4]) for x in range(width)] for y in range(height)]
    return width, height, rows


class NvnSceneTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        for tool in ("Xvfb", "import", "convert", "identify"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing")
        self.x = Xvfb()
        self.addCleanup(self.x.close)
        self.env.update(DISPLAY=self.x.display, RT_HEADLESS="0", RT_NO_LAUNCHER="1", RT_GPU="nvn",
                        RT_VK_VALIDATION="1", RT_WINDOW="borderless", RT_WINDOW_SIZE="%dx%d" % SCREEN,
                        RT_CAPTURE=",".join(map(str, CAPTURED)))
        self.env.pop("RT_NVN_SKIP_DRAWS", None)

    def run_title(self, env, screenshot=False):
        """The title's log and, when asked, a root screenshot of its last frame."""
        out = tempfile.mkdtemp(prefix="nvn_scene-out-")
        self.addCleanup(shutil.rmtree, out, True)
        process, cwd = titles.start("nvn_scene", "direct", {**self.env, **env, "RT_OUTPUT_DIR": out})
        self.addCleanup(shutil.rmtree, cwd, True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        log, shot = [], None
        while True:
            line = process.stderr.readline()
            if not line:
                break
            log.append(line.rstrip("\n"))
            if screenshot and log[-1] == DRAWN:
                time.sleep(0.5)
                shot = self.x.screenshot()
        process.wait(timeout=120)
        text = "\n".join(log)
        self.assertEqual(process.returncode, 0, text)
        self.assertIn(DRAWN, log, text)
        reports = [line for line in log if "Render_Vulkan" in line or "VUID" in line or "validation" in line.lower()]
        self.assertEqual(reports, [], text)
        return log, text, out, shot

    def test_the_scene_matches_its_references_with_and_without_reuse(self):
        log, text, out, shot = self.run_title({"RT_NVN_BUFFER_CACHE_CHECK": "1"}, screenshot=True)
        self.assertEqual([line for line in log if "MISSED" in line], [], text)
        for frame in CAPTURED:
            with self.subTest(frame=frame):
                width, height, image = read_png(os.path.join(out, "frame_%d.png" % frame))
                self.assertEqual((width, height), (SIZE, SIZE), text)
                expected, compared = reference(frame)
                wrong = [(x, y, image[y][x], expected[y][x]) for y in range(SIZE) for x in range(SIZE)
                         if compared[y][x] and image[y][x] != expected[y][x]]
                self.assertEqual(wrong[:10], [], "%d pixels differ in frame %d" % (len(wrong), frame))
        # The square frame in the 1920 x 1080 window: 1080 x 1080 at x = 420,
        # black on both sides, the clear colour in its corners.
        self.assertIsNotNone(shot, text)
        clear = bytes(unorm(c) for c in CLEAR[:3])
        for y in (2, 540, 1077):
            row = shot[y]
            self.assertEqual(row[:3 * 420], b"\0" * 3 * 420, y)
            self.assertEqual(row[3 * 1500:], b"\0" * 3 * 420, y)
            self.assertEqual(row[3 * 422:3 * 423], clear, y)
            self.assertEqual(row[3 * 1497:3 * 1498], clear, y)
        # The quad in the middle: pattern colours (blue 0x80 tinted) between the bars.
        middle = shot[540][3 * 420:3 * 1500]
        self.assertGreater(len({middle[i:i + 3] for i in range(0, len(middle), 3)}), 8)

        _, text_off, out_off, _ = self.run_title(
            {"RT_NVN_BUFFER_CACHE": "0", "RT_NVN_PAGE_COPY": "0", "RT_NVN_DRAW_REUSE": "0"})
        for frame in CAPTURED:
            with open(os.path.join(out, "frame_%d.png" % frame), "rb") as first, \
                    open(os.path.join(out_off, "frame_%d.png" % frame), "rb") as second:
                self.assertEqual(first.read(), second.read(), "frame %d\n%s" % (frame, text_off))


def pattern_hash():
    """FNV-1a 32 of the storage buffer the dispatches fill: texel(x, y) row
    by row, as the title hashes it."""
    state = 2166136261
    for y in range(PATTERN):
        for x in range(PATTERN):
            for byte in texel(x, y):
                state = ((state ^ byte) * 16777619) & 0xFFFFFFFF
    return "%08x" % state


class NvnSceneComputeWrites(unittest.TestCase):
    """The scene without a window, its compute writes through device memory
    (the default) and through host-visible memory (RT_NVN_HOST_WRITES=1):
    the same frame and the same storage-buffer bytes in guest memory; the
    heavy profiler's dispatch rows (every part is heavy at a threshold of
    1 us) count the fill of each dispatch, and bytes sent to device memory
    and back only on the device path."""

    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        self.env.update(RT_HEADLESS="1", RT_GPU="nvn", RT_CAPTURE="30", RT_PROFILE_HEAVY=".001", RT_TRACE_WAITS="1")

    def run_title(self, env):
        out = tempfile.mkdtemp(prefix="nvn_scene-writes-")
        self.addCleanup(shutil.rmtree, out, True)
        result = titles.run("nvn_scene", "direct", {**self.env, **env, "RT_OUTPUT_DIR": out}, timeout=300)
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn(DRAWN, result.log, text)
        self.assertIn("[rt] debug: nvn_scene: storage buffer " + pattern_hash(), result.log, text)
        with open(os.path.join(result.cwd, "heavy_dispatches.csv")) as f:
            rows = [line.split(",") for line in f.read().splitlines()]
        header, dispatches = rows[0], rows[1:]
        self.assertTrue(dispatches, text)
        column = {name: i for i, name in enumerate(header)}
        with open(os.path.join(out, "frame_30.png"), "rb") as f:
            return [{name: int(row[column[name]]) for name in ("write_fills", "to_device", "from_device")}
                    for row in dispatches], f.read()

    def test_device_and_host_memory_give_the_same_frame_and_bytes(self):
        device, frame = self.run_title({})
        host, host_frame = self.run_title({"RT_NVN_HOST_WRITES": "1"})
        size = PATTERN * PATTERN * 4
        self.assertEqual({d["write_fills"] for d in device + host}, {size})
        self.assertEqual({(d["to_device"], d["from_device"]) for d in device}, {(size, size)})
        self.assertEqual({(d["to_device"], d["from_device"]) for d in host}, {(0, 0)})
        self.assertEqual(frame, host_frame)


if __name__ == "__main__":
    unittest.main()

"""A triangle drawn by the emulated GPU's 3D engine over the clears of
gpu_present_clear, from hand-encoded Maxwell vertex and fragment programs
(nvn_stage_writer's words: position from generic attribute 3, colour from
constant buffer 3), with its pipeline kept across runs. In a private Xvfb
(overlay off) the window shows the fragment colour inside the triangle and
the clears outside (a band of a pixel along the edges is not compared).
Two runs over one working folder: the first writes the pipeline cache
file "shader/0100000000010000/vulkan.bin" of the default title id and the
driver's "vulkan_pipelines.bin" beside it; the second rebuilds the one
pipeline at boot, draws the same pixels and leaves vulkan.bin as it was."""
import os
import struct
import sys
import tempfile
import shutil
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import present_run  # noqa: E402
import test_gpu_present_clear as clear  # noqa: E402

TRIANGLE_COLOUR = (255, 191, 0)  # (1.0, 0.75, 0.0)
# Clip-space corners as in gpu_present.c, through the viewport that maps
# [-1, 1] onto the frame: window x = 640 + 640 x, y = 360 + 360 y.
CORNERS = [(640 + 640 * x, 360 + 360 * y) for x, y in ((-0.5, -0.5), (0.5, -0.5), (0.0, 0.5))]
CACHE = os.path.join("shader", "0100000000010000")
EDGE_BAND = 1.0


def edge_distances(px, py):
    """Signed distances of a point from the triangle's edges, positive
    inside."""
    (ax, ay), (bx, by), (cx, cy) = CORNERS
    area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    distances = []
    for (x0, y0), (x1, y1) in (((ax, ay), (bx, by)), ((bx, by), (cx, cy)), ((cx, cy), (ax, ay))):
        cross = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)
        length = ((x1 - x0) ** 2 + (y1 - y0) ** 2) ** 0.5
        distances.append(cross / length * (1 if area > 0 else -1))
    return distances


def scene(x, y):
    """The expected colour at pixel (x, y); None within the band."""
    nearest = min(edge_distances(x + 0.5, y + 0.5))
    if nearest > EDGE_BAND:
        return TRIANGLE_COLOUR
    if nearest < -EDGE_BAND:
        return clear.cleared(x, y)
    return None


def data_folder(cwd):
    """The runtime's data folder the pipeline cache files lie under."""
    return os.path.join(cwd, "user", "cache")


class GpuPresentTriangle(present_run.PresentTest):
    TITLE = "gpu_present_triangle"

    def test_triangle_over_the_clear_and_its_pipeline_across_two_runs(self):
        cwd = tempfile.mkdtemp(prefix="title-gpu_present_triangle-")
        self.addCleanup(shutil.rmtree, cwd, True)
        env = {"RT_GPU_LOG": "1", "ZUNT_VK_PIPELINE_TIMING": "1"}
        log, text, first = self.windowed_run(env, cwd)
        wrong = present_run.wrong_pixels(first, scene, tolerance=1)
        self.assertEqual(len(wrong), 0, "%d differing pixels, the first %s" % (len(wrong), wrong[:8]))
        self.assertTrue(any("Total Pipeline Count: 0" in line for line in log), text)

        folder = os.path.join(data_folder(cwd), CACHE)
        with open(os.path.join(folder, "vulkan.bin"), "rb") as file:
            cache = file.read()
        self.assertEqual(cache[:12], bytes.fromhex("70656c6b 63616368 12000000"), cache[:12].hex())
        with open(os.path.join(folder, "vulkan_pipelines.bin"), "rb") as file:
            driver = file.read()
        self.assertEqual(driver[:8], b"pelkvkch")
        self.assertEqual(struct.unpack_from("<I", driver, 8)[0], 18)

        log, text, second = self.windowed_run(env, cwd)
        self.assertTrue(any("Total Pipeline Count: 1" in line for line in log), text)
        self.assertTrue(any("Boot pipeline prebuild completed 1/1 entries in" in line for line in log), text)
        self.assertEqual(second, first)
        with open(os.path.join(folder, "vulkan.bin"), "rb") as file:
            self.assertEqual(file.read(), cache)


if __name__ == "__main__":
    unittest.main()

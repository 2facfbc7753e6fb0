"""Guest frames through the emulated GPU's Vulkan renderer under ovit
(RT_GPU=driver RT_GPU_RENDERER=vulkan): the title fills a 1280 x 720
block-linear frame on the CPU and queues it through vi for 120 frames.
Headless, the renderer's progress lines name composites 1 to 5, 60 and
120; in a private Xvfb of 1280 x 720 (overlay off) the window shows the
frame pixel for pixel, read back with ImageMagick's import."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import present_run  # noqa: E402

COMPOSITE = re.compile(r"\[zunt-vulkan\] Headless Composite #(\d+), (\d+) layers$")


def pattern(x, y):
    """The frame's RGB at (x, y), as pattern() in gpu_present.c."""
    return (x & 0xFF, y & 0xFF, (x + 2 * y) // 8 & 0xFF)


class GpuPresentTitle(present_run.PresentTest):
    def test_headless_composites_report_their_progress(self):
        log, text, _ = self.run_title({"RT_HEADLESS": "1"})
        self.assertIn("[rt] gpu  video_core up: headless Vulkan renderer, asynchronous", log, text)
        composites = [(int(m.group(1)), int(m.group(2))) for m in map(COMPOSITE.match, log) if m]
        self.assertEqual(composites, [(n, 1) for n in (1, 2, 3, 4, 5, 60, 120)], text)

    def test_window_shows_the_frame_pixel_for_pixel(self):
        _, _, shot = self.windowed_run()
        wrong = present_run.wrong_pixels(shot, pattern)
        self.assertEqual(len(wrong), 0, "first differing pixels %s" % wrong[:8])


if __name__ == "__main__":
    unittest.main()

"""Guest frames through the emulated GPU's Vulkan renderer under ovit
(RT_GPU=driver RT_GPU_RENDERER=vulkan): the title fills a 1280 x 720
block-linear frame on the CPU and queues it through vi for 120 frames.
Headless, the renderer's progress lines name composites 1 to 5, 60 and
120; in a private Xvfb of 1280 x 720 (overlay off) the window shows the
frame pixel for pixel, read back with ImageMagick's import; RT_CAPTURE
saves the composed frame, which `file` reads as a 1280 x 720 RGB PNG and
ImageMagick's convert finds equal to the frame pixel for pixel."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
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

    def test_capture_saves_the_composed_frame(self):
        out = tempfile.mkdtemp(prefix="gpu-present-capture-")
        self.addCleanup(shutil.rmtree, out, True)
        path = os.path.join(out, "frame_2.png")
        log, text, _ = self.run_title({"RT_HEADLESS": "1", "RT_CAPTURE": "2", "RT_OUTPUT_DIR": out})
        self.assertTrue(any(line.startswith("[rt] vi   frame 2 (t=") and
                            line.endswith("capturing the composited image to " + path) for line in log), text)
        self.assertFalse(any("capturing slot" in line for line in log), text)
        kind = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
        self.assertIn("PNG image data, 1280 x 720, 8-bit/color RGB,", kind)
        if shutil.which("convert") is None:
            self.skipTest("convert is missing")
        picture = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        self.assertEqual(len(picture), present_run.WIDTH * present_run.HEIGHT * 3)
        wrong = present_run.wrong_pixels(picture, pattern)
        self.assertEqual(len(wrong), 0, "first differing pixels %s" % wrong[:8])

    def test_window_shows_the_frame_pixel_for_pixel(self):
        _, _, shot = self.windowed_run()
        wrong = present_run.wrong_pixels(shot, pattern)
        self.assertEqual(len(wrong), 0, "first differing pixels %s" % wrong[:8])


if __name__ == "__main__":
    unittest.main()

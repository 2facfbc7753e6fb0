"""Frames drawn by the emulated GPU's 3D engine from the title's own push
buffers on an nvdrv channel, composed by the Vulkan renderer under ovit
(RT_GPU=driver RT_GPU_RENDERER=vulkan): each frame the title makes the
dequeued slot's block-linear frame render target 0, clears it to (0.25,
0.5, 0.75, 1), then red only to 1.0 inside a scissor rectangle, waits on
the submission's fence and queues the frame through vi. In a private Xvfb
(overlay off) the window shows (64, 128, 191) outside the rectangle and
(255, 128, 191) inside, within one step of 255."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import present_run  # noqa: E402

CLEARED = (64, 128, 191)
RED_CLEARED = (255, 128, 191)
SCISSOR = (128, 512, 64, 320)  # x0, x1, y0, y1 (ends excluded), as in gpu_present.c


def in_scissor(x, y):
    x0, x1, y0, y1 = SCISSOR
    return x0 <= x < x1 and y0 <= y < y1


def cleared(x, y):
    return RED_CLEARED if in_scissor(x, y) else CLEARED


class GpuPresentClear(present_run.PresentTest):
    TITLE = "gpu_present_clear"

    def test_window_shows_the_clear_and_the_scissored_red_clear(self):
        log, text, shot = self.windowed_run()
        self.assertTrue(any(line.startswith("[rt] debug: frame 0: ") and line.endswith(" reached") for line in log),
                        text)
        wrong = present_run.wrong_pixels(shot, cleared, tolerance=1)
        self.assertEqual(len(wrong), 0, "%d differing pixels, the first %s" % (len(wrong), wrong[:8]))


if __name__ == "__main__":
    unittest.main()

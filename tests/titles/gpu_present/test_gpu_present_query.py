"""The sample counter through the emulated GPU's 3D engine, headless under
ovit (RT_GPU=driver RT_GPU_RENDERER=vulkan, lavapipe): each frame the title
draws from its vertex and constant buffers in guest memory a quad of
exactly 64 x 64 pixels into a depth-tested target with the counter on and
writes a long ZPassPixelCount64 report; after a counter reset a 32 x 32
quad and its report; then a short payload of 0x1234 into a slot filled
with 0xAB. After the submission's fence of frame 0 the title prints 4096
with a tick count not 0, 1024, and the payload in 4 bytes with the 12
after it untouched; the 119 later frames report the same (submissions of
the host between a draw and its report keep the count). Two runs
over one working folder: the first writes the pipeline cache file
vulkan.bin, the second loads it without an "Invalid pipeline cache" line
and prints the same counts."""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import present_run  # noqa: E402
import test_gpu_present_triangle as triangle  # noqa: E402

SAMPLES = re.compile(r"\[rt\] debug: samples (\d+), ticks (\d+)$")
LOADED = re.compile(r".*Total Pipeline Count: ([1-9]\d*)")
COUNTS = ["[rt] debug: samples after the reset 1024", "[rt] debug: payload 0x1234, 12 of the 12 bytes after it untouched",
          "[rt] debug: frames 1 to 119 with other reports: 0"]


class GpuPresentQuery(present_run.PresentTest):
    TITLE = "gpu_present_query"

    def counts(self, cwd, cached):
        """The samples and ticks of frame 0, after checking the other lines
        and, when cached, that the pipeline cache gave pipelines at boot."""
        env = {"RT_HEADLESS": "1", "RT_GPU_LOG": "1", "ZUNT_VK_PIPELINE_TIMING": "1"}
        log, text, _ = self.run_title(env, cwd=cwd)
        self.assertEqual(any(map(LOADED.match, log)), cached, text)
        found = [m for m in map(SAMPLES.match, log) if m]
        self.assertEqual(len(found), 1, text)
        for line in COUNTS:
            self.assertIn(line, log, text)
        self.assertFalse([line for line in log if "Invalid pipeline cache" in line], text)
        return int(found[0].group(1)), int(found[0].group(2))

    def test_reports_of_the_sample_counter_across_two_runs(self):
        cwd = tempfile.mkdtemp(prefix="title-gpu_present_query-")
        self.addCleanup(shutil.rmtree, cwd, True)
        samples, ticks = self.counts(cwd, cached=False)
        self.assertEqual(samples, 4096)
        self.assertGreater(ticks, 0)
        path = os.path.join(triangle.data_folder(cwd), triangle.CACHE, "vulkan.bin")
        with open(path, "rb") as file:
            self.assertEqual(file.read(12), bytes.fromhex("70656c6b 63616368 12000000"))

        self.assertEqual(self.counts(cwd, cached=True)[0], samples)


if __name__ == "__main__":
    unittest.main()

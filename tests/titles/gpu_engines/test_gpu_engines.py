"""The emulated GPU's engines from a lifted title under ovit (RT_GPU=driver):
one push buffer on one channel drives the 3D engine's macro and const
buffer, a 3D report, the copy engine's surface, single-line and fill copies
with a semaphore, and the compute engine's inline upload; the title checks
each result in guest memory against its own reference. Run with the GPU on
its own thread and synchronously (RT_GPU_SYNC=1); the direct lift, whose
memory writes the GPU would not see, is refused."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

DEBUG = "[rt] debug: "
CHECKS = [
    "const buffer from the macro: 0 of 256 bytes differ",
    "3d report: payload 0xbeef, timestamp set",
    "copy pitch to block linear: 0 of 1024 bytes differ",
    "copy block linear to pitch: 0 of 512 bytes differ",
    "single line out of block-linear pages: 0 of 256 bytes differ",
    "fill of 8 four-byte components: 0 of 64 bytes differ",
    "copy-engine semaphore 0xd00d",
    "compute inline upload: 0 of 512 bytes differ",
    "failures 0",
]


class GpuEnginesTitle(unittest.TestCase):
    def run_title(self, mode, **env):
        result = titles.run("gpu_engines", "checked", {"RT_GPU": "driver", **env})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        missing = titles.lines_in_order(result.log, [
            "[rt] gpu  video_core up: null renderer, %s" % mode,
            *[DEBUG + line for line in CHECKS]])
        self.assertIsNone(missing, text)

    def test_gpu_thread_beside_the_title(self):
        self.run_title("asynchronous")

    def test_synchronous_gpu(self):
        self.run_title("synchronous", RT_GPU_SYNC="1")

    def test_direct_lift_is_refused_before_the_title_runs(self):
        result = titles.run("gpu_engines", "direct", {"RT_GPU": "driver"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertNotEqual(result.code, 0, text)
        self.assertTrue(any("does not support the driver seam" in line for line in result.log), text)
        self.assertFalse(any(line.startswith(DEBUG + "submitted") for line in result.log), text)


if __name__ == "__main__":
    unittest.main()

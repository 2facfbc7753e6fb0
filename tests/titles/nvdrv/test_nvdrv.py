"""The game's own driver path from a lifted title under ovit (RT_GPU=driver):
the title opens the five nvdrv nodes, reads the GPU's characteristics, maps
two nvmap buffers, submits a push buffer (an inline-to-memory upload into a
block-linear surface and a semaphore release of 0xCAFE with its timestamp)
and waits on the fence it got back, then checks the surface byte by byte
against its own block-linear layout. Run with the GPU on its own thread
(the push buffer held until the title is waiting on the event, so the wait
goes through QueryEvent and the kernel) and synchronously (RT_GPU_SYNC=1:
the fence is reached when the submission returns)."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

DEBUG = "[rt] debug: "
NODES = ["/dev/nvmap", "/dev/nvhost-ctrl", "/dev/nvhost-ctrl-gpu", "/dev/nvhost-as-gpu", "/dev/nvhost-gpu"]
CHARACTERISTICS = ("gpu arch 0x120 impl 0xb rev 0xa1 gm20b, classes 2d 0x902d 3d 0xb197 compute 0xb1c0 "
                   "gpfifo 0xb06f inline 0xa140 dma 0xb0b5, big pages 0x20000, va bits 40")
# The channel's syncpoint: the first one free (1); AllocGpfifo hands back
# its current maximum (0), the submission's increment of 2 makes the fence.
FENCE = "fence 1/2"


class NvdrvTitle(unittest.TestCase):
    def run_title(self, name, **env):
        result = titles.run(name, "checked", {"RT_GPU": "driver", **env})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        return result, text

    def check_common(self, result, text, mode):
        missing = titles.lines_in_order(result.log, [
            "[rt] gpu: the driver seam (video_core) (RT_GPU=driver)",
            *[DEBUG + "open %s: fd %d" % (node, fd) for fd, node in enumerate(NODES[:4], 1)],
            # The first channel brings the GPU up.
            "[rt] gpu  video_core up: null renderer, %s" % mode,
            DEBUG + "open /dev/nvhost-gpu: fd 5",
            DEBUG + CHARACTERISTICS,
            DEBUG + "nvmap handle 1: 0x1000 bytes at gpu 0x8000000",
            DEBUG + "nvmap handle 2: 0x1000 bytes at gpu 0x8001000",
        ])
        self.assertIsNone(missing, text)
        submitted = [line for line in result.log if line.startswith(DEBUG + "submitted ")]
        self.assertEqual(len(submitted), 1, text)
        self.assertRegex(submitted[0], r"words: %s \(gpfifo fence 1/0\), flags 0x0$" % FENCE)
        for line in ("surface: 0 of 2048 bytes differ", "semaphore 0xcafe, timestamp set", "failures 0"):
            self.assertIn(DEBUG + line, result.log, text)

    def test_waits_on_the_event_while_the_gpu_runs_beside(self):
        result, text = self.run_title("nvdrv_gated")
        self.check_common(result, text, "asynchronous")
        missing = titles.lines_in_order(result.log, [
            DEBUG + FENCE + ": EventWait 0x5, event value 0x10010000",
            "[rt] nv   QueryEvent(/dev/nvhost-ctrl, 268500992)",
            DEBUG + FENCE + ": kernel wait 0x0",
            DEBUG + "surface: 0 of 2048 bytes differ"])
        self.assertIsNone(missing, text)

    def test_synchronous_gpu_has_reached_the_fence(self):
        result, text = self.run_title("nvdrv", RT_GPU_SYNC="1")
        self.check_common(result, text, "synchronous")
        self.assertIn(DEBUG + FENCE + ": reached at once (value 2)", result.log, text)

    def test_ungated_on_the_gpu_thread(self):
        # Whether the GPU thread is through before the wait is its own
        # business; either way the bytes are there once the wait returns.
        result, text = self.run_title("nvdrv")
        self.check_common(result, text, "asynchronous")
        self.assertTrue(any(line.startswith(DEBUG + FENCE + ": ") for line in result.log), text)


if __name__ == "__main__":
    unittest.main()

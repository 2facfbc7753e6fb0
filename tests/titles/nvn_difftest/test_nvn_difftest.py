"""The differential test of the NVN layer (RT_NVN_DIFFTEST) under ovit in a
private X server on lavapipe: the layer against the kit's stand-in SDK,
whose state objects, builders and command buffers keep state as the layer
does, agrees everywhere and exits 0; the SDK built with its seeded bug (a
blend state whose defaults name blend target 1) gives exactly that one
difference and exits 1. The window scenario times its presents, so the
test runs alone (RUN_SERIAL)."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

SUITES = ["BlendState", "ColorState", "ChannelMaskState", "DepthStencilState", "MultisampleState", "PolygonState",
          "VertexAttribState", "VertexStreamState", "DeviceBuilder", "MemoryPoolBuilder", "BufferBuilder",
          "QueueBuilder", "SamplerBuilder", "WindowBuilder", "TextureBuilder", "TextureView"]
SUITE_COMPARISONS = 1216
COMMAND_BUFFER_CHECKS = 665
QUEUE_COPY_WINDOW_CHECKS = 50 + 7 + 93
RECORDS = re.compile(r"\[rt\] difftest: command buffers: 240 records in 4 lists, (\d+) segments, "
                     r"(\d+) command and (\d+) control callbacks$")
WINDOW = re.compile(r"\[rt\] difftest: window: interval (\d): 12 frames in ([0-9.]+) ms \(([0-9.]+) expected\)$")
TOTAL = re.compile(r"\[rt\] difftest: (\d+) comparisons, (\d+) differences$")
SEEDED = ("[rt] difftest: BlendState after SetDefaults: nvnBlendStateGetBlendTarget(): "
          "SDK ret 0x1, layer ret 0x0")


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class Xvfb:
    """A private X server."""
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24",
                                         "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class DiffTest(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)

    def run_title(self, name):
        # The window follows the game's present interval (up to 2) rather
        # than the fixed 30 frames a second the layer keeps by default.
        env = {**self.env, "DISPLAY": self.xvfb.display, "RT_HEADLESS": "0", "RT_NO_LAUNCHER": "1", "RT_GPU": "nvn",
               "RT_NVN_DIFFTEST": "0", "RT_PRESENT_INTERVAL": "2", "RT_WINDOW": "windowed",
               "RT_WINDOW_SIZE": "160x120"}
        result = titles.run(name, "direct", env, timeout=600)
        self.addCleanup(titles.cleanup, result)
        return result.code, result.log, "\n".join(result.log)

    def test_the_layer_agrees_with_the_sdk(self):
        code, log, text = self.run_title("nvn_difftest")
        self.assertEqual(code, 0, text)
        for suite in SUITES:
            self.assertIn("[rt] difftest: %s: 0 differences" % suite, log, text)
        records = [RECORDS.match(line) for line in log if RECORDS.match(line)]
        self.assertEqual(len(records), 1, text)
        callbacks = int(records[0].group(2)) + int(records[0].group(3))
        self.assertGreater(int(records[0].group(2)), 0, text)
        # The comparison phase's command buffers end before the record phase
        # initializes the layer's object again: the layer's first
        # nvnCommandBufferFinalize comes between the two phases' lines.
        finalize = [i for i, line in enumerate(log) if line.endswith(" nvnCommandBufferFinalize")]
        control = [i for i, line in enumerate(log) if line.startswith("[rt] difftest: command buffers: control memory: ")]
        self.assertTrue(finalize and control and control[0] < finalize[0] < log.index(records[0].group(0)), text)
        self.assertIn("[rt] difftest: command buffers: 0 differences", log, text)
        self.assertIn("[rt] difftest: queue: 0 differences", log, text)
        self.assertIn("[rt] difftest: copies: 7 cases, 0 differences", log, text)
        windows = [WINDOW.match(line).groups() for line in log if WINDOW.match(line)]
        self.assertEqual([(w[0], w[2]) for w in windows], [("2", "400.0"), ("1", "200.0")], text)
        self.assertIn("[rt] difftest: window: 0 differences", log, text)
        totals = [TOTAL.match(line).groups() for line in log if TOTAL.match(line)]
        expected = SUITE_COMPARISONS + COMMAND_BUFFER_CHECKS + callbacks + QUEUE_COPY_WINDOW_CHECKS
        self.assertEqual(totals, [(str(expected), "0")], text)
        self.assertFalse([line for line in log if "expected 0x" in line or ", layer " in line], text)

    def test_a_seeded_sdk_bug_is_the_one_difference(self):
        code, log, text = self.run_title("nvn_difftest_seeded")
        self.assertEqual(code, 1, text)
        self.assertEqual([line for line in log if ", layer " in line or "expected 0x" in line], [SEEDED], text)
        self.assertIn("[rt] difftest: BlendState: 1 differences", log, text)
        self.assertEqual([TOTAL.match(line).group(2) for line in log if TOTAL.match(line)], ["1"], text)


if __name__ == "__main__":
    unittest.main()

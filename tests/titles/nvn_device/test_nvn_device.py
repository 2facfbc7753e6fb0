"""The NVN layer's first road under ovit: a lifted title loads the NVN entry
points through its own nvnBootstrapLoader (overridden by the layer),
initialises a device on lavapipe, a 64 KiB pool and two buffers, and prints
device integers, a texture handle and the buffers' addresses. The values
the title's own SDK answers match the same SDK source built as a Linux
AArch64 program under qemu-aarch64."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

# An Xvfb of the test's own, on a display number the server picks.
XVFB_RUN_OWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "xvfb-run-own")
LAVAPIPE = "[rt] nvn: Vulkan device llvmpipe (LLVM 15.0.6, 256 bits) (llvmpipe), "
ADDRESSES = re.compile(r"\[rt\] debug: nvn_device: storage 0x([0-9a-f]+) pool 0x([0-9a-f]+) "
                       r"buffers 0x([0-9a-f]+) 0x([0-9a-f]+)$")


def lavapipe_only():
    """The environment that points the Vulkan loader at lavapipe alone."""
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class NvnDeviceTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")

    def run_title(self, env=None, wrapper=()):
        result = titles.run("nvn_device", "direct", {**self.env, **(env or {})}, wrapper=wrapper)
        self.addCleanup(titles.cleanup, result)
        return result, "\n".join(result.log)

    def reference(self):
        probe, qemu = os.environ.get("SDK_PROBE"), os.environ.get("QEMU_AARCH64")
        if not probe or not qemu:
            self.skipTest("qemu-aarch64 or the SDK probe is missing")
        output = subprocess.run([qemu, probe], capture_output=True, text=True, check=True).stdout
        return dict(line.rsplit(" ", 1) for line in output.splitlines())

    def test_device_pool_and_buffers_headless(self):
        result, text = self.run_title({"RT_GPU": "nvn"})
        self.assertEqual(result.code, 0, text)
        reference = self.reference()
        missing = titles.lines_in_order(result.log, [
            "[rt] gpu: the NVN layer (RT_GPU=nvn)",
            "[rt] nvn: NVN layer on (RT_GPU=nvn): 422 of 527 functions implemented",
            "[rt] nvn: not implemented: ",
            "[rt] nvn: nvnBootstrapLoader(\"nvnDeviceGetProcAddress\") -> 0xf1",
            "[rt] nvn: first call #1 nvnDeviceGetProcAddress",
            LAVAPIPE + "headless",
            "[rt] nvn: device initialized (flags 0x0)",
            "[rt] debug: nvn_device: integer 24 = 256, integer 1 = %s" % reference["integer 1 ="],
            "[rt] debug: nvn_device: texture handle (7, 3) %s" % reference["texture handle (7, 3)"],
            "[rt] guest exited with code 0"])
        self.assertIsNone(missing, text)
        found = [ADDRESSES.match(line) for line in result.log if ADDRESSES.match(line)]
        self.assertEqual(len(found), 1, text)
        storage, pool, first, second = (int(group, 16) for group in found[0].groups())
        self.assertEqual((pool, first, second), (storage, storage, storage + 0x8000))
        self.assertEqual(storage % 0x1000, 0)

    def test_the_loader_symbol_picks_the_layer_by_default(self):
        result, text = self.run_title()
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] gpu: the NVN layer (RT_GPU=auto)", result.log, text)

    def test_presents_to_the_window_under_xvfb(self):
        xvfb = shutil.which("xvfb-run")
        if xvfb is None:
            self.skipTest("xvfb-run is missing")
        # The start screen is not this test's subject: without a launcher the title runs at once.
        result, text = self.run_title({"RT_GPU": "nvn", "RT_HEADLESS": "0", "RT_NO_LAUNCHER": "1"},
                                      wrapper=(XVFB_RUN_OWN,))
        self.assertEqual(result.code, 0, text)
        self.assertIn(LAVAPIPE + "presenting to the window", result.log, text)


if __name__ == "__main__":
    unittest.main()

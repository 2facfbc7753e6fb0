"""Presentation through an NVN window under ovit in a window of its own X
server (1920 x 1200) on lavapipe with the validation layers: the title
clears three 64 x 64 window textures to a colour per frame and presents 120
frames. Captures of chosen frames hold exactly their colour, a root
screenshot shows the last colour letterboxed with black bars, and the
title's acquires follow the frame rate (RT_FPS 60 and 30)."""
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

FRAMES = 120
SCREEN = (1920, 1200)
PERIOD = re.compile(r"\[rt\] debug: nvn_window: mean acquire period (\d+) us$")
SWAPCHAIN = re.compile(r"\[rt\] nvn: window swapchain (\d+)x(\d+), format (\d+), colour space 0, (\d+) images$")


def colour(n):
    """As nvn_window_colour in nvn_window.c."""
    return ((n * 2) % 256, (n * 5 + 40) % 256, (255 - n) % 256)


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class Xvfb:
    """A private X server of 1920 x 1200 x 24."""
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


def png_pixels(path):
    """Width, height and the set of RGB pixels of a PNG, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = map(int, size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, {tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)}


class NvnWindowTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        for tool in ("Xvfb", "import", "convert", "identify", "file"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing")
        self.x = Xvfb()
        self.addCleanup(self.x.close)
        self.env.update(DISPLAY=self.x.display, RT_HEADLESS="0", RT_NO_LAUNCHER="1", RT_GPU="nvn",
                        RT_VK_VALIDATION="1", RT_WINDOW="borderless", RT_WINDOW_SIZE="%dx%d" % SCREEN)

    def run_title(self, env, screenshot=False):
        """The title's log lines and, when asked, a root screenshot taken
        while its last frame is shown. RT_OUTPUT_DIR names a folder in the
        title's working folder."""
        process, cwd = titles.start("nvn_window", "direct", {**self.env, **env})
        self.addCleanup(shutil.rmtree, cwd, True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        log, shot = [], None
        while True:
            line = process.stderr.readline()
            if not line:
                break
            log.append(line.rstrip("\n"))
            if screenshot and PERIOD.match(log[-1]):
                time.sleep(0.5)
                shot = self.x.screenshot()
        process.wait(timeout=60)
        text = "\n".join(log)
        self.assertEqual(process.returncode, 0, text)
        reports = [line for line in log if "Render_Vulkan" in line or "VUID" in line]
        self.assertEqual(reports, [], text)
        return log, text, cwd, shot

    def test_captures_and_the_letterboxed_window(self):
        self.out = tempfile.mkdtemp(prefix="nvn_window-out-")
        self.addCleanup(shutil.rmtree, self.out, True)
        log, text, cwd, shot = self.run_title({"RT_FPS": "60", "RT_CAPTURE": "10,20", "RT_OUTPUT_DIR": self.out},
                                              screenshot=True)
        swapchains = [SWAPCHAIN.match(line) for line in log if SWAPCHAIN.match(line)]
        self.assertEqual(len(swapchains), 1, text)
        width, height, fmt, _ = map(int, swapchains[0].groups())
        self.assertEqual((width, height), SCREEN, text)
        self.assertEqual(fmt, 44, text)  # B8G8R8A8_UNORM for an RGBA8 UNORM texture
        for n in (10, 20):
            path = os.path.join(self.out, "frame_%d.png" % n)
            described = subprocess.run(["file", path], capture_output=True, text=True).stdout
            self.assertIn("PNG image data, 64 x 64", described, text)
            self.assertEqual(png_pixels(path), (64, 64, {colour(n)}), text)
        self.assertEqual(sorted(name for name in os.listdir(self.out) if name.startswith("frame_")), ["frame_10.png", "frame_20.png"], text)
        # The square texture in the 1920 x 1200 window: 1200 x 1200 at x = 360.
        self.assertIsNotNone(shot, text)
        last = bytes(colour(FRAMES))
        for y in (0, 599, 1199):
            row = shot[y]
            self.assertEqual(row[3 * 359:3 * 360], b"\0\0\0", (y, text))
            self.assertEqual(row[3 * 360:3 * 1560], last * 1200, (y, text))
            self.assertEqual(row[3 * 1560:3 * 1561], b"\0\0\0", (y, text))
            self.assertEqual(row[:3 * 360], b"\0" * 3 * 360, y)

    def test_the_acquire_period_follows_the_frame_rate(self):
        # A small window without the validation layers: a software present
        # of the whole screen takes longer than a frame in the sanitizer build.
        small = {"RT_WINDOW": "windowed", "RT_WINDOW_SIZE": "160x120"}
        del self.env["RT_VK_VALIDATION"]
        for fps, expected_ms in (("60", 1000 / 60), ("30", 1000 / 30)):
            with self.subTest(fps=fps):
                log, text, _, _ = self.run_title({**small, "RT_FPS": fps})
                periods = [int(PERIOD.match(line).group(1)) for line in log if PERIOD.match(line)]
                self.assertEqual(len(periods), 1, text)
                # About the frame's period: a loaded machine misses a frame
                # now and then and lengthens the mean, well short of the next
                # rate's period, or wakes late for the first acquire measured
                # and shortens it a little.
                self.assertGreater(periods[0] / 1000, expected_ms * 0.9, text)
                self.assertLess(periods[0] / 1000, expected_ms * 1.5, text)
                self.assertIn("[rt] nvn window: frame rate %s (RT_FPS)" % fps, log, text)


if __name__ == "__main__":
    unittest.main()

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
import time
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

WIDTH, HEIGHT = 1280, 720
QUEUED = "[rt] debug: frames 120 queued"
COMPOSITE = re.compile(r"\[zunt-vulkan\] Headless Composite #(\d+), (\d+) layers$")


def pattern(x, y):
    """The frame's RGB at (x, y), as pattern() in gpu_present.c."""
    return (x & 0xFF, y & 0xFF, (x + 2 * y) // 8 & 0xFF)


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class Xvfb:
    """A private X server of the frame's size."""
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                                         "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def screenshot(self):
        """The root window's RGB bytes, row after row."""
        return subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                              capture_output=True, check=True).stdout

    def close(self):
        self.process.terminate()
        self.process.wait()


class GpuPresentTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        self.env.update(RT_GPU="driver", RT_GPU_RENDERER="vulkan", RT_OVERLAY="0")

    def run_title(self, env, screenshot=None):
        """The log lines; with a screen, its picture taken while the last
        frame is held."""
        process, cwd = titles.start("gpu_present", "checked", {**self.env, **env})
        self.addCleanup(shutil.rmtree, cwd, True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        log, shot = [], None
        while True:
            line = process.stderr.readline()
            if not line:
                break
            log.append(line.rstrip("\n"))
            if screenshot and log[-1] == QUEUED:
                time.sleep(0.5)
                shot = screenshot()
        process.wait(timeout=120)
        text = "\n".join(log)
        self.assertEqual(process.returncode, 0, text)
        self.assertIn("[rt] debug: failures 0", log, text)
        self.assertIn(QUEUED, log, text)
        return log, text, shot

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
        self.assertEqual(len(picture), WIDTH * HEIGHT * 3)
        wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)
                 if tuple(picture[3 * (y * WIDTH + x):3 * (y * WIDTH + x) + 3]) != pattern(x, y)]
        self.assertEqual(len(wrong), 0, "first differing pixels %s" % wrong[:8])

    def test_window_shows_the_frame_pixel_for_pixel(self):
        for tool in ("Xvfb", "import"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing")
        x = Xvfb()
        self.addCleanup(x.close)
        env = {"DISPLAY": x.display, "RT_HEADLESS": "0", "RT_NO_LAUNCHER": "1", "RT_WINDOW": "borderless",
               "RT_WINDOW_SIZE": "%dx%d" % (WIDTH, HEIGHT)}
        log, text, shot = self.run_title(env, x.screenshot)
        self.assertIn("[rt] gpu  video_core up: Vulkan, windowed renderer, asynchronous", log, text)
        self.assertEqual(len(shot), WIDTH * HEIGHT * 3, text)
        wrong = [(x_, y) for y in range(HEIGHT) for x_ in range(WIDTH)
                 if tuple(shot[3 * (y * WIDTH + x_):3 * (y * WIDTH + x_) + 3]) != pattern(x_, y)]
        self.assertEqual(len(wrong), 0, "first differing pixels %s" % wrong[:8])


if __name__ == "__main__":
    unittest.main()

"""What the gpu_present tests share: lavapipe as the only Vulkan driver, a
private Xvfb of the frame's size read back with ImageMagick's import, and a
run of one build of the title under ovit (RT_GPU=driver
RT_GPU_RENDERER=vulkan, overlay off) that keeps its log and, with a screen,
the picture of the last frame while the title holds it."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

WIDTH, HEIGHT = 1280, 720
QUEUED = "[rt] debug: frames 120 queued"


class PresentTest(unittest.TestCase):
    TITLE = "gpu_present"

    def setUp(self):
        self.env = titles.lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        self.env.update(RT_GPU="driver", RT_GPU_RENDERER="vulkan", RT_OVERLAY="0")

    def run_title(self, env, screenshot=None, cwd=None):
        """The log lines (standard error, then the video core's lines on
        standard output); with a screen, its picture taken while the last
        frame is held. A working folder given is kept (the caller's)."""
        output = tempfile.TemporaryFile("w+")
        self.addCleanup(output.close)
        process, cwd_used = titles.start(self.TITLE, "checked", {**self.env, **env}, cwd=cwd, stdout=output)
        if cwd is None:
            self.addCleanup(shutil.rmtree, cwd_used, True)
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
        output.seek(0)
        log += output.read().splitlines()
        text = "\n".join(log)
        self.assertEqual(process.returncode, 0, text)
        self.assertIn("[rt] debug: failures 0", log, text)
        self.assertIn(QUEUED, log, text)
        return log, text, shot

    def screen(self):
        """A private Xvfb and the environment of a borderless window on it."""
        for tool in ("Xvfb", "import"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing")
        x = titles.Xvfb(WIDTH, HEIGHT)
        self.addCleanup(x.close)
        env = {"DISPLAY": x.display, "RT_HEADLESS": "0", "RT_NO_LAUNCHER": "1", "RT_WINDOW": "borderless",
               "RT_WINDOW_SIZE": "%dx%d" % (WIDTH, HEIGHT)}
        return x, env

    def windowed_run(self, env=None, cwd=None):
        """The log and the window's picture of a windowed run."""
        x, screen_env = self.screen()
        log, text, shot = self.run_title({**screen_env, **(env or {})}, x.screenshot, cwd)
        self.assertIn("[rt] gpu  video_core up: Vulkan, windowed renderer, asynchronous", log, text)
        self.assertEqual(len(shot), WIDTH * HEIGHT * 3, text)
        return log, text, shot


def pixel(shot, x, y):
    at = 3 * (y * WIDTH + x)
    return tuple(shot[at:at + 3])


def wrong_pixels(shot, expected, tolerance=0):
    """Pixels whose colour differs from expected(x, y) by more than the
    tolerance in a component; expected gives None for pixels not compared."""
    wrong = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            want = expected(x, y)
            if want is None:
                continue
            got = pixel(shot, x, y)
            if any(abs(g - w) > tolerance for g, w in zip(got, want)):
                wrong.append(((x, y), got, want))
    return wrong

"""The input service under ovit: a lifted title maps the HID block and
reads the pad after each presented frame; a scripted press shows on
exactly its frames, a bad script stops the run, and under an X server a
key typed with xdotool reaches the title."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402


class HidTitle(unittest.TestCase):
    def run_title(self, **env):
        result = titles.run("hid", "direct", dict(env, HID_TITLE_CASE="0"))
        self.addCleanup(titles.cleanup, result)
        return result

    def test_scripted_press_on_its_frames(self):
        result = self.run_title(RT_INPUT="10:A:5")
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: hid map 0x0 style 2", result.log, text)
        self.assertIn("[rt] debug: A down on frames 10 11 12 13 14", result.log, text)
        # The first sample came with the block; then one per frame.
        self.assertIn("[rt] debug: last sampling number 41", result.log, text)
        self.assertIn("[rt] debug: hid unmap 0x0", result.log, text)
        self.assertTrue(any(line.startswith("[rt] hid: input script 10:A:5 starts at frame 10 (t=")
                            for line in result.log), text)

    def test_repeating_press_with_an_end(self):
        result = self.run_title(RT_INPUT="5~30:A:2/10", RT_PRESS_PLUS_AT="1")
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: A down on frames 5 6 15 16 25 26", result.log, text)
        self.assertTrue(any(line.startswith("[rt] hid: input script 5~30:A:2/10 ends at frame 30 (t=")
                            for line in result.log), text)

    def test_no_script_no_buttons(self):
        result = self.run_title()
        self.assertEqual(result.code, 0, "\n".join(result.log))
        self.assertIn("[rt] debug: A down on frames", result.log)
        self.assertFalse(any("input script" in line for line in result.log))

    def test_bad_script_stops_at_first_use(self):
        result = self.run_title(RT_INPUT="100:a")
        self.assertEqual(result.code, 70)
        self.assertTrue(any('RT_INPUT: unknown button "a" in "100:a"' in line for line in result.log),
                        "\n".join(result.log))


@unittest.skipUnless(os.environ.get("DISPLAY") and shutil.which("xdotool"), "no X server (run under xvfb-run)")
class HidTitleWindow(unittest.TestCase):
    def test_typed_key_reaches_the_title(self):
        folder = titles.title_dir("hid")
        cwd = tempfile.mkdtemp(prefix="title-hid-")
        self.addCleanup(shutil.rmtree, cwd, True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("RT_")}
        env.update(RT_GAME_MODULE=os.path.join(folder, "libzrgame.so"), RT_SETTINGS=os.devnull, HOME=cwd,
                   XDG_CONFIG_HOME=cwd, HID_TITLE_CASE="1", RT_NO_LAUNCHER="1")
        log_path = os.path.join(cwd, "stderr.txt")
        with open(log_path, "w") as log_file:
            process = subprocess.Popen([titles.OVIT, os.path.join(folder, "image.bin"),
                                        os.path.join(folder, "symbols.txt")], cwd=cwd, env=env, stderr=log_file)
        self.addCleanup(process.kill)
        # A loaded machine can take long to start the sanitizer build; the
        # wait ends early if the run ends without a window.
        window = []
        deadline = time.monotonic() + 90
        while not window and time.monotonic() < deadline and process.poll() is None:
            window = subprocess.run(["xdotool", "search", "--name", "^Quellbarrow Dudori$"], capture_output=True,
                                    text=True).stdout.split()
            time.sleep(0.2)
        if not window:
            with open(log_path) as stream:
                self.fail("the window did not open (exit %s):\n%s" % (process.poll(), stream.read()))
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], capture_output=True, timeout=10)
        # Z is the keyboard's A; held a while so that frames sample it.
        subprocess.run(["xdotool", "keydown", "z"], check=True, timeout=10)
        time.sleep(0.5)
        subprocess.run(["xdotool", "keyup", "z"], check=True, timeout=10)
        process.wait(timeout=60)
        with open(log_path) as stream:
            log = stream.read()
        self.assertEqual(process.returncode, 0, log)
        self.assertIn("[rt] debug: A seen on frame", log)


if __name__ == "__main__":
    unittest.main()

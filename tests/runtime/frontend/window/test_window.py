"""The host window in a real X server, used the way a player uses it: the
window is found by its title and measured with xwininfo, keys are typed
with xdotool, the window manager closes it (wmctrl), a screenshot shows it,
and a virtual gamepad of SDL stands in for a real one.

Runs under xvfb-run (-screen 0 1920x1080x24); openbox is started here."""
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

PROBE = os.environ["PROBE"]
TITLE = "Quellbarrow Dudori"
PS4 = (0x054C, 0x09CC)  # a Sony pad: face buttons Cross, Circle, Square, Triangle
WAIT = 60.0  # seconds to wait for the X server or the probe to catch up: a loaded machine is slow

_openbox = None


def setUpModule():
    global _openbox
    if not os.environ.get("DISPLAY"):
        raise unittest.SkipTest("no X server (run under xvfb-run)")
    _openbox = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:  # openbox is up once it owns the EWMH root property
        if subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    # Without the window manager the tests of borders, closing and resizing would fail one by one.
    raise RuntimeError("openbox did not start within %.0f s" % WAIT)


def tearDownModule():
    if _openbox is not None:
        _openbox.terminate()
        _openbox.wait(timeout=10)


def clean_env(**changes):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k not in ("SDL_VIDEODRIVER",)}
    env["RT_TRACE_SVC"] = "1"  # no trace notice
    env["HOME"] = tempfile.gettempdir()
    env["RT_SETTINGS"] = os.devnull  # no player's settings file
    # The virtual gamepad's events count even while another window has focus.
    env["SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"] = "1"
    env.update(changes)
    return env


def run(args, check=True):
    r = subprocess.run(args, capture_output=True, text=True, timeout=30)
    if check and r.returncode != 0:
        raise AssertionError("%s: %s" % (args, r.stderr))
    return r.stdout


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Probe:
    """One run of the window probe: its log lines, its replies, its window."""

    def __init__(self, args=(), cwd=None, **env):
        self.process = subprocess.Popen([PROBE, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=clean_env(**env), cwd=cwd)
        self.lines = []
        self.replies = queue.Queue()
        self.stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.stderr_reader.start()
        threading.Thread(target=self._read_stdout, daemon=True).start()

    def _read_stderr(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))

    def _read_stdout(self):
        for line in self.process.stdout:
            self.replies.put(line.rstrip("\n"))

    def reply(self):
        return self.replies.get(timeout=WAIT)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.reply()

    def ask_until(self, command, expected):
        return wait_for(lambda: self.ask(command) == expected and expected, "%s == %s" % (command, expected))

    def pad(self):
        words = self.ask("pad").split()
        return int(words[1], 16), tuple(int(w) for w in words[2:])

    def log_line(self, pattern):
        return wait_for(lambda: next((l for l in self.lines if re.search(pattern, l)), None), pattern)

    def finish(self):
        """Waits for the end of the process; its exit code."""
        code = self.process.wait(timeout=WAIT)
        self.stderr_reader.join(timeout=WAIT)
        return code

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=WAIT)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:  # a pipe the process left broken
                pass
        # The X server drops the window of a killed client a moment later.
        wait_for(lambda: not window_ids(), "the window gone")


def window_ids(pid=None):
    """The windows titled as ours (of one process)."""
    by_pid = ["--pid", str(pid)] if pid is not None else []
    r = subprocess.run(["xdotool", "search", *by_pid, "--name", "^%s$" % TITLE], capture_output=True, text=True)
    return r.stdout.split()


def window_size(window_id):
    info = run(["xwininfo", "-id", window_id])
    return (int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1)))


class WindowTest(unittest.TestCase):
    def open(self, args=(), cwd=None, **env):
        probe = Probe(args, cwd, **env)
        self.addCleanup(probe.stop)
        reply = probe.reply()
        if "--pad-first" in args:
            self.assertRegex(reply, r"^attached \d+$")
            reply = probe.reply()
        self.assertEqual(reply, "open 1", "\n".join(probe.lines))
        window_id = wait_for(lambda: window_ids(probe.process.pid), "the probe's window")
        self.assertEqual(window_ids(), window_id)
        return probe, window_id[0]

    def focus(self, window_id):
        run(["xdotool", "windowactivate", "--sync", window_id], check=False)
        run(["xdotool", "windowfocus", "--sync", window_id])


class OpenWindow(WindowTest):
    def test_one_window_of_1280x720_on_x11(self):
        probe, window_id = self.open(["--paint"])
        self.assertEqual(window_size(window_id), (1280, 720))
        line = probe.log_line(r"window: \d+x\d+ pixels")
        self.assertRegex(line, r"^\[rt\] window: 1280x720 pixels, SDL 2\.26\.\d+, video driver x11$")
        # The window-system description carries X11 (kind 2) and this window.
        self.assertEqual(probe.ask("info"), "info 2 %d" % int(window_id))
        self.assertEqual(probe.ask("layout"), "layout 1280 720 0 0 1280 720")

    def test_screenshot_shows_the_window_at_its_size(self):
        probe, window_id = self.open(["--paint"])
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.png")
            run(["import", "-window", "root", shot])
            self.assertEqual(run(["identify", "-format", "%wx%h", shot]), "1920x1080")
            # The magenta the probe painted covers exactly the window's inside.
            box = run(["convert", shot, "-fill", "black", "+opaque", "#ff00ff", "-format", "%@", "info:"])
        self.assertRegex(box, r"^1280x720\+\d+\+\d+$")

    def test_close_by_the_window_manager_exits_with_0(self):
        probe, window_id = self.open()
        run(["wmctrl", "-c", TITLE])
        self.assertEqual(probe.finish(), 0)
        self.assertIn("[rt] window: closed", probe.lines)
        self.assertEqual(window_ids(), [])

    def test_borderless_covers_the_screen(self):
        probe, window_id = self.open(RT_WINDOW="borderless")
        wait_for(lambda: window_size(window_id) == (1920, 1080), "a 1920x1080 window")
        self.assertIn("[rt] window: 1920x1080 pixels (borderless), SDL", "\n".join(probe.lines))

    def test_window_size_option(self):
        probe, window_id = self.open(RT_WINDOW_SIZE="960x540 and more")
        self.assertEqual(window_size(window_id), (960, 540))
        probe.log_line(r"window: 960x540 pixels, ")

    def test_reapply_resizes_centres_and_chooses_again(self):
        probe, window_id = self.open(["--then", "RT_WINDOW_SIZE=1600x900"], RT_RES="auto")
        self.assertEqual(window_size(window_id), (1600, 900))
        x = int(re.search(r"Absolute upper-left X: +(-?\d+)", run(["xwininfo", "-id", window_id])).group(1))
        self.assertLessEqual(abs(x - (1920 - 1600) // 2), 10)  # centred, give or take the frame's border
        sizes = [l for l in probe.lines if re.match(r"\[rt\] window: \d+x\d+ pixels", l)]
        self.assertEqual([l.split()[2] for l in sizes], ["1280x720", "1600x900"])
        self.assertEqual(probe.ask("layout"), "layout 1600 900 0 0 1600 900")

    def test_reapply_switches_to_borderless(self):
        probe, window_id = self.open(["--then", "RT_WINDOW=borderless"])
        self.assertEqual(window_size(window_id), (1920, 1080))
        probe.log_line(r"window: 1920x1080 pixels \(borderless\)")

    def test_resize_and_minimise_follow_the_window(self):
        probe, window_id = self.open()
        run(["xdotool", "windowsize", window_id, "1600", "1000"])
        probe.ask_until("layout", "layout 1600 1000 0 50 1600 950")
        self.assertEqual(probe.ask("shown"), "shown 1")
        run(["xdotool", "windowminimize", "--sync", window_id])
        probe.ask_until("shown", "shown 0")
        run(["xdotool", "windowactivate", "--sync", window_id])
        probe.ask_until("shown", "shown 1")


class DirectPlay(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("FIXTURE_MODULE"), "no fixture game module")
    def test_ovit_opens_the_window_after_loading_the_module(self):
        # The game image is an empty file, too short for the module, so the
        # run stops after opening the window; the order of the log lines is
        # start-up's.
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "image.bin"), "wb").close()
            # Straight to the game: with a window and the NVN layer the
            # start screen would wait for Play.
            env = clean_env(RT_GAME_MODULE=os.environ["FIXTURE_MODULE"], XDG_CONFIG_HOME=folder,
                            RT_NO_LAUNCHER="1")
            r = subprocess.run([os.environ["OVIT"], os.path.join(folder, "image.bin")], capture_output=True,
                               text=True, env=env, timeout=60, stdin=subprocess.DEVNULL)
        lines = r.stderr.splitlines()
        window = [i for i, l in enumerate(lines) if re.match(
            r"^\[rt\] window: 1280x720 pixels, SDL 2\.26\.\d+, video driver x11$", l)]
        module = [i for i, l in enumerate(lines) if l.startswith("[rt] game: ") and " functions, image " in l]
        self.assertTrue(window and module, r.stderr)
        self.assertLess(module[0], window[0])
        self.assertEqual(r.returncode, 70, r.stderr)


class Refusals(unittest.TestCase):
    def test_bad_settings_and_drivers_stop(self):
        cases = [({"SDL_VIDEODRIVER": "dummy"}, "window: unsupported SDL video driver dummy"),
                 # No display: SDL's quiet fall-back to its off-screen driver is no window either.
                 ({"DISPLAY": "", "WAYLAND_DISPLAY": ""},
                  "window: SDL_Init failed: no display: SDL video driver offscreen (RT_HEADLESS=1 runs without a "
                  "window)"),
                 ({"RT_WINDOW_SIZE": "abc"}, "window: RT_WINDOW_SIZE=abc (expected <width>x<height>)"),
                 ({"RT_WINDOW_SIZE": "0x720"}, "window: RT_WINDOW_SIZE=0x720 (expected <width>x<height>)"),
                 ({"RT_WINDOW_SIZE": "99999999999x720"},
                  "window: RT_WINDOW_SIZE=99999999999x720 (expected <width>x<height>)")]
        for env, message in cases:
            with self.subTest(env=env):
                r = subprocess.run([PROBE], capture_output=True, text=True, env=clean_env(**env), timeout=30,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 70, r.stderr)
                self.assertIn("[rt] FATAL: " + message, r.stderr.splitlines())
                self.assertEqual(window_ids(), [])

    def test_headless_values(self):
        for value, headless in (("", True), ("1", True), ("00", True), ("0", False)):
            with self.subTest(RT_HEADLESS=value):
                probe = Probe(RT_HEADLESS=value)
                try:
                    self.assertEqual(probe.reply(), "open %d" % (0 if headless else 1))
                    if headless:
                        self.assertEqual(window_ids(), [])
                        self.assertEqual(probe.ask("info"), "info 0 0")
                        self.assertEqual(probe.ask("layout"), "layout 1280 720 0 0 1280 720")
                finally:
                    probe.stop()


class Keyboard(WindowTest):
    def test_key_z_is_button_a_in_the_trace(self):
        probe, window_id = self.open(RT_TRACE_INPUT="1")
        self.focus(window_id)
        # Held until the trace shows it: a press and release sent together can
        # reach a loaded probe in one batch of events, between two samples.
        run(["xdotool", "keydown", "--window", window_id, "z"])
        try:
            pressed = probe.log_line(r"input: t=.* buttons 0x1$")
        finally:
            run(["xdotool", "keyup", "--window", window_id, "z"])
        self.assertRegex(pressed, r"^\[rt\] input: t=\d+\.\d{4} buttons 0x1$")
        probe.log_line(r"input: t=.* buttons 0x0$")

    def test_keys_make_the_left_stick(self):
        probe, window_id = self.open()
        self.focus(window_id)
        run(["xdotool", "keydown", "w", "keydown", "d"])
        try:
            wait_for(lambda: probe.pad() == (0, (23170, 23170, 0, 0)), "W+D on the left stick")
        finally:
            run(["xdotool", "keyup", "w", "keyup", "d"])
        wait_for(lambda: probe.pad() == (0, (0, 0, 0, 0)), "the keys released")

    def test_debug_key_held_with_repeats_sets_its_flag_once(self):
        probe, window_id = self.open(RT_DEBUG="on")
        self.focus(window_id)
        run(["xdotool", "keydown", "F9"])
        try:
            wait_for(lambda: int(probe.ask("repeats").split()[1]) >= 3, "the X server's key repeats")
        finally:
            run(["xdotool", "keyup", "F9"])
        self.assertEqual(probe.ask("take"), "take 1 0 0 0")
        self.assertEqual(probe.ask("take"), "take 0 0 0 0")
        # Debug mode without a presented frame: the title stays plain.
        time.sleep(1.2)
        self.assertEqual(window_ids(probe.process.pid), [window_id])


class Gamepad(WindowTest):
    def attach(self, probe, ids=PS4):
        self.assertRegex(probe.ask("attach %d %d" % ids), r"^attached \d+$")
        probe.log_line(r"^\[rt\] input: controller connected: Probe Pad$")

    def test_sticks_through_the_dead_zone(self):
        probe, window_id = self.open()
        self.attach(probe)
        cases = [((18022, 0), (16384, 0)),      # 55 %
                 ((1638, 0), (0, 0)),           # 5 %: dead zone
                 ((32767, -32767), (23170, 23170))]  # the full diagonal, up and right
        for (x, y), expected in cases:
            with self.subTest(axes=(x, y)):
                self.assertEqual(probe.ask("axis 0 %d" % x), "ok")
                self.assertEqual(probe.ask("axis 1 %d" % y), "ok")
                wait_for(lambda: probe.pad()[1][:2] == expected, "left stick %s" % (expected,))
        # The right stick and a trigger beyond 12288 (ZL).
        probe.ask("axis 0 0")
        probe.ask("axis 1 0")
        probe.ask("axis 2 -32768")
        probe.ask("axis 4 20000")
        wait_for(lambda: probe.pad() == (0x100, (0, 0, -32767, 0)), "right stick left and ZL")

    def test_keyboard_wins_a_tie(self):
        probe, window_id = self.open()
        self.attach(probe)
        self.focus(window_id)
        probe.ask("axis 0 32767")  # pad full right: length 32767
        wait_for(lambda: probe.pad()[1][:2] == (32767, 0), "the pad's stick")
        run(["xdotool", "keydown", "w"])  # keyboard full up: the same length
        try:
            wait_for(lambda: probe.pad()[1][:2] == (0, 32767), "the keyboard's stick")
        finally:
            run(["xdotool", "keyup", "w"])
        wait_for(lambda: probe.pad()[1][:2] == (32767, 0), "the pad's stick again")

    def test_face_buttons_by_labels_and_by_positions(self):
        # South is button 0 of the virtual pad; on a Sony pad it is Cross.
        for layout, bit, confirms in (("labels", 0x1, "confirms 1"), ("positions", 0x2, "confirms 0")):
            with self.subTest(RT_BUTTONS=layout):
                probe, window_id = self.open(RT_BUTTONS=layout)
                self.attach(probe)
                probe.ask("button 0 1")
                wait_for(lambda: probe.pad()[0] == bit, "bottom button 0x%x" % bit)
                probe.ask("button 0 0")
                wait_for(lambda: probe.pad()[0] == 0, "released")
                self.assertEqual(probe.ask("confirms"), confirms)
                probe.stop()

    def test_pad_present_at_start_is_opened(self):
        probe, window_id = self.open(["--pad-first"], RT_BUTTONS="labels")
        connected = probe.log_line(r"input: controller connected: Probe Pad$")
        self.assertNotIn("[rt] input: no controller connected (keyboard: input)", probe.lines)
        self.assertLess(probe.lines.index(connected), len([l for l in probe.lines if "window: " not in l]))
        self.assertEqual(probe.ask("confirms"), "confirms 1")  # the first pad's bottom button is Cross

    def test_mapping_file_of_the_working_folder(self):
        mapping = ("03000000341200007856000000000000,Mapped Pad,a:b0,b:b1,x:b3,y:b2,back:b8,start:b9,"
                   "leftshoulder:b4,rightshoulder:b5,leftx:a0,lefty:a1,rightx:a3,righty:a4,platform:Linux,\n")
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "gamecontrollerdb.txt"), "w") as f:
                f.write(mapping)
            probe, _ = self.open(cwd=folder)
            probe.log_line(r"^\[rt\] input: gamecontrollerdb.txt: 1 controller mapping\(s\) added$")
            probe.stop()
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "gamecontrollerdb.txt"))  # a folder: refused, not read
            probe, _ = self.open(cwd=folder)
            probe.log_line(r"^\[rt\] input: gamecontrollerdb.txt: not a regular file$")

    def test_pad_removed_and_buttons_released(self):
        probe, window_id = self.open()
        self.attach(probe)
        probe.ask("button 9 1")  # left shoulder: L
        wait_for(lambda: probe.pad()[0] == 0x40, "L")
        self.assertEqual(probe.ask("detach"), "ok")
        probe.log_line(r"^\[rt\] input: controller disconnected: Probe Pad$")
        wait_for(lambda: probe.pad()[0] == 0, "nothing held once the pad is gone")


if __name__ == "__main__":
    unittest.main()

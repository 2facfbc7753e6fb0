"""The start screen in the window: ovit on a test title under Xvfb with
lavapipe and the validation layers. RT_UI_TEST presses Play; a solid
background picture shows through the start page and is dimmed on the
others (checked on ImageMagick screenshots); Escape leaves the settings
page; a setting made by the test script reaches the game."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

RED = (200, 40, 40)


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                path = os.path.join(folder, name)
                return {"VK_ICD_FILENAMES": path, "VK_DRIVER_FILES": path}
    return None


def solid_png(path, width, height, colour):
    """A PNG of one colour, written by hand (RGB, 8 bits)."""
    row = b"\x00" + bytes(colour) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class Xvfb:
    """A private X server of 1920 x 1080 x 24."""
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten",
                                         "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def pixel(self, x, y):
        out = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
                              "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return tuple(out[:3])

    def gray(self, x, y, width, height):
        """The grey levels of a rectangle of the screen, row by row."""
        return subprocess.run(["import", "-display", self.display, "-window", "root", "-crop",
                               "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8", "gray:-"],
                              capture_output=True, check=True).stdout

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.display}, check=True)

    def close(self):
        self.process.terminate()
        self.process.wait()


class StartScreen(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        for tool in ("Xvfb", "import", "xdotool"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing")
        self.x = Xvfb()
        self.addCleanup(self.x.close)
        self.env.update(DISPLAY=self.x.display, RT_HEADLESS="0", RT_GPU="nvn", RT_VK_VALIDATION="1")

    def start(self, title, env):
        process, cwd = titles.start(title, "direct", {**self.env, **env})
        self.addCleanup(shutil.rmtree, cwd, True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def wait_for(self, process, prefix, log):
        while True:
            line = process.stderr.readline()
            if not line:
                self.fail("no line %r:\n%s" % (prefix, "".join(log)))
            log.append(line)
            if line.startswith(prefix):
                return

    def finish(self, process, log):
        _, out = process.communicate(timeout=120)
        log.extend(out.splitlines(keepends=True))
        return [line.rstrip("\n") for line in log]

    def assertNoValidationReports(self, log):
        reports = [line for line in log if "Render_Vulkan" in line or "VUID" in line]
        self.assertEqual(reports, [], "\n".join(log))

    def settled_pixel(self, wanted, seconds=15):
        """Pixel (10, 10) once it is one of the wanted colours (the first
        frames of a large window take a while on lavapipe), else the last."""
        end = time.monotonic() + seconds
        while True:
            pixel = self.x.pixel(10, 10)
            if any(all(abs(a - b) <= 2 for a, b in zip(pixel, colour)) for colour in wanted) or time.monotonic() > end:
                return pixel
            time.sleep(0.25)

    def assertNear(self, pixel, colour, log):
        self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(pixel, colour)), "%s != %s\n%s" % (pixel, colour, log))

    def test_script_plays_from_the_build_page(self):
        result = titles.run("nvn_device", "direct", {**self.env, "RT_UI_TEST": "page=build,play@0.5"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIsNone(titles.lines_in_order(result.log, [
            "[rt] start screen: shown (ImGui 1.86; settings file ",
            "[rt] start screen: RT_UI_TEST: play",
            "[rt] start screen: play",
            "[rt] nvn: device initialized",
            "[rt] guest exited with code 0"]), text)
        self.assertNoValidationReports(result.log)

    def test_background_shows_on_the_start_page_dimmed_elsewhere_and_escape_leaves_settings(self):
        folder = tempfile.mkdtemp(prefix="start-screen-")
        self.addCleanup(shutil.rmtree, folder, True)
        picture = os.path.join(folder, "red.png")
        solid_png(picture, 64, 48, RED)
        # A window as large as the screen (from the settings file, so that its row stays editable): the root
        # window's pixel (10, 10) is the window's.
        settings = os.path.join(folder, "settings.ini")
        with open(settings, "w") as out:
            out.write("RT_WINDOW_SIZE=1920x1080\n")
        log = []
        process = self.start("nvn_device", {"RT_UI_BACKGROUND": picture, "RT_UI_TEST": "page=settings,play@25",
                                            "RT_SETTINGS": settings})
        self.wait_for(process, "[rt] start screen: shown", log)
        # Dimmed by black at alpha 183: (56, 11, 11) on a UNORM target, (112, 18, 18) on an sRGB one.
        dims = [tuple(int(c * (255 - 183) / 255 + 0.5) for c in RED), (112, 18, 18)]
        dimmed = self.settled_pixel(dims)
        self.assertIn(dimmed, dims, "".join(log))
        self.x.xdotool("search", "--name", "Quellbarrow Dudori", "windowfocus", "--sync")
        # Down to the window-size field and edit it: Escape ends the editing, the page stays.
        # The three Downs come 60 ms apart, within a frame or two: each one still moves a row.
        # (then one key a second: a frame of this large window takes a few hundred ms here)
        for keys in (["Down", "Down", "Down"], ["Return"], ["Escape"]):
            self.x.xdotool("key", "--delay", "60", *keys)
            time.sleep(1.0)
        self.assertEqual(self.x.pixel(10, 10), dimmed, "".join(log))
        # Nothing edited now: Escape goes back to the start page.
        self.x.xdotool("key", "Escape")
        # As long a wait as the first frame's: on a loaded machine the next frames come seconds apart.
        self.assertNear(self.settled_pixel([RED]), RED, "".join(log))
        # Back on the start page Play has the focus: keypad Enter plays at once. The script's play at 25 s only
        # bounds the case on a loaded machine; until then the window drew frames of the whole screen.
        self.x.xdotool("key", "KP_Enter")
        lines = self.finish(process, log)
        self.assertEqual(process.returncode, 0, "\n".join(lines))
        self.assertIn("[rt] start screen: background %s (64x48)" % picture, lines)
        self.assertNoValidationReports(lines)

    # The page title's band of the 1280 x 720 window centred on the screen:
    # the title's line below the page padding (3 x 20 px), nothing else.
    BAND = (320 + 40, 180 + 50, 800, 60)
    FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    TITLE = "Quellbarrow Dudori"

    def title_band(self):
        return self.x.gray(*self.BAND)

    def lit_width(self, band):
        """From the title's first letter to its last (greys above 128)."""
        width = self.BAND[2]
        columns = [i % width for i, v in enumerate(band) if v > 128]
        return max(columns) - min(columns) + 1 if columns else 0

    def settled_title(self, seconds=20):
        end = time.monotonic() + seconds
        while True:
            band = self.title_band()
            if self.lit_width(band) > 0 or time.monotonic() > end:
                return band
            time.sleep(0.25)

    def reference_width(self):
        """The title's width as ImageMagick draws it in the font at the
        title's size: 40 px from the ascender to the descender (the font's
        hhea ascent minus descent), converted to ImageMagick's em size."""
        with open(self.FONT, "rb") as font:
            data = font.read()
        tables = {data[12 + 16 * i:16 + 16 * i]: struct.unpack(">I", data[20 + 16 * i:24 + 16 * i])[0]
                  for i in range(struct.unpack(">H", data[4:6])[0])}
        units = struct.unpack(">H", data[tables[b"head"] + 18:tables[b"head"] + 20])[0]
        ascent, descent = struct.unpack(">hh", data[tables[b"hhea"] + 4:tables[b"hhea"] + 8])
        em = 40.0 * units / (ascent - descent)
        size = subprocess.run(["convert", "-background", "black", "-fill", "white", "-font", self.FONT,
                               "-pointsize", "%.3f" % em, "label:" + self.TITLE, "-trim", "-format", "%w", "info:"],
                              capture_output=True, text=True, check=True).stdout
        return int(size)

    def test_truetype_title_and_enter_opens_the_settings_page(self):
        if not os.path.exists(self.FONT):
            self.skipTest("fonts-dejavu-core is not installed")
        log = []
        process = self.start("nvn_device", {"RT_UI_TEST": "play@60"})
        self.wait_for(process, "[rt] start screen: shown", log)
        band = self.settled_title()
        start_width = self.lit_width(band)
        # The title in the TrueType font at twice the base size: as wide as
        # ImageMagick draws it (the bitmap font's is about 14 % wider), with
        # smooth edges between the dark page and the white letters.
        reference = self.reference_width()
        self.assertLessEqual(abs(start_width - reference), reference * 0.02, "%d, ImageMagick %d\n%s" %
                             (start_width, reference, "".join(log)))
        self.assertGreater(sum(1 for v in band if 48 < v < 208), 200, "".join(log))
        self.x.xdotool("search", "--name", "Quellbarrow Dudori", "windowfocus", "--sync")
        # Play has the focus; Down to Settings and Enter opens its page,
        # whose title ("Settings") is shorter than the start page's.
        for key in ("Down", "Return"):
            self.x.xdotool("key", key)
            time.sleep(1.0)
        end = time.monotonic() + 10
        while self.lit_width(self.title_band()) > start_width * 0.6 and time.monotonic() < end:
            time.sleep(0.25)
        self.assertLess(self.lit_width(self.title_band()), start_width * 0.6, "".join(log))
        # Back on the start page Play has the focus again: keypad Enter plays.
        self.x.xdotool("key", "Escape")
        time.sleep(1.0)
        self.x.xdotool("key", "KP_Enter")
        lines = self.finish(process, log)
        self.assertEqual(process.returncode, 0, "\n".join(lines))
        self.assertIsNone(titles.lines_in_order(lines, ["[rt] start screen: play", "[rt] guest exited with code 0"]),
                          "\n".join(lines))
        self.assertNotIn("[rt] start screen: RT_UI_TEST: play", lines)
        self.assertNoValidationReports(lines)

    def test_without_the_font_file_the_built_in_font_is_said(self):
        log = []
        process = self.start("nvn_device", {"RT_UI_TEST": "play@3", "RT_UI_FONT": "/nonexistent/font.ttf"})
        self.wait_for(process, "[rt] start screen: shown", log)
        band = self.settled_title()
        lines = self.finish(process, log)
        self.assertEqual(process.returncode, 0, "\n".join(lines))
        self.assertIn("[rt] start screen: no TrueType font at /nonexistent/font.ttf; the built-in bitmap font", lines)
        # The scaled bitmap font: its own width, not the TrueType font's.
        width = self.lit_width(band)
        self.assertGreater(width, 0, "\n".join(lines))
        if os.path.exists(self.FONT):
            self.assertGreater(abs(width - self.reference_width()), self.reference_width() * 0.05, width)

    def test_a_missing_picture_is_named(self):
        result = titles.run("nvn_device", "direct", {**self.env, "RT_UI_BACKGROUND": "/nonexistent/p.png",
                                                     "RT_UI_TEST": "play@0"})
        self.addCleanup(titles.cleanup, result)
        self.assertEqual(result.code, 0, "\n".join(result.log))
        self.assertIn("[rt] start screen: no background picture /nonexistent/p.png", result.log)

    def test_a_setting_of_the_script_reaches_the_game(self):
        result = titles.run("system", "direct", {**self.env, "RT_UI_TEST": "page=settings,set:RT_LANGUAGE=fr,play@1"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: language fr", result.log, text)


    def fake_tool(self, folder, name, script):
        path = os.path.join(folder, name)
        with open(path, "w") as out:
            out.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)

    def click_in_window(self, x, y):
        """A click at (x, y) of the 1280 x 720 window, which Xvfb shows centred."""
        self.x.xdotool("mousemove", str(320 + x), str(180 + y), "click", "1")

    def run_clicking(self, env, x, y, settle=3.0):
        folder = tempfile.mkdtemp(prefix="start-screen-")
        self.addCleanup(shutil.rmtree, folder, True)
        settings = os.path.join(folder, "settings.ini")
        env = {"RT_SETTINGS": settings, "PATH": folder + ":" + os.environ.get("PATH", ""), **env}
        process = self.start("nvn_device", env)
        log = []
        self.wait_for(process, "[rt] start screen: shown", log)
        time.sleep(settle)
        self.click_in_window(x, y)
        lines = self.finish(process, log)
        self.assertEqual(process.returncode, 0, "\n".join(lines))
        return folder, settings, lines

    def test_browse_stores_the_folder_zenity_prints_and_a_cancel_changes_nothing(self):
        for code, stored in ((0, True), (1, False)):
            with self.subTest(exit_code=code):
                picked = tempfile.mkdtemp(prefix="picked-")
                self.addCleanup(shutil.rmtree, picked, True)
                folder = tempfile.mkdtemp(prefix="tools-")
                self.addCleanup(shutil.rmtree, folder, True)
                self.fake_tool(folder, "zenity", "echo '%s'\nexit %d\n" % (picked, code))
                # The Browse button of the game-files row.
                _, settings, lines = self.run_clicking(
                    {"RT_UI_TEST": "page=settings,play@6", "PATH": folder + ":" + os.environ["PATH"]}, 1182, 674)
                text = open(settings).read() if os.path.exists(settings) else ""
                self.assertEqual("RT_GAME_DIR=%s\n" % picked in text, stored, text + "\n".join(lines))

    def test_open_the_mods_folder_hands_xdg_open_an_encoded_address(self):
        tools = tempfile.mkdtemp(prefix="tools-")
        self.addCleanup(shutil.rmtree, tools, True)
        mods = os.path.join(tools, "m#x")
        seen = os.path.join(tools, "seen.txt")
        self.fake_tool(tools, "xdg-open", "echo \"$1\" > '%s'\n" % seen)
        # The button under the mods folder's line.
        self.run_clicking({"RT_UI_TEST": "page=mods,play@6", "RT_MODS_DIR": mods,
                           "PATH": tools + ":" + os.environ["PATH"]}, 120, 161)
        for _ in range(20):
            if os.path.exists(seen):
                break
            time.sleep(0.25)
        with open(seen) as got:
            self.assertEqual(got.read().strip(), "file://" + tools + "/m%23x")
        self.assertTrue(os.path.isdir(mods))

    def window_manager(self):
        if shutil.which("openbox") is None or shutil.which("wmctrl") is None:
            self.skipTest("openbox or wmctrl is missing")
        manager = subprocess.Popen(["openbox"], env={**os.environ, "DISPLAY": self.x.display},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.terminate)
        time.sleep(1.0)

    def close_window(self, process, log):
        """wmctrl -c on the window: the lines, once the run has ended (at most 10 s later)."""
        subprocess.run(["wmctrl", "-c", "Quellbarrow Dudori"], env={**os.environ, "DISPLAY": self.x.display},
                       check=True)
        _, out = process.communicate(timeout=10)
        log.extend(out.splitlines(keepends=True))
        lines = [line.rstrip("\n") for line in log]
        self.assertEqual(process.returncode, 0, "\n".join(lines))
        self.assertIn("[rt] start screen: window closed", lines)
        self.assertNotIn("[rt] start screen: play", lines)
        return lines

    def test_closing_the_window_ends_the_run_with_code_0(self):
        self.window_manager()
        log = []
        process = self.start("nvn_device", {})
        self.wait_for(process, "[rt] start screen: shown", log)
        time.sleep(1.0)
        self.close_window(process, log)

    def test_closing_the_window_during_a_build_stops_the_build(self):
        self.window_manager()
        log = []
        process = self.start_building({"RT_UI_TEST": "page=build,build"})
        self.wait_for(process, "[rt] build: lift: 1 modules", log)
        lines = self.close_window(process, log)
        self.assertNotIn("[rt] build: the shader cache next (ovit --seed)", lines)

    def start_seed_run(self, env):
        """ovit --seed in a fresh home without game files: the shader step fails at once."""
        home = tempfile.mkdtemp(prefix="seed-run-")
        self.addCleanup(shutil.rmtree, home, True)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k != "DISPLAY"}
        environment.update(HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home, **env)
        process = subprocess.Popen([titles.OVIT, "--seed"], env=environment, cwd=home, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(process.stderr.close)
        return process

    def test_seed_run_without_a_display_builds_without_a_window_and_restarts(self):
        process = self.start_seed_run({"RT_HEADLESS": "0"})
        log = []
        self.wait_for(process, "[rt] continuing as ", log)
        process.kill()
        self.assertTrue(log[-1].rstrip().endswith("/ovit --after-seed"), "".join(log))
        self.assertIsNone(titles.lines_in_order([line.rstrip("\n") for line in log], [
            "[rt] seed: the shader cache, in a run of its own (no Vulkan device here)",
            "[rt] seed: no window (",
            "[rt] seed: failed"]), "".join(log))

    def test_seed_window_is_at_least_320_by_180(self):
        process = self.start_seed_run({"DISPLAY": self.x.display, "RT_WINDOW_SIZE": "200x100"})
        log = []
        self.wait_for(process, "[rt] build: failed", log)
        # The window may show at the asked size for a moment before its
        # minimum applies: wait for the minimum, up to 10 s.
        geometry = ""
        for _ in range(40):
            search = subprocess.run(["xdotool", "search", "--name", "Quellbarrow Dudori", "getwindowgeometry"],
                                    env={**os.environ, "DISPLAY": self.x.display}, capture_output=True, text=True)
            geometry = search.stdout
            if "Geometry: 320x180" in geometry:
                break
            time.sleep(0.25)
        self.assertIn("Geometry: 320x180", geometry, "".join(log))

    # The build page on the real pipeline: a game folder made of the hello title's NSO, built by the lifter and
    # the host's clang and ld.lld (the tools beside ovit), handed to the "--seed" run and back.

    def game_home(self):
        """A fresh home whose settings file names a game folder made of the hello title: (home, settings)."""
        root = tempfile.mkdtemp(prefix="start-screen-build-")
        self.addCleanup(shutil.rmtree, root, True)
        nso = os.path.join(titles.TITLES, "hello", "title.nso")
        self.assertTrue(os.path.exists(nso), nso + " is missing: build the target title_hello")
        game = os.path.join(root, "game")
        os.makedirs(os.path.join(game, "exefs"))
        os.makedirs(os.path.join(game, "romfs"))
        shutil.copyfile(nso, os.path.join(game, "exefs", "main"))
        with open(os.path.join(game, "exefs", "main.npdm"), "wb") as out:
            out.write(b"META" + bytes(124))
        home = os.path.join(root, "home")
        os.makedirs(home)
        settings = os.path.join(root, "settings.ini")
        with open(settings, "w") as out:
            out.write("RT_GAME_DIR=%s\n" % game)
        return home, settings

    def start_building(self, env, program=None, wrapper=()):
        """ovit (or a copy) without an image, in the window, on the game folder of game_home()."""
        home, settings = self.game_home()
        environment = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k != "XDG_DATA_HOME"}
        environment.update(self.env)
        del environment["RT_VK_VALIDATION"]  # the build runs on; the window's validation is checked above
        environment.update(HOME=home, XDG_CONFIG_HOME=home, RT_SETTINGS=settings,
                           RT_BUILD_TOOLS=os.path.join(os.path.dirname(titles.OVIT), "tools"),
                           ASAN_OPTIONS="detect_leaks=0", **env)  # no leak check under strace's ptrace
        process = subprocess.Popen([*wrapper, program or titles.OVIT], env=environment, cwd=home,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(process.stderr.close)
        return process

    def test_a_scripted_build_hands_the_shader_step_to_a_seed_run_and_comes_back(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is missing")
        trace = os.path.join(tempfile.mkdtemp(prefix="start-screen-trace-"), "execve.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(trace), True)
        process = self.start_building({"RT_UI_TEST": "page=build,build,play@0"},
                                      wrapper=("strace", "-f", "-s", "4096", "-o", trace, "-e", "trace=execve"))
        lines = self.finish(process, [])
        text = "\n".join(lines)
        self.assertEqual(process.returncode, 3, text)
        self.assertIsNone(titles.lines_in_order(lines, [
            "[rt] start screen: shown (ImGui 1.86; settings file ",
            "[rt] build: lift: 1 modules",
            "[rt] build: the shader cache next (ovit --seed)",
            "[rt] start screen: the shader cache is built by a run of its own (--seed): ending",
            "[rt] continuing as %s --seed" % titles.OVIT,
            "[rt] seed: the shader cache, in a run of its own (no Vulkan device here)",
            "[rt] seed: done",
            "[rt] continuing as %s --after-seed" % titles.OVIT,
            "[rt] start screen: shown (ImGui 1.86; settings file ",
            "[rt] start screen: RT_UI_TEST: play",
            "[rt] debug: hello from the title",
            "[rt] guest exited with code 3"]), text)
        self.assertNotIn("[rt] start screen: build", lines)  # the script's item logs nothing
        with open(trace) as got:
            runs = [line for line in got if 'execve("%s", ' % titles.OVIT in line and "ENOENT" not in line]
        options = [tuple(run.split("[", 1)[1].split("]", 1)[0].split(", ")[1:]) for run in runs]
        self.assertEqual(options, [(), ('"--seed"',), ('"--after-seed"',)], "".join(runs))

    def test_build_and_rebuild_buttons_start_builds(self):
        process = self.start_building({"RT_UI_TEST": "page=build"})
        log = []
        self.wait_for(process, "[rt] start screen: shown", log)
        # Not built yet: the focused button is Build; the seed run comes back on the build page, now up to date,
        # with Rebuild focused.
        for _ in range(2):
            time.sleep(2.0)  # the first frames have given the button its focus
            self.x.xdotool("search", "--name", "Quellbarrow Dudori", "windowfocus", "--sync", "key", "space")
            self.wait_for(process, "[rt] start screen: build", log)
            self.wait_for(process, "[rt] start screen: the shader cache is built by a run of its own", log)
            self.wait_for(process, "[rt] seed: done", log)
            self.wait_for(process, "[rt] start screen: shown", log)
        process.kill()
        process.wait()
        lines = [line.rstrip("\n") for line in log]
        self.assertEqual(lines.count("[rt] start screen: build"), 2, "".join(log))
        self.assertEqual(lines.count("[rt] build: the shader cache next (ovit --seed)"), 2, "".join(log))

    def test_an_unexecutable_program_cannot_hand_over_and_says_so_once(self):
        folder = tempfile.mkdtemp(prefix="start-screen-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        copy = os.path.join(folder, "ovit")
        shutil.copy(titles.OVIT, copy)
        process = self.start_building({"RT_UI_TEST": "page=build,build,play@0"}, program=copy)
        log = []
        self.wait_for(process, "[rt] start screen: shown", log)
        os.chmod(copy, 0o644)  # before the build reaches "seed next"
        lines = self.finish(process, log)
        text = "\n".join(lines)
        self.assertEqual(process.returncode, 3, text)
        failure = "[rt] start screen: Could not start the shader cache's build: cannot run %s: " % copy
        self.assertEqual([line for line in lines if line.startswith(failure)], [failure + "Permission denied"], text)
        self.assertIsNone(titles.lines_in_order(lines, [
            "[rt] build: the shader cache next (ovit --seed)",
            "[rt] start screen: the shader cache is built by a run of its own (--seed): ending", failure,
            "[rt] start screen: RT_UI_TEST: play", "[rt] guest exited with code 3"]), text)

    def test_after_seed_without_a_display_stops_as_a_window_without_a_display_does(self):
        home = tempfile.mkdtemp(prefix="after-seed-")
        self.addCleanup(shutil.rmtree, home, True)
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith("RT_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        environment.update(HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home)
        result = subprocess.run([titles.OVIT, "--after-seed"], env=environment, cwd=home, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 70, result.stderr)
        self.assertIn("[rt] FATAL: window: SDL_Init failed: no display: SDL video driver offscreen (RT_HEADLESS=1 "
                      "runs without a window)", result.stderr.splitlines())


if __name__ == "__main__":
    unittest.main()

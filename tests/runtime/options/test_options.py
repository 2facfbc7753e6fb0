"""Player options, the settings file and the internal resolution, each case
in a fresh process of the options probe (or of ovit itself)."""
import os
import subprocess
import tempfile
import unittest

PROBE = os.environ["PROBE"]
OVIT = os.environ["OVIT"]
HEADER = ("# Quellbarrow Dudori settings, written by the start screen. One option per line, NAME=value;\n"
          "# a missing line means the default. An environment variable of the same name wins over this file.\n")
RES_VALUES = "auto|360p|540p|720p|1080p|1440p|2160p|4k"


def clean_env(**changes):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("RT_") and k not in ("XDG_CONFIG_HOME", "HOME")}
    env["RT_TRACE_SVC"] = "1"  # no trace notice in the output
    env.update(changes)
    return env


def probe(args, **env):
    return subprocess.run([PROBE] + args, capture_output=True, text=True, env=clean_env(**env), timeout=60)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def settings(self, text):
        path = os.path.join(self.dir.name, "settings.ini")
        with open(path, "w") as f:
            f.write(text)
        return path


class EnvironmentValues(Fixture):
    def test_environment_value_outside_the_list_stops(self):
        r = probe(["get", "RT_RES"], RT_RES="4K")
        self.assertEqual(r.returncode, 70)
        self.assertEqual(r.stderr.splitlines()[0], "[rt] FATAL: RT_RES=4K: expected " + RES_VALUES)

    def test_accepted_and_empty_values(self):
        cases = [("4k", "RT_RES=4k"), ("", "RT_RES=(null)"), ("auto", "RT_RES=auto")]
        for value, expected in cases:
            with self.subTest(value=value):
                r = probe(["get", "RT_RES"], RT_RES=value)
                self.assertEqual((r.returncode, r.stdout.strip()), (0, expected))

    def test_free_text_accepts_anything(self):
        r = probe(["get", "RT_WINDOW_SIZE"], RT_WINDOW_SIZE="abc")
        self.assertEqual(r.stdout.strip(), "RT_WINDOW_SIZE=abc")

    def test_unknown_option_stops(self):
        for command in ("get", "source", "saved"):
            with self.subTest(command=command):
                r = probe([command, "RT_FOO"])
                self.assertEqual(r.returncode, 70)
                self.assertEqual(r.stderr.splitlines()[0],
                                 "[rt] FATAL: options: RT_FOO is not a player option (options All)")


class SettingsFile(Fixture):
    def test_reading_and_writing(self):
        path = self.settings('  RT_FPS = 60 \nRT_FPS=uncapped\n#RT_AA=smaa\nRT_AA="smaa"\nFOO=1\n\nno equals\n')
        r = probe(["get", "RT_FPS", "get", "RT_AA", "get", "RT_AA", "saved", "RT_AA", "write"], RT_SETTINGS=path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(),
                         ["RT_FPS=uncapped", "RT_AA=(null)", "RT_AA=(null)", 'RT_AA saved "smaa"', "write 1"])
        rejected = ('[rt] options: RT_AA="smaa" in %s is not one of fxaa|smaa|none|off: the default instead' % path)
        self.assertEqual(r.stderr.splitlines().count(rejected), 1, r.stderr)
        self.assertIn("[rt] options: saved " + path, r.stderr.splitlines())
        with open(path, "rb") as f:
            written = f.read()
        self.assertEqual(len(HEADER.encode()), 191)
        self.assertEqual(written, (HEADER + 'RT_AA="smaa"\nRT_FPS=uncapped\n').encode())

    def test_environment_over_file_over_default(self):
        path = self.settings("RT_FPS=60\n")
        cases = [({"RT_FPS": "uncapped"}, "RT_FPS=uncapped", "environment"),
                 ({"RT_FPS": ""}, "RT_FPS=60", "settings"),
                 ({}, "RT_FPS=60", "settings")]
        for env, value, source in cases:
            with self.subTest(env=env):
                r = probe(["get", "RT_FPS", "source", "RT_FPS"], RT_SETTINGS=path, **env)
                self.assertEqual(r.stdout.splitlines(), [value, "RT_FPS from " + source])
        r = probe(["get", "RT_VSYNC", "source", "RT_VSYNC"], RT_SETTINGS=path)
        self.assertEqual(r.stdout.splitlines(), ["RT_VSYNC=(null)", "RT_VSYNC from default"])

    def test_saving_the_empty_value_removes_it(self):
        path = self.settings("RT_AA=smaa\nRT_FPS=60\n")
        r = probe(["save", "RT_AA", "", "source", "RT_AA", "saved", "RT_AA", "save", "RT_VSYNC", "off",
                   "get", "RT_VSYNC", "write"], RT_SETTINGS=path)
        self.assertEqual(r.stdout.splitlines(), ["RT_AA from default", "RT_AA saved ", "RT_VSYNC=off", "write 1"])
        with open(path) as f:
            self.assertEqual(f.read(), HEADER + "RT_FPS=60\nRT_VSYNC=off\n")

    def test_unwritable_file(self):
        path = os.path.join(self.dir.name, "file")
        open(path, "w").close()
        target = os.path.join(path, "settings.ini")  # below a plain file
        r = probe(["save", "RT_FPS", "60", "write", "get", "RT_FPS"], RT_SETTINGS=target)
        self.assertEqual(r.stdout.splitlines(), ["write 0", "RT_FPS=60"])
        self.assertIn("[rt] options: could not write " + target, r.stderr.splitlines())

    def test_test_runs_leave_the_file_alone(self):
        home = self.dir.name
        folder = os.path.join(home, ".config", "quellbarrow-dudori")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write("RT_FPS=60\n")
        cases = [({"RT_HEADLESS": "1"}, False), ({"RT_HEADLESS": ""}, False), ({"RT_HEADLESS": "0"}, True),
                 ({"RT_INPUT": "script"}, False), ({"RT_INPUT": ""}, True), ({}, True),
                 ({"RT_HEADLESS": "1", "RT_SETTINGS": os.path.join(folder, "settings.ini")}, True)]
        for env, read in cases:
            with self.subTest(env=env):
                r = probe(["get", "RT_FPS", "logall", "-"], HOME=home, **env)
                self.assertEqual(r.stdout.strip(), "RT_FPS=60" if read else "RT_FPS=(null)")
                self.assertEqual(r.stderr.strip().endswith(": not read, a test run)"), not read, r.stderr)

    def test_log_all_line(self):
        path = self.settings("RT_FPS=60\nRT_AA=bad\n")
        r = probe(["logall", "at start"], RT_SETTINGS=path, RT_RES="1080p")
        values = ["RT_RES=1080p", "RT_AA=(fxaa)", "RT_WINDOW=(windowed)", "RT_WINDOW_SIZE=(1280x720)",
                  "RT_FPS=60 [settings]", "RT_VSYNC=(on)", "RT_BLOOM=(veryhigh)", "RT_FILM_GRAIN=(on)",
                  "RT_VIGNETTE=(on)", "RT_AUTO_EXPOSURE=(on)", "RT_CHROMATIC_ABERRATION=(on)",
                  "RT_LENS_FLARE=(on)", "RT_ANISOTROPY=(1)", "RT_CVARS=()", "RT_SPEEDUP=(off)",
                  "RT_SPEEDUP_BUTTON=(rstick)", "RT_BUTTONS=(positions)", "RT_LANGUAGE=(en-US)",
                  "RT_DEBUG=(off)", "RT_MODS=(none)", "RT_GAME_DIR=()", "RT_BUILD_DIR=()"]
        self.assertEqual(r.stderr.splitlines()[-1],
                         "[rt] options (at start): %s (settings file %s)" % (", ".join(values), path))


class UserFolder(Fixture):
    def test_folder_by_variables(self):
        cases = [({"XDG_CONFIG_HOME": "/tmp/x", "HOME": "/tmp/h"}, "/tmp/x/quellbarrow-dudori"),
                 ({"XDG_CONFIG_HOME": "", "HOME": "/tmp/h"}, "/tmp/h/.config/quellbarrow-dudori"),
                 ({"HOME": "/tmp/h"}, "/tmp/h/.config/quellbarrow-dudori"),
                 ({}, "quellbarrow-dudori")]
        for env, folder in cases:
            with self.subTest(env=env):
                r = probe(["paths"], **env)
                self.assertEqual(r.stdout.splitlines(), ["user " + folder, "settings " + folder + "/settings.ini"])
        r = probe(["paths"], HOME="/tmp/h", RT_SETTINGS="/tmp/s.ini")
        self.assertEqual(r.stdout.splitlines()[1], "settings /tmp/s.ini")

    def test_write_creates_the_folders(self):
        xdg = os.path.join(self.dir.name, "x")
        r = probe(["save", "RT_FPS", "60", "write"], XDG_CONFIG_HOME=xdg)
        self.assertEqual(r.stdout.strip(), "write 1")
        with open(os.path.join(xdg, "quellbarrow-dudori", "settings.ini")) as f:
            self.assertEqual(f.read(), HEADER + "RT_FPS=60\n")


class Resolution(unittest.TestCase):
    NVN = "; the NVN layer scales (RT_GPU=nvn)"
    RAISED = ", 1080p drawn at 2x and shrunk to the window (RT_RES_EXACT=1: 1080p as named)"

    def choose(self, height, **env):
        r = probe(["choose", str(height)], **env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip(), r.stderr.splitlines()[-1]

    def test_choices(self):
        line = "[rt] resolution: internal %s (%s the game's 1280x720; RT_RES=%s, %s%s)%s"
        cases = [
            ({}, 0, "scale 1 0 1280 720 1", line % ("1280x720", "1x", "unset", "no window", "", "")),
            ({"RT_RES": "1080p"}, 0, "scale 2 0 2560 1440 2",
             line % ("2560x1440", "2x", "1080p", "no window", self.RAISED, self.NVN)),
            ({"RT_RES": "1080p", "RT_RES_EXACT": "1"}, 0, "scale 3 1 1920 1080 1.5",
             line % ("1920x1080", "1.5x", "1080p", "no window", "", self.NVN)),
            ({"RT_RES": "1080p", "RT_RES_EXACT": "0"}, 0, "scale 2 0 2560 1440 2", None),
            ({"RT_RES": "1080p", "RT_RES_EXACT": ""}, 0, "scale 2 0 2560 1440 2", None),
            ({"RT_RES": "auto"}, 1439, "scale 2 0 2560 1440 2",
             line % ("2560x1440", "2x", "auto", "window 1439 pixels high", self.RAISED, self.NVN)),
            ({"RT_RES": "auto"}, 1440, "scale 2 0 2560 1440 2",
             line % ("2560x1440", "2x", "auto", "window 1440 pixels high", "", self.NVN)),
            ({"RT_RES": "auto"}, 0, "scale 1 0 1280 720 1", None),
            ({"RT_RES": "auto"}, 2160, "scale 2 0 2560 1440 2", None),
            ({"RT_RES": "540p"}, 720, "scale 3 2 960 540 0.75",
             line % ("960x540", "0.75x", "540p", "window 720 pixels high", "", self.NVN)),
            ({"RT_RES": "360p"}, 0, "scale 1 1 640 360 0.5", None),
            ({"RT_RES": "4k"}, 0, "scale 3 0 3840 2160 3", None),
            ({"RT_RES": "720p", "RT_DOCKED": "1"}, 0, "scale 1 0 1280 720 1", None),
            ({"RT_DOCKED": "1"}, 0, "scale 1 0 1280 720 1", None),
            ({"RT_RES": "1080p", "RT_DOCKED": "0"}, 0, "scale 2 0 2560 1440 2", None),
        ]
        for env, height, scale, expected_line in cases:
            with self.subTest(env=env, height=height):
                got_scale, got_line = self.choose(height, **env)
                self.assertEqual(got_scale, scale)
                if expected_line:
                    self.assertEqual(got_line, expected_line)

    def test_docked_mode_refuses_other_scales(self):
        cases = [({"RT_RES": "360p"}, 0, "360p"), ({"RT_RES": "4k"}, 0, "2160p"), ({"RT_RES": "auto"}, 1440, "auto")]
        for env, height, named in cases:
            with self.subTest(env=env):
                r = probe(["choose", str(height)], RT_DOCKED="1", **env)
                self.assertEqual(r.returncode, 70)
                self.assertEqual(r.stderr.splitlines()[:2], [
                    "[rt] am: reporting docked mode (RT_DOCKED)",
                    "[rt] FATAL: resolution: RT_RES=%s with RT_DOCKED (factors are on 720p)" % named])

    def test_headless_ovit_logs_the_choice(self):
        with tempfile.TemporaryDirectory() as home:
            r = subprocess.run([OVIT], capture_output=True, text=True, timeout=60,
                               env=clean_env(HOME=home, RT_HEADLESS="1", RT_RES="1080p"))
        self.assertIn("[rt] resolution: internal 2560x1440 (2x the game's 1280x720; RT_RES=1080p, no window%s)%s"
                      % (self.RAISED, self.NVN), r.stderr.splitlines())


if __name__ == "__main__":
    unittest.main()

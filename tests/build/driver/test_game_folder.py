"""The whole road with the real tools: a kit test title laid out as a game
folder (exefs/main as NSO, exefs/main.npdm, romfs/) is built by
`ovit --build --game=<folder>` with the tools folder beside ovit (kestrune,
clang and ld.lld), then `ovit --game=<folder>` plays it from the build
folder to the title's exit code. A second build compiles only the entry."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

OVIT = os.environ["OVIT"]
TITLES = os.environ["TITLES"]
sys.path.insert(0, os.environ["TITLE_KIT"])
import titles  # noqa: E402

# title, exit code, log lines in order after the image is installed
CASES = [
    ("hello", 3, ["[rt] debug: hello from the title (x0 0, main thread 0x20001)", "[rt] guest exited with code 3"]),
    # A thread exit unwinds through the lifted frames: the module the build
    # compiles must carry their unwind tables.
    ("threads_deep_exit", 7, ["[rt] thread 0x49 (id 0x49) exited", "[rt] debug: the thread is gone, marks 0",
                              "[rt] guest exited with code 7"]),
]


class GameFolder(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="build-game-folder-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def lay_out(self, title):
        nso = os.path.join(TITLES, title, "title.nso")
        self.assertTrue(os.path.exists(nso), nso + " is missing: build the target test_titles")
        game = os.path.join(self.root, title, "game")
        os.makedirs(os.path.join(game, "exefs"))
        os.makedirs(os.path.join(game, "romfs"))
        shutil.copyfile(nso, os.path.join(game, "exefs", "main"))
        with open(os.path.join(game, "exefs", "main.npdm"), "wb") as f:
            f.write(b"META" + bytes(124))
        home = os.path.join(self.root, title, "home")
        os.makedirs(home)
        return game, home

    def ovit(self, game, home, *args):
        env = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k != "XDG_DATA_HOME"}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), RT_HEADLESS="1")
        return subprocess.run([OVIT] + list(args) + ["--game=" + game], env=env, cwd=home, capture_output=True,
                              text=True, timeout=600)

    def build(self, game, home):
        result = self.ovit(game, home, "--build")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def play(self, game, home, code, lines):
        result = self.ovit(game, home)
        log = result.stderr.splitlines()
        self.assertEqual(result.returncode, code, result.stderr)
        self.assertIsNone(titles.lines_in_order(log, ["[rt] game: module ", "[rt] memory: direct",
                                                      "[rt] image 0x"] + lines), result.stderr)

    def test_build_then_play(self):
        for title, code, lines in CASES:
            with self.subTest(title=title):
                game, home = self.lay_out(title)
                build = os.path.join(home, ".local", "share", "quellbarrow-dudori", "build")
                result = self.build(game, home)
                self.assertIn("Built: " + os.path.join(build, "libzrgame.so") + "\n", result.stdout)
                self.play(game, home, code, lines)

    def test_second_build_compiles_only_the_entry(self):
        game, home = self.lay_out("hello")
        build = os.path.join(home, ".local", "share", "quellbarrow-dudori", "build")
        obj = os.path.join(build, "obj")
        self.build(game, home)
        objects = sorted(n for n in os.listdir(obj) if n.endswith(".o"))
        self.assertIn("entry.o", objects)
        # Ready: nothing is lifted or compiled again.
        result = self.build(game, home)
        self.assertTrue(result.stdout.startswith("Building the shader cache (the game is built)\n"), result.stdout)
        # Built anew (the id file gone): the lift runs again, but only the
        # entry, which carries the build id, is compiled.
        times = {n: os.stat(os.path.join(obj, n)).st_mtime_ns for n in objects}
        os.remove(os.path.join(build, "zrgame.id"))
        self.build(game, home)
        with open(os.path.join(build, "build.log")) as f:
            self.assertIn("compile: 1 of %d sources\n" % len(objects), f.read())
        changed = [n for n in objects if os.stat(os.path.join(obj, n)).st_mtime_ns != times[n]]
        self.assertEqual(changed, ["entry.o"])
        # Played with the game folder relative to the folder ovit starts in.
        self.play(os.path.relpath(game, home), home, *CASES[0][1:])


if __name__ == "__main__":
    unittest.main()

"""Loading the game module in ovit (direct play, no window): the log lines of
a good fixture module and the fatal stops of bad ones."""
import os
import subprocess
import unittest

OVIT = os.environ["OVIT"]
MODULES = os.environ["FIXTURE_MODULES"]
FILES = os.environ["FIXTURE_FILES"]


def ovit(module, args=None):
    env = dict(os.environ, RT_HEADLESS="1", RT_TRACE_SVC="1", XDG_CONFIG_HOME=os.path.join(MODULES, "config"))
    env["RT_GAME_MODULE"] = module
    if args is None:
        args = [os.path.join(FILES, "image.bin"), os.path.join(FILES, "symbols.txt")]
    return subprocess.run([OVIT] + args, capture_output=True, text=True, env=env, timeout=60)


def module(name):
    return os.path.join(MODULES, name + ".so")


class ModuleLoading(unittest.TestCase):
    def test_good_module(self):
        path = module("fixture_game")
        r = ovit(path)
        lines = r.stderr.splitlines()
        loaded = [l for l in lines if l.startswith("[rt] game: module ")]
        self.assertEqual(len(loaded), 1, r.stderr)
        self.assertRegex(loaded[0], r"^\[rt\] game: module %s \(loaded at t=\d+\.\d\d s\)$" % path)
        self.assertIn("[rt] game: 3 functions, image 0x3000 bytes, checked memory, id fixture-1", lines)

    def test_direct_memory_module(self):
        r = ovit(module("fixture_game_direct"))
        self.assertIn("[rt] game: 3 functions, image 0x3000 bytes, direct memory, id fixture-1", r.stderr)

    def test_refusals(self):
        cases = [
            (module("fixture_game_size96"),
             "game: the game code was built for another runtime interface (this runtime: 4): rebuild it"),
            (module("fixture_game_no_entry"),
             "game: %s has no zr_game: not a game module" % module("fixture_game_no_entry")),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                r = ovit(path)
                self.assertEqual(r.returncode, 70, r.stderr)
                self.assertIn("[rt] FATAL: " + message + "\n", r.stderr)

    def test_missing_module_names_the_loader_error(self):
        path = module("not_there")
        r = ovit(path)
        self.assertEqual(r.returncode, 70, r.stderr)
        self.assertIn("[rt] FATAL: game: the game module %s did not load: %s: cannot open shared object file: "
                      "No such file or directory (build it: ovit --build, or Build on the start screen)\n"
                      % (path, path), r.stderr)

    def test_empty_variable_is_ignored(self):
        # Direct play without the variable: libzrgame.so beside the program.
        r = ovit("")
        beside = os.path.join(os.path.dirname(os.path.realpath(OVIT)), "libzrgame.so")
        self.assertEqual(r.returncode, 70, r.stderr)
        self.assertIn("[rt] FATAL: game: the game module %s did not load" % beside, r.stderr)


if __name__ == "__main__":
    unittest.main()

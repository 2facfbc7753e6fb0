"""ovit's command line, modes and exit codes, and the runtime's exits, seen
from outside: exit status, standard error and /proc."""
import os
import shutil
import subprocess
import tempfile
import unittest

OVIT = os.environ["OVIT"]
PROBE = os.environ["PROBE"]
NOTICE = ("[rt] SVC and IPC trace: the first 100 lines of each kind, then failing IPC calls "
          "(RT_TRACE_SVC=1: all)")
GUEST_STATE = "[rt]   thread (not a guest thread), guest pc ?, lr ?, sp 0x0"


def env_with(**changes):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RT_")}
    env["RT_TRACE_SVC"] = "1"
    env.update(changes)
    return env


class Ovit(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)

    def ovit(self, args, **env):
        env.setdefault("HOME", self.home.name)
        env.setdefault("RT_HEADLESS", "1")
        return subprocess.run([OVIT] + args, capture_output=True, text=True, env=env_with(**env), timeout=60,
                              cwd=self.home.name)


class CommandLine(Ovit):
    def test_game_without_a_path_stops(self):
        for args in (["--game"], ["--build", "--game"]):
            with self.subTest(args=args):
                r = self.ovit(args)
                self.assertEqual(r.returncode, 70)
                self.assertEqual(r.stderr.splitlines(), ["[rt] FATAL: --game needs a path", GUEST_STATE])

    def test_console_build_and_seed_run(self):
        # The console build runs the real build, which reports the game
        # folder it was given (an empty folder has no game code); --seed
        # with --build or --prepare runs the build too.
        no_code = "[rt] build: failed after 0 s: No game code in /tmp/g: choose the extracted dump, " \
                  "the folder with exefs and romfs in it."
        no_game = "[rt] build: failed after 0 s: Choose the game files first (Settings: Game files)."
        cases = [(["--game=/tmp/g", "--build"], 1, no_code),
                 (["--game", "/tmp/g", "--build"], 1, no_code),
                 (["--build", "--seed"], 1, no_game),
                 (["--seed", "--prepare"], 1, no_game)]
        for args, code, line in cases:
            with self.subTest(args=args):
                r = self.ovit(args, RT_GAME_DIR="")
                self.assertEqual((r.returncode, r.stderr.splitlines()), (code, [line]))
        # --seed alone is the shader-cache run: its build fails the same
        # way, then it hands over to the game, which has nothing to play.
        r = self.ovit(["--seed"], RT_GAME_DIR="")
        self.assertEqual(r.returncode, 70, r.stderr)
        # (Whether the seed screen had a window depends on the display.)
        lines = [line for line in r.stderr.splitlines()
                 if line.startswith("[rt] ") and not line.startswith("[rt] seed: no window")]
        self.assertEqual(lines[:4], ["[rt] seed: the shader cache, in a run of its own (no Vulkan device here)",
                                     no_game, "[rt] seed: failed",
                                     f"[rt] continuing as {OVIT} --after-seed"])
        self.assertIn("[rt] FATAL: Choose the game files first (Settings: Game files). Build it with "
                      "ovit --build or on the start screen.", lines)

    def test_help_prints_the_usage_and_exits_0(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                r = self.ovit(["image.bin", flag])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertTrue(r.stdout.startswith("usage: ovit [--play]"), r.stdout)
                for word in ("--build | --prepare", "--seed", "--extract-shaders CONTAINERS OUT",
                             "--game=DIR | --game DIR", "2 bad command line", "70 a fatal stop"):
                    self.assertIn(word, r.stdout)
                # Answered before anything else: no log file, no user folder.
                self.assertEqual(os.listdir(self.home.name), [])

    def test_unknown_option_is_a_bad_command_line(self):
        usage = self.ovit(["--help"]).stdout
        for args, named in ((["--bogus"], "--bogus"), (["image.bin", "--Play"], "--Play"),
                            (["--gamex=/g"], "--gamex=/g"), (["--help", "--bogus"], "--bogus")):
            with self.subTest(args=args):
                r = self.ovit(args)
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertEqual(r.stderr, f"unknown argument {named}\n" + usage)
                self.assertEqual(os.listdir(self.home.name), [])

    def test_usage_comes_alone_in_the_default_trace_mode(self):
        # The trace notice goes in front of the first runtime line; the usage
        # is none, so it comes alone, and a run that logs shows the notice.
        usage = self.ovit(["--help"]).stdout
        for trace in ("", "first"):
            with self.subTest(RT_TRACE_SVC=trace):
                r = self.ovit(["--help"], RT_TRACE_SVC=trace)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, usage, ""))
                r = self.ovit(["--bogus"], RT_TRACE_SVC=trace)
                self.assertEqual((r.returncode, r.stderr), (2, "unknown argument --bogus\n" + usage))
                r = self.ovit(["--game"], RT_TRACE_SVC=trace)
                self.assertEqual(r.stderr.splitlines(), [NOTICE, "[rt] FATAL: --game needs a path", GUEST_STATE])

    def test_usage_names_the_program_not_its_folder(self):
        link = os.path.join(self.home.name, "bin", "play")
        os.makedirs(os.path.dirname(link))
        os.symlink(OVIT, link)
        r = subprocess.run([link, "--bogus"], capture_output=True, text=True, env=env_with(), timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("\nusage: play [--play]", r.stderr)
        self.assertNotIn(self.home.name, r.stderr)

    def test_option_look_alikes_that_are_no_options(self):
        # The path after a separate --game and the folders of the extraction
        # mode are taken as they are.
        r = self.ovit(["--game", "--bogus", "--build"])
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("No game code in --bogus", r.stderr)
        r = self.ovit(["--extract-shaders", "--bogus", "--out"])
        self.assertEqual((r.returncode, r.stderr),
                         (1, "--extract-shaders: no .utoc or .pak in --bogus (--bogus: No such file or directory)\n"))

    def test_shader_extraction(self):
        r = self.ovit(["--extract-shaders", "/nonexistent", "/tmp/o"])
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        # The folder that could not be searched is named with the reason.
        self.assertEqual(r.stderr, "--extract-shaders: no .utoc or .pak in /nonexistent "
                                   "(/nonexistent: No such file or directory)\n")

    def test_extraction_option_elsewhere_is_a_path(self):
        for args in (["x", "--extract-shaders", "a"], ["--extract-shaders", "a"]):
            with self.subTest(args=args):
                r = self.ovit(args)
                self.assertNotIn("--extract-shaders:", r.stderr)
                # Direct play of image files: the game module is loaded.
                self.assertIn("[rt] FATAL: game: the game module ", r.stderr)
                self.assertEqual(r.returncode, 70)

    def test_trace_notice_comes_first(self):
        cases = {None: True, "first": True, "0": False, "1": False}
        for value, shown in cases.items():
            with self.subTest(RT_TRACE_SVC=value):
                env = env_with(HOME=self.home.name)
                if value is None:
                    del env["RT_TRACE_SVC"]
                else:
                    env["RT_TRACE_SVC"] = value
                r = subprocess.run([OVIT, "--build"], capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(r.stderr.splitlines()[0] == NOTICE, shown)
                self.assertEqual(NOTICE in r.stderr, shown)

    def test_play_from_the_build_folder(self):
        r = self.ovit([])
        self.assertEqual(r.returncode, 70)
        lines = r.stderr.splitlines()
        self.assertTrue(lines[0].startswith("[rt] options (at start): RT_RES=(720p), "), lines)
        self.assertEqual(lines[1:], [
            "[rt] gpu: the NVN layer (RT_GPU=auto)",
            "[rt] resolution: internal 1280x720 (1x the game's 1280x720; RT_RES=unset, no window)",
            "[rt] FATAL: Choose the game files first (Settings: Game files). Build it with ovit --build "
            "or on the start screen.",
            GUEST_STATE])
        self.assertTrue(os.path.isdir(os.path.join(self.home.name, ".config", "quellbarrow-dudori")))


class Exits(unittest.TestCase):
    def test_exit_skips_exit_handlers(self):
        r = subprocess.run([PROBE, "exit", "5"], capture_output=True, text=True, env=env_with(), timeout=60)
        self.assertEqual(r.returncode, 5)
        self.assertEqual(r.stdout, "before exit\n")
        self.assertEqual(r.stderr.splitlines(), ["[rt] guest exited with code 5"])

    def test_exit_into_replaces_the_process(self):
        p = subprocess.Popen([PROBE, "exit-into", "--play"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env_with())
        try:
            pid = int(p.stdout.readline().split()[1])
            self.assertEqual(p.stdout.readline(), "playing\n")
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                cmdline = f.read()
            exe = os.path.realpath(PROBE)
            self.assertEqual(cmdline, exe.encode() + b"\0--play\0")
        finally:
            rest, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(rest, "")
        self.assertEqual(err.splitlines(), ["[rt] continuing as %s --play" % exe])

    def test_exit_into_an_unexecutable_program_returns(self):
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "probe")
            shutil.copy(PROBE, copy)
            r = subprocess.run([copy, "unexecutable"], capture_output=True, text=True, env=env_with(), timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.splitlines()[1], "returned 1: cannot run %s: Permission denied" % copy)
        self.assertNotIn("continuing as", r.stderr)


if __name__ == "__main__":
    unittest.main()

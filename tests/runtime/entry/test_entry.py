"""ovit's command line, modes and exit codes, and the runtime's exits, seen
from outside: exit status, standard error and /proc."""
import os
import shutil
import subprocess
import tempfile
import unittest

OVIT = os.environ["OVIT"]
PROBE = os.environ["PROBE"]
FIXTURE_MODULE = os.environ["FIXTURE_MODULE"]
FIXTURE_FILES = os.environ["FIXTURE_FILES"]
NOTICE = ("[rt] SVC and IPC trace: the first 100 lines of each kind, then failing IPC calls "
          "(RT_TRACE_SVC=1: all)")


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


NOT_BUILT = ("[rt] FATAL: Choose the game files first (ovit --game=DIR, or Settings: Game files). Build it with "
             "ovit --build or on the start screen.")
BUILD_NO_GAME = ("[rt] build: failed after 0 s: Choose the game files first (ovit --game=DIR, or Settings: Game "
                 "files).")


class CommandLine(Ovit):
    def said(self, r):
        """The line a case is known by: a fatal stop's line, which must be the
        last (no guest-state line after it), else the first line of standard
        error ("" when there is none)."""
        lines = r.stderr.splitlines()
        fatal = [line for line in lines if line.startswith("[rt] FATAL: ")]
        if fatal:
            self.assertEqual((len(fatal), lines[-1]), (1, fatal[0]), r.stderr)
            return fatal[0]
        return lines[0] if lines else ""

    def test_every_command_line_gives_its_exit_code_and_says_why(self):
        os.makedirs(os.path.join(self.home.name, "some_dir"))
        image, symbols = os.path.join(FIXTURE_FILES, "image.bin"), os.path.join(FIXTURE_FILES, "symbols.txt")
        usage = self.ovit(["--help"]).stdout
        extract_takes = "--extract-shaders takes a containers folder and an output folder"
        module = {"RT_GAME_MODULE": FIXTURE_MODULE}
        cases = [
            # Each option alone.
            ([], {}, 70, NOT_BUILT),
            (["--play"], {}, 70, NOT_BUILT),
            (["--after-seed"], {}, 70, NOT_BUILT),
            (["--game=/nonexistent"], {}, 70, "[rt] FATAL: No game code in /nonexistent: choose the extracted "
                                               "dump, the folder with exefs and romfs in it. Build it with ovit "
                                               "--build or on the start screen."),
            (["--build"], {}, 1, BUILD_NO_GAME),
            (["--prepare"], {}, 1, BUILD_NO_GAME),
            (["--help"], {}, 0, ""),
            (["-h"], {}, 0, ""),
            (["--game"], {}, 2, "--game needs a path"),
            (["--extract-shaders"], {}, 2, "--extract-shaders needs a containers folder and an output folder"),
            (["nope.bin"], {}, 70, "[rt] FATAL: game: the image file nope.bin does not exist"),
            # Missing and extra operands.
            (["--game="], {}, 2, "--game needs a path"),
            (["--build", "--game"], {}, 2, "--game needs a path"),
            (["--extract-shaders", "in"], {}, 2, "--extract-shaders needs a containers folder and an output folder"),
            (["--extract-shaders", "in", "out", "more"], {}, 2, "unexpected operand more: " + extract_takes),
            (["in", "--extract-shaders", "a", "b"], {}, 2, "unexpected operand in: " + extract_takes),
            (["a.bin", "b.txt", "third"], {}, 2,
             "unexpected operand third: play takes an image file and a symbols file at most"),
            (["--build", "image.bin"], {}, 2, "unexpected operand image.bin: --build takes no image file"),
            (["--seed", "image.bin"], {}, 2, "unexpected operand image.bin: --seed takes no image file"),
            # Unknown options of both dash forms.
            (["--bogus"], {}, 2, "unknown argument --bogus"),
            (["-x"], {}, 2, "unknown argument -x"),
            (["-"], {}, 2, "unknown argument -"),
            (["--"], {}, 2, "unknown argument --"),
            (["-help"], {}, 2, "unknown argument -help"),
            (["image.bin", "--Play"], {}, 2, "unknown argument --Play"),
            (["--gamex=/g"], {}, 2, "unknown argument --gamex=/g"),
            (["--help", "--bogus"], {}, 2, "unknown argument --bogus"),
            # Options that cannot go together.
            (["--build", "--seed"], {}, 2, "--build and --seed cannot go together"),
            (["--seed", "--prepare"], {}, 2, "--seed and --prepare cannot go together"),
            (["--build", "--prepare"], {}, 2, "--build and --prepare cannot go together"),
            (["--extract-shaders", "a", "b", "--build"], {}, 2, "--extract-shaders and --build cannot go together"),
            (["--extract-shaders", "a", "b", "--game=/g"], {}, 2, "--extract-shaders and --game cannot go together"),
            (["--play", "--build"], {}, 2, "--build and --play cannot go together"),
            (["--seed", "--after-seed"], {}, 2, "--seed and --after-seed cannot go together"),
            # The files of direct play, named with what is wrong with them;
            # the folder was the crash (std::terminate) once.
            (["--play", "some_dir"], module, 70, "[rt] FATAL: game: the image file some_dir is a folder, not a file"),
            ([image, "nope.txt"], module, 70, "[rt] FATAL: game: the symbols file nope.txt does not exist"),
            ([image, "some_dir"], module, 70, "[rt] FATAL: game: the symbols file some_dir is a folder, not a file"),
            ([symbols, symbols], module, 70,
             f"[rt] FATAL: game: the image file {symbols} is 0x{os.path.getsize(symbols):x} bytes, but the lifted "
             "code expects 0x3000"),
            ([image], dict(module, RT_HLE_TRACE="Foo"), 70,
             "[rt] FATAL: hle: cannot override Foo: no symbols are loaded (play with a symbols file: ovit IMAGE "
             "SYMBOLS)"),
        ]
        for args, env, code, line in cases:
            with self.subTest(args=args):
                # The default trace mode, whose notice belongs to guest code.
                before = sorted(os.listdir(self.home.name))
                r = self.ovit(args, RT_GAME_DIR="", RT_TRACE_SVC="", **env)
                self.assertEqual((r.returncode, self.said(r)), (code, line), r.stderr)
                self.assertNotIn(NOTICE, r.stderr)
                if code == 2:
                    # The reason and the usage, before anything is written.
                    self.assertEqual((r.stdout, r.stderr), ("", line + "\n" + usage))
                    self.assertEqual(sorted(os.listdir(self.home.name)), before)

    def test_console_build_and_seed_run(self):
        # The console build runs the real build, which reports the game
        # folder it was given (an empty folder has no game code).
        no_code = "[rt] build: failed after 0 s: No game code in /tmp/g: choose the extracted dump, " \
                  "the folder with exefs and romfs in it."
        for args in (["--game=/tmp/g", "--build"], ["--game", "/tmp/g", "--build"]):
            with self.subTest(args=args):
                r = self.ovit(args, RT_GAME_DIR="")
                self.assertEqual((r.returncode, r.stderr.splitlines()), (1, [no_code]))
        # --seed alone is the shader-cache run: its build fails the same
        # way, then it hands over to the game, which has nothing to play.
        r = self.ovit(["--seed"], RT_GAME_DIR="")
        self.assertEqual(r.returncode, 70, r.stderr)
        # (Whether the seed screen had a window depends on the display.)
        lines = [line for line in r.stderr.splitlines()
                 if line.startswith("[rt] ") and not line.startswith("[rt] seed: no window")]
        self.assertEqual(lines[:4], ["[rt] seed: the shader cache, in a run of its own (no Vulkan device here)",
                                     BUILD_NO_GAME, "[rt] seed: failed",
                                     f"[rt] continuing as {OVIT} --after-seed"])
        self.assertEqual(lines[-1], NOT_BUILT)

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
        r = self.ovit(["--extract-shaders", "/nonexistent", "out"])
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        # The folder that could not be searched is named with the reason,
        # and the output folder is not left behind.
        self.assertEqual(r.stderr, "--extract-shaders: no .utoc or .pak in /nonexistent "
                                   "(/nonexistent: No such file or directory)\n")
        self.assertFalse(os.path.exists(os.path.join(self.home.name, "out")))

    def test_trace_notice_comes_with_guest_code(self):
        # Shown in the default mode, in front of the guest's first line, and
        # only in a run that starts guest code.
        files = [os.path.join(FIXTURE_FILES, "image.bin"), os.path.join(FIXTURE_FILES, "symbols.txt")]
        cases = {None: True, "first": True, "0": False, "1": False}
        for value, shown in cases.items():
            with self.subTest(RT_TRACE_SVC=value):
                env = env_with(HOME=self.home.name, RT_HEADLESS="1", RT_GAME_MODULE=FIXTURE_MODULE)
                if value is None:
                    del env["RT_TRACE_SVC"]
                else:
                    env["RT_TRACE_SVC"] = value
                r = subprocess.run([OVIT] + files, capture_output=True, text=True, env=env, timeout=60)
                lines = r.stderr.splitlines()
                self.assertEqual(lines.count(NOTICE), 1 if shown else 0, r.stderr)
                if shown:
                    self.assertEqual(lines[lines.index(NOTICE) + 1], "[rt] threads: parallel (kernel lock only in "
                                                                     "SVCs)")
                r = subprocess.run([OVIT, "--build"], capture_output=True, text=True, env=env, timeout=60)
                self.assertNotIn(NOTICE, r.stderr)

    def test_play_from_the_build_folder(self):
        r = self.ovit([])
        self.assertEqual(r.returncode, 70)
        lines = r.stderr.splitlines()
        self.assertTrue(lines[0].startswith("[rt] options (at start): RT_RES=(720p), "), lines)
        self.assertEqual(lines[1:], [
            "[rt] gpu: the NVN layer (RT_GPU=auto)",
            "[rt] resolution: internal 1280x720 (1x the game's 1280x720; RT_RES=unset, no window)",
            NOT_BUILT])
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

"""ovit --build and --prepare on a test title: the build folder it leaves,
the incremental compile, the failure sentences, cancelling and the status
lines. Wrapper tools (a lifter and a compiler in front of the real ones)
record their command lines and can fail or stall."""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

OVIT = os.environ["OVIT"]
TITLE = os.environ["TITLE"]
TOOLS = os.environ["TOOLS"]
PACK = os.environ["PACK_MODULE"]
READELF = os.environ["LLVM_READELF"]

LIFTER = """#!/bin/sh
printf '%s\\n' "$@" > "$RECORD_DIR/lift.args"
if [ -n "$LIFT_FAILS" ]; then echo "lifting..."; echo "error: boom"; exit 1; fi
if [ -n "$LIFT_STALLS" ]; then sleep 47.3; fi
if [ -n "$LIFT_LINGERS" ]; then sleep "$LIFT_LINGERS"; fi
"{real}" "$@" || exit $?
if [ -n "$BREAK_SOURCE" ]; then
  for a in "$@"; do prev_o=$o; o=$a; if [ "$prev_o" = "-o" ]; then gen=$a; fi; done
  echo "this is not C" >> "$gen/$BREAK_SOURCE"
fi
"""

COMPILER = """#!/bin/sh
for a in "$@"; do case "$a" in *.c) echo "$a" >> "$RECORD_DIR/compile.order";; esac; done
if [ -n "$COMPILE_STALLS" ]; then sleep 53.1; fi
if [ -n "$COMPILE_LINGERS" ]; then sleep "$COMPILE_LINGERS"; fi
exec "{real}" "$@"
"""


class BuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="build-driver-")
        game = os.path.join(cls.root, "game")
        os.makedirs(os.path.join(game, "exefs"))
        os.makedirs(os.path.join(game, "romfs"))
        subprocess.run([PACK, "--nso", TITLE, os.path.join(game, "exefs", "main")], check=True)
        with open(os.path.join(game, "exefs", "main.npdm"), "wb") as f:
            f.write(b"META" + bytes(124))
        cls.game = game

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.root)
        self.home = os.path.join(self.dir, "home")
        self.build = os.path.join(self.dir, "build")
        self.record = os.path.join(self.dir, "record")
        os.makedirs(self.home)
        os.makedirs(self.record)
        self.tools = os.path.join(self.dir, "tools")
        shutil.copytree(os.path.join(TOOLS, "game"), os.path.join(self.tools, "game"))
        os.makedirs(os.path.join(self.tools, "llvm", "bin"))
        os.symlink(os.path.realpath(os.path.join(TOOLS, "llvm", "bin", "ld.lld")),
                   os.path.join(self.tools, "llvm", "bin", "ld.lld"))
        self.script("kestrune", LIFTER.replace("{real}", os.path.realpath(os.path.join(TOOLS, "kestrune"))))
        self.script(os.path.join("llvm", "bin", "clang"),
                    COMPILER.replace("{real}", os.path.realpath(os.path.join(TOOLS, "llvm", "bin", "clang"))))

    def script(self, name, text):
        path = os.path.join(self.tools, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("RT_")}
        env.update(HOME=self.home, RT_HEADLESS="1", RT_BUILD_DIR=self.build, RT_BUILD_TOOLS=self.tools,
                   RECORD_DIR=self.record, RT_PIPELINE_CACHE=os.path.join(self.dir, "cache"))
        env.update(extra)
        return env

    def ovit(self, *args, game=True, **extra):
        command = [OVIT] + list(args) + (["--game=" + self.game] if game else [])
        return subprocess.run(command, env=self.env(**extra), capture_output=True, text=True, timeout=600)

    def note_lines(self):
        with open(os.path.join(self.build, "build.log")) as f:
            return f.read()

    def built(self, *args, **extra):
        result = self.ovit("--build", *args, **extra)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Built: " + os.path.join(self.build, "libzrgame.so"), result.stdout)
        return result

    def test_no_game_chosen(self):
        result = self.ovit("--build", game=False, RT_GAME_DIR="")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith(
            "Building the game: Choose the game files first (ovit --game=DIR, or Settings: Game files).\n"
            "  game files: (not chosen)\n  build folder: " + self.build + "\n"), result.stdout)
        self.assertIn("Build failed: Choose the game files first (ovit --game=DIR, or Settings: Game files).\nThe log: "
                      + os.path.join(self.build, "build.log") + "\n", result.stdout)

    def test_build_folder_that_cannot_be_made_has_no_log_to_show(self):
        blocker = os.path.join(self.dir, "a-file")
        open(blocker, "w").close()
        build = os.path.join(blocker, "build")
        result = self.ovit("--build", RT_BUILD_DIR=build)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertTrue(result.stdout.endswith(
            "Build failed: Could not make the build folder %s: Not a directory\n" % build), result.stdout)
        self.assertNotIn("The log:", result.stdout)

    def test_default_jobs_follow_the_cpu_affinity(self):
        # Half the CPUs the process may use (one below three), not half of
        # those online: taskset and containers narrow the affinity.
        cpus = sorted(os.sched_getaffinity(0))
        cases = [([cpus[0]], 1)] + ([(cpus[:3], 2)] if len(cpus) >= 3 else [])
        for allowed, jobs in cases:
            with self.subTest(cpus=len(allowed)):
                result = subprocess.run([OVIT, "--build", "--game=" + self.game], env=self.env(LIFT_FAILS="1"),
                                        capture_output=True, text=True, timeout=600,
                                        preexec_fn=lambda: os.sched_setaffinity(0, allowed))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertRegex(self.note_lines(), r"; %d jobs \(" % jobs)

    def test_build_then_incremental_builds(self):
        self.built(RT_BUILD_JOBS="1")
        module = os.path.join(self.build, "libzrgame.so")
        symbols = subprocess.run([READELF, "--dyn-syms", "--wide", module], capture_output=True, text=True).stdout
        self.assertRegex(symbols, r"GLOBAL\s+DEFAULT\s+\d+\s+zr_game\n")
        with open(os.path.join(self.build, "zrgame.id")) as f:
            self.assertRegex(f.read(), r"^id=[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}\nmodule=%d [0-9a-f]{40}\n$"
                             % os.path.getsize(module))
        gen = os.path.join(self.build, "gen")
        sources = sorted(n for n in os.listdir(gen) if n.startswith("funcs_") and n.endswith(".c"))
        total = len(sources) + 4
        self.assertIn("compile flags changed (or a first build): every source is compiled", self.note_lines())
        self.assertIn("compile: %d of %d sources" % (total, total), self.note_lines())
        with open(os.path.join(self.record, "lift.args")) as f:
            args = f.read().split("\n")[:-1]
        self.assertEqual(args[:4], [os.path.join(self.game, "exefs", "main"), "-o", gen, "--trace-pc=func"])
        # Then the functions the hooks may override, each reached only
        # through the runtime's dispatch: the code table's addresses as image
        # offsets (the sequencer update at 0x9e4f7e0 first) and the names.
        dispatched = args[4:]
        self.assertEqual(dispatched[0::2], ["--dispatch"] * (len(dispatched) // 2), args)
        self.assertEqual(dispatched[1], "0x1e4f7e0", args)
        self.assertEqual(dispatched[-3::2], ["nnMain", "nvnBootstrapLoader"], args)
        # One job: the sources start largest first.
        with open(os.path.join(self.record, "compile.order")) as f:
            order = f.read().split()
        sizes = [os.path.getsize(p) for p in order]
        self.assertEqual(sizes, sorted(sizes, reverse=True), order)

        def rebuild(expected):
            os.remove(os.path.join(self.build, "zrgame.id"))
            os.remove(os.path.join(self.record, "compile.order"))
            self.built()
            with open(os.path.join(self.record, "compile.order")) as f:
                compiled = f.read()
            self.assertIn("compile: %d of %d sources" % (expected, total), self.note_lines(), compiled)
            # Back to the past, so that the next build finds the sources older than their objects.
            past = time.time() - 100
            for name in os.listdir(gen):
                os.utime(os.path.join(gen, name), (past, past))

        rebuild(1)  # nothing changed: only the entry
        os.utime(os.path.join(gen, sources[0]), (time.time() + 5, time.time() + 5))
        rebuild(2)
        os.remove(os.path.join(self.build, "obj", "zr_table.o"))
        rebuild(2)
        # A header that the lifted sources, the table and the entry include.
        os.utime(os.path.join(gen, "zr_mem.h"), (time.time() + 10, time.time() + 10))
        rebuild(len(sources) + 2)
        # A changed freestanding header reaches the build's copy: everything.
        with open(os.path.join(self.tools, "game", "freestanding", "math.h"), "a") as f:
            f.write("/* changed */\n")
        rebuild(total)

    def test_built_module_loads_in_ovit(self):
        self.built()
        with open(os.path.join(self.build, "zrgame.id")) as f:
            wanted = f.read().split("\n")[0][3:]
        result = self.ovit()  # play from the build folder
        module = os.path.join(self.build, "libzrgame.so")
        self.assertIn("[rt] game: module %s (loaded at" % module, result.stderr)
        self.assertRegex(result.stderr, r"\[rt\] game: \d+ functions, image 0x[0-9a-f]+ bytes, direct memory, id "
                         + re.escape(wanted) + "\n")

    def test_damaged_module_is_built_again(self):
        """A module cut short after its build is not ready, so --build makes
        it anew; one whose stamp still matches but that does not load takes
        the id file with it, so the next build redoes it."""
        self.built()
        module = os.path.join(self.build, "libzrgame.so")
        id_file = os.path.join(self.build, "zrgame.id")
        os.truncate(module, 100)
        result = self.built()
        self.assertIn("Building the game: The game module is not the one built (cut short or changed since): "
                      "it needs a new build.\n", result.stdout)
        self.assertGreater(os.path.getsize(module), 100)
        self.assertIn("[rt] game: module %s (loaded at" % module, self.ovit().stderr)
        # The id file made to match a cut module: readiness holds, the load fails.
        os.truncate(module, 100)
        with open(module, "rb") as f:
            stamp = "module=100 %s\n" % hashlib.sha1(f.read()).hexdigest()
        with open(id_file) as f:
            lines = f.read().splitlines(True)
        with open(id_file, "w") as f:
            f.write(lines[0] + stamp + "".join(lines[2:]))
        result = self.ovit()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("the game module %s did not load" % module, result.stderr)
        self.assertFalse(os.path.exists(id_file))
        result = self.built()
        self.assertIn("Building the game: The game is not built yet.\n", result.stdout)

    def test_failing_lifter_keeps_the_previous_module(self):
        self.built()
        module = os.path.join(self.build, "libzrgame.so")
        before = os.stat(module).st_mtime_ns
        os.remove(os.path.join(self.build, "zrgame.id"))
        result = self.ovit("--build", LIFT_FAILS="1")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Build failed: The lifter failed (exit 1): error: boom\n", result.stdout)
        self.assertEqual(os.stat(module).st_mtime_ns, before)
        self.assertFalse(os.path.exists(os.path.join(self.build, "zrgame.id")))

    def test_mods_reach_the_lifter_in_name_order(self):
        mods = os.path.join(self.dir, "mods")
        for name in ("zeta", "alpha"):
            os.makedirs(os.path.join(mods, name, "exefs"))
            with open(os.path.join(mods, name, "exefs", "fix.ips"), "wb") as f:
                f.write(b"PATCHEOF")
        result = self.ovit("--build", LIFT_FAILS="1", RT_MODS_DIR=mods)
        self.assertEqual(result.returncode, 1)
        with open(os.path.join(self.record, "lift.args")) as f:
            args = f.read().split("\n")[:-1]
        self.assertEqual(args[-5:], ["nvnBootstrapLoader", "--mod", os.path.join(mods, "alpha"), "--mod",
                                     os.path.join(mods, "zeta")])
        self.assertIn("lift: 1 modules, mods: alpha, zeta\n", self.note_lines())

    def test_a_mod_the_lifter_refuses_is_named_without_memory_advice(self):
        # A 1 MiB IPS file of runs that would expand to 8 GiB.
        with open(os.path.join(self.game, "exefs", "main"), "rb") as f:
            build_id = f.read()[0x40:0x48].hex()
        ips = os.path.join(self.dir, "mods", "flood", "exefs", build_id + ".ips")
        os.makedirs(os.path.dirname(ips))
        with open(ips, "wb") as f:
            f.write(b"PATCH" + b"\x00\x01\x00\x00\x00\xff\xff\x00" * 131072 + b"EOF")
        result = self.ovit("--build", RT_MODS_DIR=os.path.join(self.dir, "mods"))
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout, "Build failed: The lifter failed \\(exit 1\\): error: " + re.escape(ips) +
                         ": (the writes take more than|a write at IPS offset 0x100 )")
        self.assertNotIn("memory", result.stdout)

    def test_compile_error_names_the_source_and_its_log(self):
        result = self.ovit("--build", BREAK_SOURCE="funcs_0000.c", RT_BUILD_JOBS="2")
        self.assertEqual(result.returncode, 1)
        log = os.path.join(self.build, "obj", "funcs_0000.log")
        self.assertRegex(result.stdout, r"Build failed: Compiling funcs_0000\.c failed \(exit 1\): \d+ errors? generated\. "
                         r"\(log: " + re.escape(log) + r"\)\n")
        self.assertEqual([n for n in os.listdir(os.path.join(self.build, "obj")) if n.endswith(".o.tmp")], [])

    def test_duplicate_symbol_fails_the_link(self):
        with open(os.path.join(self.tools, "game", "libc.c"), "a") as f:
            f.write("\n__attribute__((visibility(\"default\"))) const void* zr_game(const void* h) { return h; }\n")
        result = self.ovit("--build")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout, r"Build failed: The link failed \(exit 1\): clang: error: linker command failed with exit code 1 ")
        self.assertFalse(os.path.exists(os.path.join(self.build, "libzrgame.so")))

    def test_interrupt_cancels_and_ends_every_tool(self):
        process = subprocess.Popen([OVIT, "--build", "--game=" + self.game], env=self.env(COMPILE_STALLS="1"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 120
        while not os.path.exists(os.path.join(self.record, "compile.order")) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        out, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, out)
        self.assertTrue(out.endswith("Cancelled (the files compiled so far are kept).\n"), out)
        left = subprocess.run(["pgrep", "-f", "sleep 53.1"], capture_output=True, text=True).stdout
        self.assertEqual(left, "", "a stalled compiler outlived the build")
        self.assertEqual([n for n in os.listdir(os.path.join(self.build, "obj")) if n.endswith(".o.tmp")], [])

    def test_second_interrupt_ends_the_program(self):
        process = subprocess.Popen([OVIT, "--build", "--game=" + self.game], env=self.env(LIFT_STALLS="1"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 60
        while not os.path.exists(os.path.join(self.record, "lift.args")) and time.time() < deadline:
            time.sleep(0.1)
        # The lifter ignores nothing here, so block the cancel by stopping the
        # build's poll: two interrupts in a row end the program at once.
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGINT)
        out, _ = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 130)
        left = subprocess.run(["pgrep", "-f", "sleep 47.3"], capture_output=True, text=True).stdout
        self.assertEqual(left, "", "the lifter outlived the program")

    def test_prepare_prints_progress_and_up_to_date_build_does_nothing(self):
        # The printer looks at the build every 200 ms: a lift or a compile
        # quicker than that on a fast machine would never be shown.
        result = self.ovit("--prepare", LIFT_LINGERS="0.5", COMPILE_LINGERS="0.5")
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.splitlines()
        # A first build has no times to estimate from: it shows none.
        self.assertRegex(lines[3], r"^\[lift\] 0:0\d$")
        self.assertRegex(lines[4], r"^progress 0\.00 (Starting|Translating the game's code)$")
        for line in lines:
            self.assertRegex(line, r"^(Building the game|  game files|  build folder|\[(lift|compile|link|done)\] "
                                   r"\d+:\d\d|progress \d\.\d\d |Built: )")
        self.assertRegex(result.stdout, r"\[compile\] \d+:\d\d  \d+/\d+ files, \d+ jobs")
        # Built but not seeded: the shader cache only.
        result = self.built()
        self.assertTrue(result.stdout.startswith("Building the shader cache (the game is built)\n"), result.stdout)
        os.makedirs(os.path.join(self.dir, "cache"))
        open(os.path.join(self.dir, "cache", "0100.nvn.seed"), "w").close()
        result = self.ovit("--build")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "The game is built and up to date: %s\n"
                         % os.path.join(self.build, "libzrgame.so"))


if __name__ == "__main__":
    unittest.main()

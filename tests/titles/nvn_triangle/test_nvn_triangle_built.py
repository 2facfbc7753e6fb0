"""The nvn_triangle title as a game a player builds: its two stages lie in
an IoStore container (written by tests/seed/container_writer.py, stored
blobs in Kraken blocks) in the game folder's romfs. `ovit --build` lifts,
compiles and links the title with the tools beside ovit, extracts the
stages and runs ovit again to seed them into the pipeline cache and the
shader store; a second build finds everything done; `ovit --seed` (the
start screen's road, here without a display) seeds again and goes on to
play; and the played title takes both stages from the store at its first
draw and draws the frame a run without store and cache draws. Run with
/usr/bin/python3 (python3-lz4)."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
sys.path.insert(0, os.environ.get("SEED_TESTS", os.path.join(os.path.dirname(__file__), "..", "..", "seed")))
import container_writer as cw  # noqa: E402
import titles  # noqa: E402

OVIT = os.environ["OVIT"]
TITLES = os.environ["TITLES"]
STAGE_WRITER = os.environ["STAGE_WRITER"]
TAG = 0x12345678  # the word the engine's blobs start a stage's code with
HEADERS = {0: b"!!NVvp5.0\n", 1: b"!!NVfp5.0\n"}


def container_stages(folder):
    """The title's stages as the engine ships them: code starting with its
    tag, the control section carrying the code size, the assembly text with
    its header; one blob each."""
    blobs = []
    for name in sorted(n[:-5] for n in os.listdir(folder) if n.endswith(".ctrl")):
        def read(extension):
            with open(os.path.join(folder, name + extension), "rb") as f:
                return f.read()
        code, control, asm = bytearray(read(".code")), bytearray(read(".ctrl")), read(".asm")
        assert code[:4] == bytes(4), "the room for the tag is taken"
        struct.pack_into("<I", code, 0, TAG)
        struct.pack_into("<I", control, 1796, len(code))
        stage = struct.unpack_from("<I", control, 0x714)[0]
        blobs.append(cw.make_blob(bytes(code), bytes(control), HEADERS[stage] + asm + b"END\n"))
    return blobs


# The console's status lines, in the order of the build's stages. The
# console prints the stage that is current at each of its polls, so a stage
# that ends between two polls (the seeding of two stages on a fast machine)
# may have no line: what ran is read from the build log, not from these.
STAGES = ("lift", "compile", "link", "shaders", "seed", "done")
STATUS = re.compile(r"^\[(%s)\] \d+:\d\d" % "|".join(STAGES))


def status_stages(test, stdout):
    """The stages of stdout's status lines; each line is one of the build's
    stages in order, and the last is the finished build's."""
    stages = [m.group(1) for m in map(STATUS.match, stdout.splitlines()) if m]
    test.assertTrue(stages, stdout)
    test.assertEqual(stages, sorted(stages, key=STAGES.index), stdout)
    test.assertRegex(stdout, r"(^|\n)\[done\] \d+:\d\d\n", stdout)
    test.assertEqual(stages.count("done"), 1, stdout)
    return stages


def only(folder, suffix):
    found = [n for n in os.listdir(folder) if n.endswith(suffix)]
    assert len(found) == 1, (suffix, os.listdir(folder))
    return os.path.join(folder, found[0])


class BuiltAndSeeded(unittest.TestCase):
    def setUp(self):
        self.vulkan = titles.lavapipe_only()
        if self.vulkan is None:
            self.skipTest("lavapipe is not installed")
        nso = os.path.join(TITLES, "nvn_triangle", "title.nso")
        self.assertTrue(os.path.exists(nso), nso + " is missing: build the target test_titles")
        self.root = tempfile.mkdtemp(prefix="nvn_triangle-built-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.game = os.path.join(self.root, "game")
        os.makedirs(os.path.join(self.game, "exefs"))
        shutil.copyfile(nso, os.path.join(self.game, "exefs", "main"))
        with open(os.path.join(self.game, "exefs", "main.npdm"), "wb") as f:
            f.write(b"META" + bytes(124))
        seeds = os.path.join(self.root, "seeds")
        os.makedirs(seeds)
        subprocess.run([STAGE_WRITER, "--seed", seeds], check=True)
        vertex, fragment = container_stages(seeds)
        stream = (cw.filler(cw.random.Random(3), 700) + cw.stored_frame(vertex) + cw.filler(cw.random.Random(4), 90)
                  + cw.stored_frame(fragment))
        stream += bytes(-len(stream) % 0x4000)
        paks = os.path.join(self.game, "romfs", "Content", "Paks")
        os.makedirs(paks)
        cw.write_iostore(os.path.join(paks, "pakchunk0-Switch"), stream, [(0, len(stream))], 0x4000,
                         blocks=[cw.Block(1, "kraken")] * (len(stream) // 0x4000))
        self.home = os.path.join(self.root, "home")
        self.build = os.path.join(self.home, ".local", "share", "quellbarrow-dudori", "build")
        self.cache = os.path.join(self.root, "cache")

    # The seed run (a child of the build) inherits RT_NVN_SEED_DEPTH_MODE:
    # "0" is the depth mode of the title's device (-1 to 1); without it the
    # vertex stage is seeded for 0 to 1 and translated at the first draw.
    def ovit(self, *args, **extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("RT_") and k not in ("XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY")}
        env.update(self.vulkan, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"), RT_HEADLESS="1",
                   RT_GPU="nvn", RT_PIPELINE_CACHE=self.cache, RT_NVN_SEED_DEPTH_MODE="0")
        env.update(extra)
        os.makedirs(self.home, exist_ok=True)
        return subprocess.run([OVIT, *args, "--game=" + self.game], env=env, cwd=self.home, capture_output=True,
                              text=True, timeout=600)

    def play(self, **extra):
        out = tempfile.mkdtemp(dir=self.root)
        result = self.ovit(RT_CAPTURE="1", RT_OUTPUT_DIR=out, **extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("[rt] debug: nvn_triangle: drawn", result.stderr.splitlines(), result.stderr)
        with open(os.path.join(out, "frame_1.png"), "rb") as f:
            return result.stderr, f.read()

    def build_log(self):
        with open(os.path.join(self.build, "build.log")) as f:
            return f.read()

    def assert_seeded(self, notes):
        self.assertRegex(notes, r"\nseed: \d+ s: nvn seed: done in \d+ s: 2 stages built into our pipeline cache, "
                         r"0 left to play \(geometry, pinned control flow\), 0 failed;", notes)

    def test_the_build_seeds_the_stages_that_play_takes(self):
        built = self.ovit("--build")
        module = os.path.join(self.build, "libzrgame.so")
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.assertTrue(built.stdout.endswith("Built: " + module + "\n"), built.stdout)
        status_stages(self, built.stdout)
        notes = self.build_log()
        self.assertRegex(notes, r"\nshaders: 2 stages from 1 chunks of 1 containers in \d+ s \(0 chunks unpacked "
                         r"differently from their hash: seed/extract\)\n", notes)
        self.assert_seeded(notes)
        self.assertFalse(os.path.exists(os.path.join(self.build, "seed")), "the stage files stay after seeding")
        with open(os.path.join(self.build, "seed.log")) as f:
            seed_log = f.read()
        self.assertRegex(seed_log, r"\[rt\] nvn seed: 2 stages from %s on \d+ threads\n"
                         % re.escape(os.path.join(self.build, "seed")), seed_log)
        self.assertNotIn("nvn_triangle: drawn", seed_log)  # the seed run stops at the bootstrap
        vkpc, store = only(self.cache, ".nvn.vkpc"), only(self.cache, ".nvn.stages")
        marker = only(self.cache, ".nvn.seed")
        with open(marker) as f:
            self.assertRegex(f.read(), r"^seed 6; .*; 2 stages \([0-9a-f]{16}\); depth mode 0; store 4; ")

        again = self.ovit("--build")
        self.assertEqual((again.returncode, again.stdout), (0, "The game is built and up to date: %s\n" % module))

        # The start screen's road: `ovit --seed` runs the shader step alone
        # (without a display, its status lines on standard output), then
        # goes on as `ovit --after-seed`, which plays the title here.
        os.remove(marker)
        seeded = self.ovit("--seed")
        self.assertEqual(seeded.returncode, 0, seeded.stdout + seeded.stderr)
        self.assertNotIn("compile", status_stages(self, seeded.stdout), seeded.stdout)
        self.assert_seeded(self.build_log())
        seed_lines = seeded.stderr.splitlines()
        self.assertIn("[rt] seed: done", seed_lines, seeded.stderr)
        self.assertIn("[rt] debug: nvn_triangle: drawn", seed_lines[seed_lines.index("[rt] seed: done"):],
                      seeded.stderr)
        self.assertTrue(os.path.exists(marker), "the seed run leaves its marker again")

        log, frame = self.play()
        lines = log.splitlines()
        self.assertTrue(any(line.startswith("[rt] nvn: pipeline cache %s: loaded (" % vkpc) for line in lines), log)
        self.assertTrue(any(line.startswith("[rt] nvn: shader store %s: loaded (2 stages" % store) for line in lines),
                        log)
        pipelines = [line for line in lines if line.startswith("[rt] nvn: new graphics pipeline #")]
        self.assertEqual(len(pipelines), 1, log)
        self.assertIn("; stages vertex from the store, fragment from the store", pipelines[0], log)
        self.assertTrue(any(line.startswith("[rt] nvn: at exit: 1 pipelines built ") and
                            "; 0 stages translated alone, 0 reused, 0 for their previous stage, 2 from the shader "
                            "store;" in line for line in lines), log)

        plain_log, reference = self.play(RT_SHADER_STORE="0", RT_PIPELINE_CACHE=os.path.join(self.root, "empty"))
        self.assertIn("fragment translated (store off)", plain_log)
        self.assertEqual(frame, reference)


if __name__ == "__main__":
    unittest.main()

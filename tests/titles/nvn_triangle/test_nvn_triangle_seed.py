"""The nvn_triangle title's stages seeded ahead of play under ovit-test on
lavapipe: nvn_stage_writer writes them as seed files; a seed-only run
builds them into a fresh pipeline cache folder (its marker read here), a
second one finds the seeding done, and a play run loads the cache and the
store, takes both stages from the store and captures the same frame as a
run with an empty folder and the store off."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
sys.path.insert(0, os.path.dirname(__file__))
import titles  # noqa: E402
from test_nvn_triangle import lavapipe_only  # noqa: E402

# The depth mode the title's device has (the default: depth from -1 to 1).
DEPTH_MODE = "0"
DEVICE = "llvmpipe (LLVM 15.0.6, 256 bits); driver 0x1"


def names_hash(names):
    """FNV-1a 64 of the stage names, sorted bytewise, one after another."""
    state = 0xcbf29ce484222325
    for name in sorted(names, key=lambda n: n.encode()):
        for byte in name.encode():
            state = ((state ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return state


def store_tag(path):
    """The tag of a shader store file: magic, u32 length, text."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"OVITSTG1", data[:8]
    length = int.from_bytes(data[8:12], "little")
    return data[12:12 + length].decode()


def only(folder, suffix):
    found = [n for n in os.listdir(folder) if n.endswith(suffix)]
    assert len(found) == 1, (suffix, os.listdir(folder))
    return os.path.join(folder, found[0])


class NvnTriangleSeed(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        self.env["RT_GPU"] = "nvn"
        self.root = tempfile.mkdtemp(prefix="nvn_triangle-seed-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def run_title(self, extra):
        result = titles.run("nvn_triangle", "direct", {**self.env, **extra}, timeout=300)
        self.addCleanup(titles.cleanup, result)
        return result, "\n".join(result.log)

    def play(self, cache, out, extra=None):
        result, text = self.run_title({"RT_PIPELINE_CACHE": cache, "RT_CAPTURE": "1", "RT_OUTPUT_DIR": out,
                                       **(extra or {})})
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: nvn_triangle: drawn", result.log, text)
        with open(os.path.join(out, "frame_1.png"), "rb") as f:
            return result, text, f.read()

    def test_a_seed_only_run_fills_the_cache_and_store_that_play_takes(self):
        seeds, cache = self.folder("seeds"), self.folder("cache")
        subprocess.run([os.environ["STAGE_WRITER"], "--seed", seeds], check=True)
        names = sorted(n[:-5] for n in os.listdir(seeds) if n.endswith(".ctrl"))
        self.assertEqual(len(names), 2, os.listdir(seeds))
        seed_env = {"RT_NVN_SEED_ONLY": "1", "RT_NVN_SEED_FRESH": "1", "RT_NVN_SEED": seeds,
                    "RT_NVN_SEED_DEPTH_MODE": DEPTH_MODE, "RT_PIPELINE_CACHE": cache}

        result, text = self.run_title(seed_env)
        self.assertEqual(result.code, 0, text)
        started = [line for line in result.log
                   if re.fullmatch(r"\[rt\] nvn seed: 2 stages from %s on \d+ threads" % re.escape(seeds), line)]
        self.assertEqual(len(started), 1, text)
        self.assertTrue(any(line.startswith("[rt] nvn seed: done in ") and ": 2 stages built" in line
                            for line in result.log), text)
        self.assertNotIn("[rt] debug: nvn_triangle: drawn", result.log, text)  # the game did not run
        tag = store_tag(only(cache, ".nvn.stages"))
        self.assertTrue(tag.startswith("store 4; "), tag)
        self.assertTrue(re.search(r"; %s; cache [0-9a-f]{32}$" % re.escape(DEVICE), tag), tag)
        marker = only(cache, ".nvn.seed")
        with open(marker) as f:
            self.assertEqual(f.read(), "seed 6; %s; 2 stages (%016x); depth mode %s; %s\nstore entries 2\n"
                             % (DEVICE, names_hash(names), DEPTH_MODE, tag))
        vkpc = only(cache, ".nvn.vkpc")
        self.assertEqual(os.path.basename(vkpc)[:16], os.path.basename(marker)[:16])

        again, text = self.run_title(seed_env)
        self.assertEqual(again.code, 0, text)
        self.assertIn("[rt] nvn seed: done before for this driver (%s)" % marker, again.log, text)

        played, text, frame = self.play(cache, self.folder("out-seeded"))
        self.assertTrue(any(line.startswith("[rt] nvn: pipeline cache %s: loaded (" % vkpc) for line in played.log),
                        text)
        store = only(cache, ".nvn.stages")
        self.assertTrue(any(line.startswith("[rt] nvn: shader store %s: loaded (2 stages" % store)
                            for line in played.log), text)
        built = [line for line in played.log if line.startswith("[rt] nvn: new graphics pipeline #")]
        self.assertEqual(len(built), 1, text)
        self.assertIn("; stages vertex from the store, fragment from the store", built[0], text)

        empty = self.folder("empty")
        plain, text, reference = self.play(empty, self.folder("out-plain"), {"RT_SHADER_STORE": "0"})
        self.assertTrue(any("fragment translated (store off)" in line for line in plain.log), text)
        self.assertEqual(frame, reference)


if __name__ == "__main__":
    unittest.main()

"""Whole RomFS images checked from outside: the probe writes the image read
through the runtime, the independent reader tests/tools/romfs_ls.py lists
it, and the host's find and sha256sum say what it must hold."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

PROBE = os.environ["ROMFS_PROBE"]
sys.path.insert(0, os.path.dirname(os.environ["ROMFS_LS"]))
import romfs_ls  # noqa: E402


def make_tree(root, seed, files=200):
    """A three-level tree: folders at two depths, files at all three."""
    rng = random.Random(seed)
    names = ["Alpha", "beta", "Gamma dir", "delta.d", "ÉPSILON", "z", "_u"]
    folders = [root]
    for first in rng.sample(names, 5):
        folders.append(os.path.join(root, first))
        for second in rng.sample(names, 3):
            folders.append(os.path.join(root, first, second))
    for path in folders:
        os.makedirs(path, exist_ok=True)
    for index in range(files):
        folder = rng.choice(folders)
        size = rng.choice([0, 1, 5, 15, 16, 17, rng.randrange(4096), rng.randrange(200000)])
        name = "file%03d%s" % (index, rng.choice([".bin", ".uasset", "", ".TXT", " x.dat"]))
        with open(os.path.join(folder, name), "wb") as stream:
            stream.write(rng.randbytes(size))


def host_listing(root):
    """sha256sum over find . -type f | LC_ALL=C sort, run in root."""
    env = dict(os.environ, LC_ALL="C")
    found = subprocess.run(["find", ".", "-type", "f"], cwd=root, env=env, check=True,
                           capture_output=True).stdout
    paths = sorted(found.splitlines())
    sums = subprocess.run(["sha256sum", "--"] + [p.decode() for p in paths], cwd=root, env=env, check=True,
                          capture_output=True).stdout
    return sums.splitlines()


class RomFsImages(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="romfs-py-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def image(self, layers, piece=4093, env=None):
        out = os.path.join(self.work, "image.bin")
        run = subprocess.run([PROBE, out, str(piece)] + layers, capture_output=True, text=True,
                             env=dict(os.environ, **(env or {})))
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, "rb") as stream:
            return stream.read(), run.stderr

    def test_tree_matches_find_and_sha256sum(self):
        base = os.path.join(self.work, "base")
        make_tree(base, seed=37)
        data, log = self.image([base])
        self.assertEqual(romfs_ls.listing(data), host_listing(base))
        self.assertIn("romfs %s: 21 directories, 200 files" % base, log)
        # Pieces of 1 MiB give the same bytes as pieces of 4093.
        whole, _ = self.image([base], piece=1 << 20)
        self.assertEqual(whole, data)

    def test_mod_layer_replaces_and_adds(self):
        base = os.path.join(self.work, "base")
        mod = os.path.join(self.work, "mods", "Bigger Text", "romfs")
        make_tree(base, seed=5, files=40)
        replaced = sorted(name for name in os.listdir(os.path.join(base, "Alpha"))
                          if os.path.isfile(os.path.join(base, "Alpha", name)))[0]
        os.makedirs(os.path.join(mod, "Alpha"))
        with open(os.path.join(mod, "Alpha", replaced), "wb") as stream:
            stream.write(b"the mod's bytes, longer than before" * 100)
        os.makedirs(os.path.join(mod, "New"))
        with open(os.path.join(mod, "New", "added.bin"), "wb") as stream:
            stream.write(b"added")
        merged = os.path.join(self.work, "merged")
        shutil.copytree(base, merged)
        shutil.copytree(mod, merged, dirs_exist_ok=True)
        data, log = self.image([base, mod + "/"])
        self.assertEqual(romfs_ls.listing(data), host_listing(merged))
        self.assertIn("romfs: mod layer %s: 1 files replaced, 1 added" % mod, log)

    def test_one_file_and_its_hash(self):
        base = os.path.join(self.work, "base")
        os.makedirs(base)
        with open(os.path.join(base, "a.bin"), "wb") as stream:
            stream.write(b"12345")
        data, _ = self.image([base])
        self.assertEqual(len(data), 0x260)
        self.assertEqual(romfs_ls.entry_hash(0, b"a.bin"), 0xFD3C9AEE)
        self.assertEqual(data[0x22C:0x230], b"\0\0\0\0")  # bucket 0 of 3 heads at file 0

    def test_process_image_from_rt_romfs(self):
        base = os.path.join(self.work, "game", "romfs")
        os.makedirs(os.path.join(base, "Content"))
        with open(os.path.join(base, "Content", "a.pak"), "wb") as stream:
            stream.write(b"pak" * 1000)
        cases = [  # (RT_TRACE_ROMFS or None, trace lines expected)
            (None, False), ("0", False), ("", False), ("1", True)]
        for trace, traced in cases:
            env = {"RT_ROMFS": base + "//"}
            if trace is not None:
                env["RT_TRACE_ROMFS"] = trace
            os.environ.pop("RT_TRACE_ROMFS", None)
            data, log = self.image([], piece=0x1000, env=env)
            with self.subTest(trace=trace):
                self.assertEqual(romfs_ls.listing(data), host_listing(base))
                self.assertIn("romfs %s: 2 directories, 1 files" % base, log)
                self.assertEqual("[rt] romfs read /Content/a.pak +0x0 size 0xbb8" in log, traced, log)

    def test_missing_folder_stops(self):
        for value in ["", os.path.join(self.work, "nowhere")]:
            run = subprocess.run([PROBE, os.path.join(self.work, "x"), "16"], capture_output=True, text=True,
                                 env=dict(os.environ, RT_ROMFS=value))
            self.assertEqual(run.returncode, 70)
            self.assertIn("[rt] FATAL: the game opened its RomFS: set RT_ROMFS to the extracted RomFS directory",
                          run.stderr)

    def test_reader_refuses_a_broken_image(self):
        base = os.path.join(self.work, "base")
        make_tree(base, seed=1, files=10)
        data, _ = self.image([base])
        broken = bytearray(data)
        file_hash_at = int.from_bytes(data[0x28:0x30], "little")
        file_hash_size = int.from_bytes(data[0x30:0x38], "little")
        broken[file_hash_at:file_hash_at + file_hash_size] = b"\xff" * file_hash_size
        with self.assertRaises(romfs_ls.RomFsError):
            romfs_ls.listing(bytes(broken))


if __name__ == "__main__":
    unittest.main()

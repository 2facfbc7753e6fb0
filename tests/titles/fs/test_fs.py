"""The file-system service under ovit: a title lists its RomFS, hashes
every file, writes its save, reads it back on a second run and has two
threads write files at once; the host's files say what it must see."""
import os
import random
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

SAVE = "0100000000001000/1_4f564954555300010000000000000001"


def fnv(data):
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


class FileSystemTitle(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="title-fs-")
        self.addCleanup(shutil.rmtree, self.work)
        self.romfs = os.path.join(self.work, "romfs")
        rng = random.Random(37)
        self.files = {"/Content/Paks/a.pak": rng.randbytes(10000), "/Content/Config/x.ini": b"[x]\nkey=1\n",
                      "/Movies/intro.bk2": rng.randbytes(5000), "/b.txt": b"bee", "/empty.bin": b""}
        for path, data in self.files.items():
            os.makedirs(os.path.dirname(self.romfs + path), exist_ok=True)
            with open(self.romfs + path, "wb") as stream:
                stream.write(data)
        self.save = os.path.join(self.work, "save")

    def run_title(self, lift="direct", **env):
        result = titles.run("fs", lift, dict(env, RT_ROMFS=self.romfs, RT_SAVE_DIR=self.save))
        self.addCleanup(titles.cleanup, result)
        self.assertEqual(result.code, 0, "\n".join(result.log))
        return result.log

    def test_romfs_save_and_two_writers(self):
        log = self.run_title()
        text = "\n".join(log)
        for path, data in self.files.items():
            self.assertIn("[rt] debug: file %s %d %016x" % (path, len(data), fnv(data)), log, text)
        self.assertIn("[rt] romfs %s: 5 directories, 5 files, image 0x" % self.romfs, text)
        self.assertIn("[rt] movie: /Movies/intro.bk2", text)
        self.assertIn("[rt] debug: save write 0x0", log, text)
        self.assertIn("[rt] fs   save data (space 1, index 0) -> %s/%s" % (self.save, SAVE), log, text)
        with open(os.path.join(self.save, SAVE, "progress.sav"), "rb") as stream:
            self.assertEqual(stream.read(), b"written by the first run")
        self.assertIn("[rt] debug: thread files 262144 262144", log, text)
        for index, fill in enumerate(b"ab"):
            with open(os.path.join(self.save, SAVE, "thread%d.bin" % index), "rb") as stream:
                self.assertEqual(stream.read(), bytes([fill]) * 262144)
        self.assertIn("[rt] debug: save entries 3", log, text)
        self.assertIn("[rt] debug: save entry progress.sav type 1 size 24", log, text)

        # A second run, with host work under the kernel lock, reads it back.
        log = self.run_title(RT_ROMFS_LOCKED="1", RT_IO_STATS="1")
        self.assertIn("[rt] debug: save read back: written by the first run", log, "\n".join(log))

    def test_one_lock_mode(self):
        # With RT_GIL the writers hand the kernel lock over around each host call.
        log = self.run_title("checked", RT_GIL="1")
        self.assertIn("[rt] debug: thread files 262144 262144", log, "\n".join(log))
        self.assertIn("[rt] debug: file /b.txt 3 %016x" % fnv(b"bee"), log)

    def test_an_enabled_mods_romfs_replaces_a_file(self):
        # Mod a replaces /b.txt; mod z (not enabled) would replace it too.
        mods = os.path.join(self.work, "mods")
        for mod, data in (("a", b"bee from mod a"), ("z", b"not enabled")):
            os.makedirs(os.path.join(mods, mod, "romfs"))
            with open(os.path.join(mods, mod, "romfs", "b.txt"), "wb") as stream:
                stream.write(data)
        log = self.run_title(RT_MODS_DIR=mods, RT_MODS="a")
        text = "\n".join(log)
        self.assertIn("[rt] debug: file /b.txt 14 %016x" % fnv(b"bee from mod a"), log, text)
        self.assertIn("[rt] debug: file /Content/Config/x.ini 10 %016x" % fnv(self.files["/Content/Config/x.ini"]),
                      log, text)
        self.assertIn("[rt] mods: enabled: a; exefs patches on: none; built in: 0", log, text)


if __name__ == "__main__":
    unittest.main()

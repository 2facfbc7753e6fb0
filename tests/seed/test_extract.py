"""The container readers (through seed-probe) and `ovit --extract-shaders`
on containers written by container_writer.py. Run with /usr/bin/python3
(python3-lz4)."""
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import container_writer as cw

PROBE = os.environ.get("SEED_PROBE", "")
OVIT = os.environ.get("OVIT", "")
PAK_NAME = "GlobalShaderCache-SF_GLSL_SWITCH.bin"


def run(args, env=None, rss_limit_mb=None):
    # RT_TRACE_SVC: no trace banner on stderr; strace and LeakSanitizer exclude each other. The
    # sanitizer's RSS limit (a thread of its own) stops a reader that runs away with the memory.
    asan = "detect_leaks=0" + (":hard_rss_limit_mb=%d" % rss_limit_mb if rss_limit_mb else "")
    env = dict(env or os.environ, RT_TRACE_SVC="1", ASAN_OPTIONS=asan)
    return subprocess.run(args, capture_output=True, text=True, env=env)


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.rng = random.Random(5)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)


class IoStoreReader(Folder):
    def write(self, stream=None, chunks=None, **options):
        stream = stream if stream is not None else cw.filler(self.rng, 50000)
        chunks = chunks or [(0, 30000), (30000, 20000)]
        cw.write_iostore(self.path("c"), stream, chunks, **options)
        return self.path("c.utoc"), stream

    def probe(self, utoc):
        return run([PROBE, "toc", utoc])

    def test_refused_tables(self):
        def header(offset, data):
            return lambda utoc: patch(utoc, offset, data)

        def cut(size):
            return lambda utoc: os.truncate(utoc, size)

        cases = [
            ("143 bytes", cut(143), "not an IoStore TOC"),
            ("magic", header(3, b"x"), "not an IoStore TOC"),
            ("version 1", header(16, b"\x01"), "TOC version 1 (expected 2-3: Unreal 4.26-4.27)"),
            ("version 4", header(16, b"\x04"), "TOC version 4 (expected 2-3: Unreal 4.26-4.27)"),
            ("encrypted", header(80, b"\x02"), "encrypted"),
            ("block record size", header(32, struct.pack("<I", 13)), "unexpected block entry size"),
            ("truncated", header(36, struct.pack("<I", 40)), "truncated"),
            ("meta records before the file", None, "truncated: meta records before the start of the file"),
            ("block size 0", header(44, bytes(4)), "compression block size 0"),
        ]
        for name, mutate, message in cases:
            with self.subTest(name):
                utoc, _ = self.write()
                if mutate is None:  # header size 0: 22E fits, 33E does not
                    with open(utoc, "r+b") as f:
                        f.truncate(144)
                    patch(utoc, 20, struct.pack("<II", 0, 6))
                    patch(utoc, 28, bytes(4))
                    patch(utoc, 36, bytes(4))
                else:
                    mutate(utoc)
                r = run(["/usr/bin/time", "-f", "%M", PROBE, "toc", utoc])
                self.assertEqual((r.returncode, r.stdout), (1, "error: %s: %s\n" % (utoc, message)))
                self.assertLess(int(r.stderr.split()[-1]), 64 * 1024, "peak RSS in KiB")

    def test_section_bounds(self):
        """Each section of the table against the bytes left: ending at the
        file's last byte is read, one byte more is truncated; sums that
        wrap past 64 bits are truncated too, in bounded memory."""
        def table(size, header_size=144, entries=0, blocks=0, methods=0, width=32, words=0):
            data = bytearray(size)
            data[0:16] = cw.TOC_MAGIC
            data[16] = 3
            struct.pack_into("<IIIIIII", data, 20, header_size, entries, blocks, 12, methods, width, 0x10000)
            struct.pack_into("<I", data, 84, words)
            return bytes(data)

        truncated = "error: %s: truncated\n"
        cases = [
            ("entries end at the file's end", table(188, entries=2), "chunks 0 blocks 0\n"),
            ("entries one byte past", table(187, entries=2), truncated),
            ("words end at the file's end", table(156, words=3), "chunks 0 blocks 0\n"),
            ("words one byte past", table(155, words=3), truncated),
            ("blocks end at the file's end", table(168, blocks=2), "chunks 0 blocks 2\n"),
            ("blocks one byte past", table(167, blocks=2), truncated),
            ("names end at the file's end", table(156, methods=3, width=4), "chunks 0 blocks 0\n"),
            ("names one byte past", table(155, methods=3, width=4), truncated),
            # The meta records lie at the file's end, 33 bytes each: 14 of
            # them fill a file of 462 bytes, one byte less leaves no room.
            ("meta records fill the file", table(462, entries=14), "chunks 0 blocks 0\n"),
            ("meta records one byte more than the file", table(461, entries=14),
             "error: %s: truncated: meta records before the start of the file\n"),
            ("header size at the file's end", table(145, header_size=145), "chunks 0 blocks 0\n"),
            ("header size one byte past", table(145, header_size=146), truncated),
            # 144 + 12B + W x M is 137 modulo 2^64.
            ("names wrapping past 64 bits", table(145, blocks=715827882, methods=0xFFFFFFFF, width=0xFFFFFFFF),
             truncated),
            ("4G names of width 0", table(144, methods=0xFFFFFFFF, width=0), "chunks 0 blocks 0\n"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                utoc = self.path("s.utoc")
                with open(utoc, "wb") as f:
                    f.write(data)
                r = run(["/usr/bin/time", "-f", "%M", PROBE, "toc", utoc], rss_limit_mb=1024)
                self.assertEqual(r.stdout, expected.replace("%s", utoc))
                self.assertLess(int(r.stderr.split()[-1]), 64 * 1024, "peak RSS in KiB")

    def test_chunk_length_limit(self):
        limit = 1 << 30
        for length, expected in ((limit, "error: %s: a chunk runs past the last block" % self.path("c.ucas")),
                                 (limit + 1, "error: %s: a chunk of %d bytes is above the limit of %d bytes" %
                                  (self.path("c.utoc"), limit + 1, limit))):
            with self.subTest(length=length):
                utoc, _ = self.write(chunks=[(0, length)])
                # A payload file (sparse) large enough for the chunk's share.
                os.truncate(self.path("c.ucas"), length // 256)
                r = run(["/usr/bin/time", "-f", "%M", PROBE, "toc", utoc], rss_limit_mb=1024)
                self.assertEqual(r.stdout.splitlines()[-1], expected)
                self.assertLess(int(r.stderr.split()[-1]), 64 * 1024, "peak RSS in KiB")

    def test_empty_and_version_2(self):
        utoc = self.path("e.utoc")
        header = bytearray(144)
        header[0:16] = cw.TOC_MAGIC
        header[16] = 3
        struct.pack_into("<IIIIIII", header, 20, 144, 0, 0, 12, 0, 32, 0)
        with open(utoc, "wb") as f:
            f.write(header)
        self.assertEqual(self.probe(utoc).stdout, "chunks 0 blocks 0\n")
        # Version 2 ignores the word at 84.
        utoc, stream = self.write(version=2, extra_words=1000)
        self.assertEqual(self.probe(utoc).returncode, 0)

    def test_chunk_bytes_and_digests(self):
        stream = cw.filler(self.rng, 200000)
        # A zero-length entry, a chunk across three blocks, two chunks in one block.
        chunks = [(100, 5000), (0, 0), (60000, 70000), (140000, 3000), (143000, 4000)]
        blocks = [cw.Block(1, c) for c in ("kraken", "mermaid", "stored", "leviathan")] + [cw.Block(0)]
        hashes = [hashlib.sha1(stream[o:o + n]).digest() for o, n in chunks]
        hashes[3] = bytes(20)
        utoc, _ = self.write(stream, chunks, block_size=0xC000, blocks=blocks, hashes=hashes)
        r = self.probe(utoc)
        self.assertEqual(r.returncode, 0, r.stdout)
        lines = [l.split() for l in r.stdout.splitlines()[1:]]
        expected = sorted((o, n, i) for i, (o, n) in enumerate(chunks) if n)
        self.assertEqual([(int(l[1]), int(l[2]), l[3]) for l in lines],
                         [(o, n, hashlib.sha1(stream[o:o + n]).hexdigest()) for o, n, _ in expected])
        self.assertEqual([l[4] for l in lines], ["1", "1", "0", "1"])
        # The chunks at 140000 and 143000 share block 2: read once.
        self.assertEqual(lines[3][5], lines[2][5])

    def test_refused_blocks(self):
        stream = cw.filler(self.rng, 40000)
        cases = [
            ("unknown method index", [cw.Block(2, "kraken")], ("Oodle",), "blocks packed with ? (only Oodle is read)"),
            ("lower case", [cw.Block(1, "kraken")], ("oodle",), "blocks packed with oodle (only Oodle is read)"),
        ]
        for name, blocks, methods, message in cases:
            with self.subTest(name):
                utoc, _ = self.write(stream, [(0, 40000)], block_size=0x10000, blocks=blocks, methods=methods)
                r = self.probe(utoc)
                self.assertEqual(r.stdout.splitlines()[-1], "error: %s: %s" % (self.path("c.ucas"), message))
        with self.subTest("past the last block"):
            utoc, _ = self.write(stream, [(0, 40000), (30000, 40000)], block_size=0x8000,
                                 blocks=[cw.Block(0), cw.Block(0)])
            self.assertIn("c.ucas: a chunk runs past the last block", self.probe(utoc).stdout)
        with self.subTest("read failed"):
            utoc, _ = self.write(stream, [(0, 40000)], block_size=0x10000, blocks=[cw.Block(0)])
            os.truncate(self.path("c.ucas"), 1000)
            self.assertIn("c.ucas: read failed", self.probe(utoc).stdout)


class PakReader(Folder):
    def write(self, files=None, **options):
        files = files or [("Engine/", PAK_NAME, self.rng.randbytes(150000), 1, "kraken")]
        layout = cw.write_pak(self.path("p.pak"), files, **options)
        return self.path("p.pak"), layout

    def probe(self, pak, name=PAK_NAME):
        return run([PROBE, "pak", pak, name])

    def test_found_files(self):
        data = (bytes(range(256)) * 586)[:150000]  # blocks of 65536, 65536 and 18928
        for first in (0, 1):
            for codec in ("kraken", "leviathan"):
                with self.subTest(first_index=first, codec=codec):
                    pak, _ = self.write([("Engine/", "x" + PAK_NAME, data, 1, codec),
                                         ("Engine/Config/", "Base.ini", b"[Core]", 0, None)], first_index=first)
                    self.assertEqual(self.probe(pak).stdout, "file 150000 %s\n" % hashlib.sha1(data).hexdigest())
                    self.assertEqual(self.probe(pak, "Base.ini").stdout,
                                     "file 6 %s\n" % hashlib.sha1(b"[Core]").hexdigest())
        pak, _ = self.write(block_code=0x3F)
        self.assertEqual(self.probe(pak).returncode, 0)

    def test_full_path_against_the_wanted_name(self):
        """Without a mount prefix the full path can be the name itself; a
        path shorter than the name is no match."""
        data = b"[Core]"
        found = "file 6 %s\n" % hashlib.sha1(data).hexdigest()
        cases = [
            ("path is the name", "", "Base.ini", "Base.ini", found),
            ("path one byte longer", "", "xBase.ini", "Base.ini", found),
            ("path one byte shorter", "", "ase.ini", "Base.ini", "file 0 %s\n" % hashlib.sha1(b"").hexdigest()),
        ]
        for name, directory, stored, wanted, expected in cases:
            with self.subTest(name):
                pak, _ = self.write([(directory, stored, data, 0, None)], prefix="")
                self.assertEqual(self.probe(pak, wanted).stdout, expected)

    def test_nothing_taken(self):
        """Containers of another kind or version give nothing and say why."""
        cases = (("v10", 10, None, "pak version 10 (only 11 is read)"),
                 ("v12", 12, None, "pak version 12 (only 11 is read)"),
                 ("220 bytes", 11, 220, "220 bytes, too short for a pak footer"))
        for name, version, size, why in cases:
            with self.subTest(name):
                pak, _ = self.write(footer_version=version)
                if size:
                    with open(pak, "wb") as f:
                        f.write(bytes(size))
                self.assertEqual(self.probe(pak).stdout,
                                 "skipped: %s\nfile 0 %s\n" % (why, hashlib.sha1(b"").hexdigest()))
        pak, _ = self.write()
        self.assertEqual(self.probe(pak, "Missing.bin").stdout, "file 0 %s\n" % hashlib.sha1(b"").hexdigest())

    def test_221_bytes_are_read(self):
        footer = bytearray(221)
        struct.pack_into("<IIQQ", footer, 17, cw.PAK_MAGIC, 11, 0, 0)
        pak = self.path("small.pak")
        with open(pak, "wb") as f:
            f.write(footer)
        self.assertEqual(self.probe(pak).stdout, "error: %s: no full directory index\n" % pak)

    def test_refusals(self):
        """Each refusal; the size refusals come before any allocation."""
        def flags(layout, value):
            return layout["encoded"], struct.pack("<I", value)

        def n_field(layout, value):
            return layout["encoded"] - 4, struct.pack("<i", value)

        def index_size(layout, value):
            return layout["footer"] + 33, struct.pack("<Q", value)

        def fdi_size(layout, value):
            return layout["encoded"] - 4 - 20 - 8, struct.pack("<Q", value)

        raw = [("Engine/", PAK_NAME, b"shaders", 0, None)]
        big = (1 << 62) - 1
        compressed_flags = 32 | (1 << 6) * 3 | (1 << 23) | 7 << 29
        cases = [
            ("encrypted", None, lambda l: flags(l, compressed_flags | 1 << 22), PAK_NAME + " is encrypted"),
            ("method 6", None, lambda l: flags(l, (compressed_flags & ~(0x3F << 23)) | 6 << 23),
             PAK_NAME + " is packed with ?"),
            ("zlib", None, lambda l: flags(l, (compressed_flags & ~(0x3F << 23)) | 2 << 23),
             PAK_NAME + " is packed with Zlib"),
            ("negative N", None, lambda l: n_field(l, -5), "bad index"),
            ("N past the index", None, lambda l: n_field(l, 1 << 20), "bad index"),
            ("index size", None, lambda l: index_size(l, big), "index of %d bytes is larger than the file" % big),
            ("directory size", None, lambda l: fdi_size(l, big),
             "full directory index of %d bytes is larger than the file" % big),
            ("raw size", raw, lambda l: (l["encoded"] + 8, struct.pack("<I", 0xFFFFFFF0)),
             PAK_NAME + " of %d bytes is larger than the file" % 0xFFFFFFF0),
            ("block size", None, lambda l: (l["encoded"], struct.pack("<II", compressed_flags | 0x3F, 0x80000000)),
             "block size of 2147483648 bytes in %s is above 2^31 - 1" % PAK_NAME),
            # The largest block size goes on to decode (and fails: the blocks were written smaller).
            ("block size 2^31 - 1", None,
             lambda l: (l["encoded"], struct.pack("<II", compressed_flags | 0x3F, 0x7FFFFFFF)),
             "a block of %s did not decompress" % PAK_NAME),
        ]
        for name, files, mutate, message in cases:
            with self.subTest(name):
                pak, layout = self.write(files, methods=("Oodle", "Zlib"))
                patch(pak, *mutate(layout))
                r = run(["/usr/bin/time", "-f", "%M", PROBE, "pak", pak, PAK_NAME])
                self.assertEqual((r.returncode, r.stdout), (1, "error: %s: %s\n" % (pak, message)))
                self.assertLess(int(r.stderr.split()[-1]), 64 * 1024, "peak RSS in KiB")

    def test_decoded_size_bounds(self):
        """A compressed entry's size against what its blocks hold, against
        256 times the container and against the limit: the largest size
        accepted goes on to decode (and fails here, the blocks being
        shorter), one more is refused first."""
        files = [("Engine/", PAK_NAME, random.Random(3).randbytes(150000), 1, "kraken")]
        pak, _ = self.write(files, block_code=0x3F)
        file_size = os.path.getsize(pak)
        broken = "a block of %s did not decompress" % PAK_NAME
        fits = "%s of %d bytes does not fit its 3 blocks of %d bytes"
        limit = 256 << 20
        above = "%s of %d bytes is above the limit of %d bytes"
        ratio = "%s of %d bytes is more than 256 times the container's %d bytes"
        pad = (limit >> 8) + 1  # a container large enough for the limit
        cases = [  # (name, block size, size, filler added in front, message)
            ("fills its blocks", 0x10000, 3 * 0x10000, 0, broken),
            ("one byte past its blocks", 0x10000, 3 * 0x10000 + 1, 0, fits % (PAK_NAME, 3 * 0x10000 + 1, 0x10000)),
            ("256 times the container", limit, 256 * file_size, 0, broken),
            ("one byte past 256 times the container", limit, 256 * file_size + 1, 0,
             ratio % (PAK_NAME, 256 * file_size + 1, file_size)),
            ("at the limit", limit, limit, pad, broken),
            ("one byte past the limit", limit, limit + 1, pad, above % (PAK_NAME, limit + 1, limit)),
        ]
        for name, block_size, size, filler, message in cases:
            with self.subTest(name):
                pak, layout = self.write(files, block_code=0x3F, pad=filler)
                patch(pak, layout["encoded"] + 4, struct.pack("<I", block_size))
                patch(pak, layout["encoded"] + 12, struct.pack("<I", size))
                r = run(["/usr/bin/time", "-f", "%M", PROBE, "pak", pak, PAK_NAME], rss_limit_mb=1024)
                self.assertEqual((r.returncode, r.stdout), (1, "error: %s: %s\n" % (pak, message)))
                # The buffer is reserved once; only the pages a block fills are touched.
                self.assertLess(int(r.stderr.split()[-1]), (64 << 10) + (size >> 10), "peak RSS in KiB")

    def test_broken_block(self):
        pak, layout = self.write()
        patch(pak, 32 + 57 + 48, b"\xff\xff")  # the first block's header
        self.assertEqual(self.probe(pak).stdout,
                         "error: %s: a block of %s did not decompress\n" % (pak, PAK_NAME))


@unittest.skipUnless(OVIT, "needs ovit")
class ExtractShaders(Folder):
    def extract(self, game, out, env=None):
        return run([OVIT, "--extract-shaders", game, out], dict(os.environ, **(env or {})))

    def test_game_folder(self):
        game, out = self.path("game"), self.path("out")
        want = cw.write_game(game)
        r = self.extract(game, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        summary = "3 containers, %d chunks (0 differ from their TOC hash): %d entries, %d stages written " \
                  "(0 not split) in " % (want["chunks"], want["entries"], want["stages"])
        # "in 0 s" here; a heavily loaded machine may take a second.
        self.assertEqual(lines[-2], "100%")
        self.assertRegex(lines[-1], "^" + re.escape(summary) + "[01] s$")
        tens = [int(re.fullmatch(r"(\d+)%", l).group(1)) // 10 for l in lines[:-1]]
        self.assertEqual(tens, sorted(set(tens)))
        self.assertEqual(sorted(f for f in os.listdir(out) if f.endswith(".ctrl")),
                         sorted(n + ".ctrl" for n in want["files"]))
        for name, files in want["files"].items():
            for extension, data in files.items():
                with open(os.path.join(out, name + extension), "rb") as f:
                    self.assertEqual(f.read(), data, name + extension)
        again = self.extract(game, out)
        self.assertIn(": 6 entries, 0 stages written", again.stdout)

    def test_worker_count(self):
        game = self.path("game")
        cw.write_game(game, ("kraken",))
        r = run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", self.path("trace"), OVIT,
                 "--extract-shaders", game, self.path("out")], dict(os.environ, RT_SEED_THREADS="3"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("trace")) as f:
            clones = [l for l in f if re.search(r"clone3?\b.*= [1-9]\d*$", l.strip())]
        # Two containers, three workers each, nothing else started.
        self.assertEqual(len(clones), 6)

    def test_failures(self):
        game = self.path("game")
        os.makedirs(game)
        r = self.extract(game, self.path("out"))
        self.assertEqual((r.returncode, r.stderr), (1, "--extract-shaders: no .utoc or .pak in %s\n" % game))
        self.assertFalse(os.path.exists(self.path("out")))
        cw.write_game(game, ("kraken",))
        blocker = self.path("file")
        with open(blocker, "w") as f:
            f.write("x")
        r = self.extract(game, os.path.join(blocker, "out"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "--extract-shaders: cannot make the output folder %s/out: Not a directory\n"
                         % blocker)
        # Corrupt the first Oodle block of the first container.
        utoc = os.path.join(game, "Content", "Paks", "pakchunk0-Switch.utoc")
        ucas = utoc[:-5] + ".ucas"
        with open(utoc, "rb") as f:
            toc = f.read()
        count = struct.unpack_from("<I", toc, 28)[0]
        at = toc.index(b"Oodle") - 12 * count
        records = [toc[at + 12 * i:at + 12 * i + 12] for i in range(count)]
        index = next(i for i, rec in enumerate(records) if rec[11] == 1)
        offset = int.from_bytes(records[index][0:5], "little")
        patch(ucas, offset, b"\xff\xff")
        r = self.extract(game, self.path("out2"))
        self.assertEqual((r.returncode, r.stderr),
                         (1, "--extract-shaders: %s: block %d did not decompress\n" % (ucas, index)))

    def test_unreadable_folder(self):
        """A folder that cannot be searched (its path is longer than the
        system allows, which holds for root too) is reported; the other
        folders are still searched."""
        game, out = self.path("game"), self.path("out")
        want = cw.write_game(game, ("kraken",))
        fd = os.open(game, os.O_RDONLY | os.O_DIRECTORY)
        deep = game
        try:
            while len(deep) <= 4096:
                os.mkdir("d" * 200, dir_fd=fd)
                child = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = child
                deep += "/" + "d" * 200
        finally:
            os.close(fd)
        r = self.extract(game, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "--extract-shaders: %s: File name too long\n" % deep)
        self.assertIn("3 containers, %d chunks" % want["chunks"], r.stdout)
        self.addCleanup(subprocess.run, ["rm", "-rf", game])  # rmtree stops at the long paths

    def test_hostile_containers(self):
        """A lone hostile container: exit 1 with the file's name, in bounded
        memory, and nothing written."""
        def tiny_toc(path):  # the section sum wraps to 137 past 2^64
            data = bytearray(145)
            data[0:16] = cw.TOC_MAGIC
            data[16] = 3
            struct.pack_into("<IIIIIII", data, 20, 144, 0, 715827882, 12, 0xFFFFFFFF, 0xFFFFFFFF, 0x10000)
            with open(path, "wb") as f:
                f.write(data)
            return "truncated"

        def huge_pak(path):  # 4 GiB in 65535 blocks of 2 GiB
            layout = cw.write_pak(path, [("Engine/", PAK_NAME, b"x" * 100, 1, "kraken")])
            flags = 0x3F | 0xFFFF << 6 | 1 << 23 | 7 << 29
            patch(path, layout["encoded"], struct.pack("<IIII", flags, 0x7FFFFFFF, 32, 0xFFFFFFFF))
            return "%s of %d bytes is above the limit of %d bytes" % (PAK_NAME, 0xFFFFFFFF, 256 << 20)

        for name, write in (("c.utoc", tiny_toc), ("p.pak", huge_pak)):
            with self.subTest(name):
                game, out = self.path("game_" + name), self.path("out_" + name)
                os.makedirs(game)
                message = write(os.path.join(game, name))
                r = run(["/usr/bin/time", "-f", "%M", OVIT, "--extract-shaders", game, out], rss_limit_mb=1024)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.splitlines()[0],
                                 "--extract-shaders: %s: %s" % (os.path.join(game, name), message))
                self.assertLess(int(r.stderr.split()[-1]), 512 * 1024, "peak RSS in KiB")
                # Nothing written, and no empty output folder left behind.
                self.assertFalse(os.path.exists(out))

    def test_unreadable_paks(self):
        """Each pak that cannot be read, or not whole, gets one line naming it
        and why; the good containers beside it are still extracted, and the
        summary counts the paks read."""
        game, out = self.path("game"), self.path("out")
        want = cw.write_game(game)
        paks = os.path.join(game, "Content", "Paks")
        good = os.path.join(paks, "pakchunk0-Switch.pak")
        with open(good, "rb") as f:
            pak = f.read()
        layout = cw.write_pak(self.path("layout.pak"), [("Engine/", PAK_NAME, b"x" * 100, 0, None)])
        with open(self.path("layout.pak"), "rb") as f:
            small = f.read()
        first_files = layout["fdi"] + 4 + len(cw.pak_string("Engine/"))

        def claim(at):
            data = bytearray(small)
            struct.pack_into("<i", data, at, 0x7FFFFFFF)
            return bytes(data)

        cut = "its full directory index is cut short (it claims %d directories, %d begun)"
        v10 = pak[:-221 + 21] + struct.pack("<I", 10) + pak[-221 + 25:]
        cases = [  # (file, bytes, reason)
            ("a_empty.pak", b"", "0 bytes, too short for a pak footer"),
            ("b_cut.pak", pak[:len(pak) - 100], "not a pak container (no footer)"),
            ("c_text.pak", b"[Paths]\n" * 40, "not a pak container (no footer)"),
            ("d_dirs.pak", claim(layout["fdi"]), cut % (0x7FFFFFFF, 2)),
            ("e_files.pak", claim(first_files), cut % (1, 1)),
            ("f_name.pak", claim(first_files + 4), cut % (1, 1)),
            ("g_v10.pak", v10, "pak version 10 (only 11 is read)"),
        ]
        for name, data, _ in cases:
            with open(os.path.join(paks, name), "wb") as f:
                f.write(data)
        r = run(["/usr/bin/time", "-f", "%M", OVIT, "--extract-shaders", game, out], rss_limit_mb=1024)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.splitlines()[:-1],
                         ["--extract-shaders: %s: %s" % (os.path.join(paks, n), why) for n, _, why in cases])
        self.assertLess(int(r.stderr.split()[-1]), 256 * 1024, "peak RSS in KiB")
        self.assertIn("3 containers, %d chunks" % want["chunks"], r.stdout)
        self.assertEqual(sorted(f[:-5] for f in os.listdir(out) if f.endswith(".ctrl")), sorted(want["files"]))
        # A game of one pak counts it.
        only = self.path("only")
        os.makedirs(only)
        shutil.copy(good, only)
        r = self.extract(only, self.path("out_only"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertRegex(r.stdout.splitlines()[-1], r"^1 containers, 0 chunks .*: 1 entries, 1 stages written")

    def test_container_bombs(self):
        """Tables whose chunks unpack far beyond their files: refused before a
        chunk is read, exit 1 with the table's name, in little memory, on one
        worker and on eight."""
        gib = 1 << 30
        cases = [  # (name, chunks, blocks, block size, threads)
            ("64 chunks over one 1 GiB range", [(0, gib)] * 64, 4095, 0x40000, "1"),
            ("8 chunks of 1 GiB", [(i * gib, gib) for i in range(8)], 4096, 0x40000 * 8, "8"),
        ]
        for name, chunks, blocks, block_size, threads in cases:
            with self.subTest(name):
                game, out = self.path("game_%d" % len(chunks)), self.path("out_%d" % len(chunks))
                os.makedirs(game)
                stem = os.path.join(game, "bomb")
                size = cw.write_fill_container(stem, chunks, blocks, block_size) + 22
                r = run(["/usr/bin/time", "-f", "%M", OVIT, "--extract-shaders", game, out],
                        dict(os.environ, RT_SEED_THREADS=threads), rss_limit_mb=1024)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.splitlines()[0],
                                 "--extract-shaders: %s.utoc: its chunks come to %d bytes, more than 256 times the "
                                 "container's %d bytes" % (stem, sum(n for _, n in chunks), size))
                self.assertLess(int(r.stderr.split()[-1]), 256 * 1024, "peak RSS in KiB")
                self.assertFalse(os.path.exists(out))

    def test_output_bound_at_its_edge(self):
        """Chunks that come to exactly 256 times the container's two files
        are extracted; one byte more is refused."""
        length = 16 << 20
        for extra, code in ((0, 0), (1, 1)):
            with self.subTest(extra=extra):
                game, out = self.path("game_%d" % extra), self.path("out_%d" % extra)
                os.makedirs(game)
                stem = os.path.join(game, "edge")
                toc = cw.write_fill_container(stem, [(0, length + extra)], 257, 0x10000)
                os.truncate(stem + ".ucas", length // 256 - toc)
                r = run(["/usr/bin/time", "-f", "%M", OVIT, "--extract-shaders", game, out], rss_limit_mb=1024)
                self.assertEqual(r.returncode, code, r.stderr)
                if code:
                    self.assertIn("its chunks come to %d bytes" % (length + 1), r.stderr)
                else:
                    self.assertIn("1 containers, 1 chunks (1 differ from their TOC hash)", r.stdout)
                self.assertLess(int(r.stderr.split()[-1]), 256 * 1024, "peak RSS in KiB")


if __name__ == "__main__":
    unittest.main()

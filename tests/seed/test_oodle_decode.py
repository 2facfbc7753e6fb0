"""oodle-decode: a stream of the test encoder decodes to its input (exit 0);
a bad stream prints "error: " with the file name, exits 1 and leaves no
output file."""
import os
import random
import subprocess
import tempfile
import unittest

DECODE = os.environ["OODLE_DECODE"]
ENCODE = os.environ["OODLE_ENCODE"]


class OodleDecodeTool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        rng = random.Random(5)
        self.data = bytes(rng.choice(b"abcdefgh ") for _ in range(50000)) * 3

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def encode(self, codec):
        with open(self.path("in"), "wb") as f:
            f.write(self.data)
        subprocess.run([ENCODE, codec, self.path("in"), self.path(codec)], check=True)
        return self.path(codec)

    def test_each_codec_decodes(self):
        for codec in ("kraken", "mermaid", "leviathan"):
            stream = self.encode(codec)
            out = self.path(codec + ".out")
            r = subprocess.run([DECODE, stream, out, str(len(self.data))], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), self.data)

    def test_failure_leaves_no_file(self):
        stream = self.encode("kraken")
        out = self.path("bad.out")
        for size in (len(self.data) - 1, len(self.data) + 1):
            r = subprocess.run([DECODE, stream, out, str(size)], capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.startswith("error: "), r.stderr)
            self.assertIn(stream, r.stderr)
            self.assertFalse(os.path.exists(out))
        with open(stream, "rb") as f:
            truncated = f.read()[:-1]
        with open(self.path("cut"), "wb") as f:
            f.write(truncated)
        r = subprocess.run([DECODE, self.path("cut"), out, str(len(self.data))], capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("cut", r.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()

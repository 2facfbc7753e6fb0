"""The log file: ovit writes ovit.log in the user folder when standard error
goes nowhere useful, keeps the previous run's as ovit.old.log, and a seed run
appends; a terminal, a file or a pipe on standard error changes nothing."""
import os
import subprocess
import tempfile
import unittest

OVIT = os.environ["OVIT"]


class LogFile(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.home.name, "quellbarrow-dudori")
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.home.name, RT_HEADLESS="1", RT_TRACE_SVC="1")

    def tearDown(self):
        self.home.cleanup()

    def ovit(self, *args, stderr=subprocess.DEVNULL):
        return subprocess.run([OVIT] + list(args), stdout=subprocess.DEVNULL, stderr=stderr, env=self.env,
                              timeout=60, cwd=self.home.name)

    def read(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read()

    def test_rotation_and_append(self):
        self.ovit()
        first = self.read("ovit.log")
        self.assertIn("[rt] FATAL: Choose the game files first", first)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "ovit.old.log")))
        self.ovit()
        self.assertEqual(self.read("ovit.old.log"), first)
        second = self.read("ovit.log")
        self.ovit("--seed")
        seeded = self.read("ovit.log")
        self.assertTrue(seeded.startswith(second))
        self.assertIn("seed: ", seeded[len(second):])
        self.assertEqual(self.read("ovit.old.log"), first)

    def test_a_pipe_or_file_on_stderr_is_left_alone(self):
        r = self.ovit(stderr=subprocess.PIPE)
        self.assertIn(b"Choose the game files first", r.stderr)
        with tempfile.TemporaryFile() as f:
            self.ovit(stderr=f)
            f.seek(0)
            self.assertIn(b"Choose the game files first", f.read())
        self.assertFalse(os.path.exists(os.path.join(self.folder, "ovit.log")))


if __name__ == "__main__":
    unittest.main()

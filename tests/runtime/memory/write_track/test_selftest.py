"""ovit's write-tracking self test, run as the player would: every check
passes with tracking on, and the checks that need tracking fail with it off."""
import os
import re
import subprocess
import tempfile
import unittest

OVIT = os.environ["OVIT"]
OK = re.compile(r"^\[rt\] writetrack selftest: ok  : .+$", re.M)
FAIL = re.compile(r"^\[rt\] writetrack selftest: FAIL: .+$", re.M)


def run(**extra):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, RT_HEADLESS="1", RT_WRITE_TRACK_SELFTEST="1",
                   TMPDIR=home, ASAN_OPTIONS="handle_segv=0", **extra)
        result = subprocess.run([OVIT], capture_output=True, text=True, env=env, timeout=120)
        leftovers = [n for n in os.listdir(home) if n.startswith("ovit_writetrack")]
        return result, leftovers


class SelfTest(unittest.TestCase):
    def test_passes_with_tracking_on(self):
        r, leftovers = run()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(OK.findall(r.stderr)), 16, r.stderr)
        self.assertIn("writetrack selftest: ok  : eight threads writing 24 watched pages (one shared by all) "
                      "are all seen, none crashed", r.stderr)
        summary = re.search(r"^\[rt\] writetrack selftest: PASS \((\d+) write faults handled\)$", r.stderr, re.M)
        self.assertIsNotNone(summary, r.stderr)
        self.assertGreaterEqual(int(summary.group(1)), 28)
        self.assertEqual(leftovers, [], "the scratch file is private and removed")

    def test_fails_with_tracking_off(self):
        r, _ = run(RT_WRITE_TRACK="0")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertGreaterEqual(len(FAIL.findall(r.stderr)), 5, r.stderr)
        self.assertRegex(r.stderr, r"writetrack selftest: FAIL \(0 write faults handled\)")


if __name__ == "__main__":
    unittest.main()

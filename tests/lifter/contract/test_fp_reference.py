"""Exact conversions, reciprocal estimates and FPX1 native attempts against
the results of the same instructions under qemu-aarch64.

FP_REFERENCE_CASES sets the random cases per form (default: a sample);
"full" runs about 20,000 cases per form."""
import os
import shutil
import subprocess
import tempfile
import unittest

SAMPLE_CASES = 600
FULL_CASES = 19000


def random_cases():
    value = os.environ.get("FP_REFERENCE_CASES", "")
    if value == "full":
        return FULL_CASES
    return int(value) if value else SAMPLE_CASES


class FpReference(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.qemu = os.environ.get("QEMU_AARCH64") or shutil.which("qemu-aarch64")
        if not cls.qemu:
            raise unittest.SkipTest("qemu-aarch64 not found")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.reference = os.path.join(cls.tmp.name, "reference.bin")
        run = subprocess.run([cls.qemu, os.environ["FP_GENERATOR"], str(random_cases()), "0x5eed",
                              cls.reference], capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError("generator failed: " + run.stderr)
        print(run.stdout.strip())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_host_builds(self):
        # The default build keeps native results only where they are qemu's;
        # -ffast-math and DUDORI_NO_NATIVE_FP keep none; the FMA build (only
        # on a CPU with FMA) keeps binary64 fused results as well.
        for checker in os.environ["FP_CHECKERS"].split("|"):
            program, *flags = checker.split()
            with self.subTest(checker=os.path.basename(program) + " " + " ".join(flags)):
                run = subprocess.run([program, self.reference] + flags, capture_output=True,
                                     text=True)
                self.assertEqual(run.returncode, 0, run.stderr[-4000:] + run.stdout[-2000:])

    def test_aarch64_host(self):
        # On an AArch64 host the attempts use the host FPU and fused builtins.
        run = subprocess.run([self.qemu, os.environ["FP_CHECK_A64"], self.reference,
                              "--expect-host", "1", "--expect-fma64", "1"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr[-4000:] + run.stdout[-2000:])


if __name__ == "__main__":
    unittest.main()

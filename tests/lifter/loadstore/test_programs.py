"""Memory-heavy guest programs: the same output and exit code under
qemu-aarch64 and lifted with tests/guest/lift-run in every memory mode.

Each program in programs/ is built with tests/guest/cc at -O2 (as it is, with
the copy loops vectorised, and with -mgeneral-regs-only) and at -O0.
"""
import concurrent.futures
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUEST = os.path.normpath(os.path.join(HERE, "..", "..", "guest"))
QEMU = os.environ.get("QEMU_AARCH64", "qemu-aarch64")
PROGRAMS = ["memory_ops.c"]
BUILDS = {"O2": ["-O2"], "O2-integer": ["-O2", "-mgeneral-regs-only"], "O0": ["-O0"]}
MODES = {"direct": [], "no-direct-mem": ["--no-direct-mem"], "inline-mem": ["--inline-mem"]}


def run(command):
    r = subprocess.run(command, capture_output=True, text=True, timeout=900)
    return r.returncode, r.stdout, r.stderr


class QemuAgainstLifted(unittest.TestCase):
    def test_programs(self):
        with tempfile.TemporaryDirectory() as work:
            runs = []
            for program in PROGRAMS:
                for build, flags in BUILDS.items():
                    elf = os.path.join(work, "%s.%s.elf" % (program[:-2], build))
                    code, _, err = run([os.path.join(GUEST, "cc")] + flags + ["-Wall", "-Werror",
                                       os.path.join(HERE, "programs", program), "-o", elf])
                    self.assertEqual(code, 0, "%s %s does not build:\n%s" % (program, build, err))
                    expected = run([QEMU, elf])
                    self.assertEqual(expected[0], 0, "%s %s under qemu:\n%s" % (program, build, expected[2]))
                    runs += [(program, build, mode, options, elf, expected) for mode, options in MODES.items()]
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                results = pool.map(lambda r: run([os.path.join(GUEST, "lift-run")] + r[3] + [r[4]]), runs)
                for (program, build, mode, _, _, expected), got in zip(runs, results):
                    with self.subTest(program=program, build=build, mode=mode):
                        self.assertEqual(got[:2], expected[:2], got[2][-3000:])


if __name__ == "__main__":
    unittest.main()

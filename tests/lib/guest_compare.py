"""Runs guest programs under qemu-aarch64 and lifted with tests/guest/lift-run
and compares their output and exit status."""
import concurrent.futures
import os
import subprocess
import tempfile

GUEST = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "guest"))
QEMU = os.environ.get("QEMU_AARCH64", "qemu-aarch64")
MEMORY_MODES = {"direct": [], "no-direct-mem": ["--no-direct-mem"], "inline-mem": ["--inline-mem"]}


def run(command):
    r = subprocess.run(command, capture_output=True, text=True, timeout=900)
    return r.returncode, r.stdout, r.stderr


def compare_programs(test, sources, builds, modes=None):
    """For each source file and each named list of cc flags in `builds`,
    builds the program, runs it under qemu (it must exit 0 there) and lifted
    in every memory mode of `modes`, and checks that stdout and the exit
    status agree. `test` is the unittest.TestCase reporting the results."""
    modes = MEMORY_MODES if modes is None else modes
    with tempfile.TemporaryDirectory() as work:
        runs = []
        for source in sources:
            name = os.path.splitext(os.path.basename(source))[0]
            for build, flags in builds.items():
                elf = os.path.join(work, "%s.%s.elf" % (name, build))
                code, _, err = run([os.path.join(GUEST, "cc")] + flags + ["-Wall", "-Werror", source, "-o", elf])
                test.assertEqual(code, 0, "%s %s does not build:\n%s" % (name, build, err))
                expected = run([QEMU, elf])
                test.assertEqual(expected[0], 0, "%s %s under qemu:\n%s" % (name, build, expected[2]))
                runs += [(name, build, mode, options, elf, expected) for mode, options in modes.items()]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = pool.map(lambda r: run([os.path.join(GUEST, "lift-run")] + r[3] + [r[4]]), runs)
            for (name, build, mode, _, _, expected), got in zip(runs, results):
                with test.subTest(program=name, build=build, mode=mode):
                    test.assertEqual(got[:2], expected[:2], got[2][-3000:])

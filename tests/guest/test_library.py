"""The test C library against the host's: each program, built with
tests/guest/cc (fixed address and position-independent) and run under
qemu-aarch64, prints what the same program prints when built natively."""
import os
import unittest

from guest_cases import CC, LINKS, Workspace, build, run

PROGRAMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "programs")
# (program, arguments, whether standard error must match too)
CASES = [
    ("printf", [], True),
    ("strings", [], True),
    ("memory", [], True),
    ("jumps", [], True),
    ("exits", [], True),
    ("exits", ["exit"], True),
    ("exits", ["abort"], True),
    ("exits", ["assert", "x"], False),  # the host library names the program too
]
# Native runs write at once too, so output before an abort is not lost.
UNBUFFERED = b"#include <stdio.h>\n__attribute__((constructor)) static void unbuffered(void) " \
             b"{ setvbuf(stdout, 0, _IONBF, 0); }\n"


class Library(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        unbuffered = cls.work.file("unbuffered.c")
        with open(unbuffered, "wb") as f:
            f.write(UNBUFFERED)
        cls.native, cls.guest = {}, {}
        for name in sorted({c[0] for c in CASES}):
            source = os.path.join(PROGRAMS, name + ".c")
            native = cls.work.file(name + ".native")
            code, _, stderr = run(["cc", "-O2", "-w", source, unbuffered, "-o", native])
            if code != 0:
                raise AssertionError("native build of %s failed:\n%s" % (name, stderr))
            cls.native[name] = native
            for link, flags in LINKS.items():
                cls.guest[name, link] = build([source], cls.work.file("%s.%s.elf" % (name, link)), *flags)

    @classmethod
    def tearDownClass(cls):
        cls.work.close()

    def test_programs_match_the_host_library(self):
        for name, args, with_stderr in CASES:
            expected = run([self.native[name], *args], cwd=self.work.path)
            for link in LINKS:
                with self.subTest(program=name, args=args, link=link):
                    code, stdout, stderr = self.work.qemu(self.guest[name, link], *args)
                    self.assertEqual(stdout.decode(), expected[1].decode())
                    self.assertEqual(code, expected[0], stderr)
                    if with_stderr:
                        self.assertEqual(stderr.replace("qemu: uncaught target signal 6 (Aborted) - core dumped\n", ""),
                                         expected[2])

    def test_cc_compiles_only_and_links_without_the_library(self):
        obj = self.work.file("strings.o")
        code, _, stderr = run([CC, "-O2", "-c", os.path.join(PROGRAMS, "strings.c"), "-o", obj])
        self.assertEqual(code, 0, stderr)
        header = run([os.environ.get("LLVM_READELF", "llvm-readelf-16"), "-h", obj])[1].decode()
        self.assertRegex(header, r"Type:\s+REL ")
        self.assertRegex(header, r"Machine:\s+AArch64")
        elf = build([os.path.join(os.path.dirname(PROGRAMS), "asm", "calls.S")], self.work.file("bare.elf"),
                    "-nostdlib")
        self.assertEqual(self.work.qemu(elf)[0], 42)


if __name__ == "__main__":
    unittest.main()

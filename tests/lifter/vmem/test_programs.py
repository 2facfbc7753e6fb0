"""Lifted programs behave as under qemu-aarch64: memcpy and memset compiled
with gcc -O3 (Q registers, Q pairs, structure loads and stores) for every
size from 0 to 300 and a sample of alignments (all 16 x 16 with
VMEM_FULL=1), the AES, SHA-1 and SHA-256 known answers, and the widening,
by-element, copy, permute and table forms. Each program is lifted twice:
with the vector emitter and with --no-simd, so that the translator's own
texts run. Every refused form a program reaches at run time must be listed
for it in refused_forms.txt, and every listed form must still be reached.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "guest"))
from guest_cases import Workspace, run  # noqa: E402

CC = os.path.join(HERE, "..", "..", "guest", "cc")
LLVM_MC = os.environ.get("LLVM_MC", "llvm-mc-16")
FULL = os.environ.get("VMEM_FULL") == "1"
MODES = {"simd": [], "no-simd": ["--no-simd"], "inline-mem": ["--inline-mem"]}
CRYPTO = ["-march=armv8-a+crypto"]

# name: (sources, compiler flags, arguments of the sample run, of the full run)
PROGRAMS = {
    "copy_fill_test": (["copy_fill_test.c", "copy_fill.c", "copy_fill_neon.c"],
                       ["-O3", "-fno-tree-loop-distribute-patterns"], [], ["all"]),
    "crypto_test": (["crypto_test.c"], ["-O2"] + CRYPTO, [], []),
    "vector_ops_test": (["vector_ops_test.c"], ["-O2"] + CRYPTO, [], ["long"]),
}

KNOWN_ANSWERS = [
    "aes128-encrypt 69c4e0d86a7b0430d8cdb78070b4c55a ok",
    "aes128-decrypt 00112233445566778899aabbccddeeff ok",
    "sha256-abc ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad ok",
    "sha1-abc a9993e364706816aba3e25717850c26c9cd0d89d ok",
]

UNHANDLED = re.compile(r"\[dudori\] unhandled insn 0x([0-9a-f]{8}) at 0x([0-9a-f]+)")


def read_refused_list():
    """{(program, mode): set of forms} from refused_forms.txt."""
    listed = {}
    with open(os.path.join(HERE, "refused_forms.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                program, mode, form = line.split(None, 2)
                listed.setdefault((program, mode), set()).add(form)
    return listed


def form_of(words):
    """The disassembly of each word with register numbers and immediates
    left out, e.g. "fmov x, v.d[1]"."""
    request = "\n".join(" ".join("0x%02x" % b for b in w.to_bytes(4, "little")) for w in words)
    result = subprocess.run([LLVM_MC, "--disassemble", "-triple=aarch64", "-mattr=+aes,+sha2,+crc"],
                            input=request, capture_output=True, text=True)
    invalid = {int(n) - 1 for n in re.findall(r"<stdin>:(\d+):\d+: warning: invalid", result.stderr)}
    lines = iter(l.strip() for l in result.stdout.splitlines() if l.strip() and not l.strip().startswith(".text"))
    forms = []
    for i, word in enumerate(words):
        if i in invalid:
            forms.append("invalid 0x%08x" % word)
            continue
        line = next(lines, "0x%08x" % word).replace("\t", " ")
        forms.append(re.sub(r"#-?(0x)?[0-9a-f]+", "#imm", re.sub(r"\b([xwvqdshbz])([0-9]+|zr)\b", r"\1", line)))
    return forms


class LiftedPrograms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.elves = {}
        for name, (sources, flags, _, _) in PROGRAMS.items():
            out = cls.work.file(name + ".elf")
            code, stdout, stderr = run([CC, "-Wall", "-Werror", *flags, *[os.path.join(HERE, "programs", s) for s in sources],
                                        "-o", out])
            if code != 0:
                raise AssertionError("cc %s failed:\n%s%s" % (name, stdout.decode(), stderr))
            cls.elves[name] = out

    @classmethod
    def tearDownClass(cls):
        cls.work.close()

    def args(self, name):
        return PROGRAMS[name][3] if FULL else PROGRAMS[name][2]

    def test_programs_match_qemu_and_reach_only_listed_refusals(self):
        jobs = [(name, mode) for name in PROGRAMS for mode in MODES]
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            expected = {name: pool.submit(self.work.qemu, self.elves[name], *self.args(name)) for name in PROGRAMS}
            lifted = {job: pool.submit(self.work.lift_run, MODES[job[1]], self.elves[job[0]], *self.args(job[0]))
                      for job in jobs}
        listed = read_refused_list()
        reached_anywhere = set()
        for (name, mode), future in lifted.items():
            code, stdout, stderr = future.result()
            want = expected[name].result()
            with self.subTest(program=name, mode=mode):
                self.assertEqual(want[0], 0, want[2])
                self.assertEqual(stdout.decode(), want[1].decode(), stderr[-3000:])
                self.assertEqual(code, want[0], stderr[-3000:])
                words = sorted({int(m.group(1), 16) for m in UNHANDLED.finditer(stderr)})
                reached = set(form_of(words)) if words else set()
                reached_anywhere |= {(name, mode, f) for f in reached}
                self.assertEqual(reached, listed.get((name, mode), set()),
                                 "refused forms reached at run time differ from refused_forms.txt")
        for (name, mode), forms in listed.items():
            for form in forms:
                self.assertIn((name, mode, form), reached_anywhere, "listed but no longer reached")

    def test_known_answers_under_qemu(self):
        code, stdout, stderr = self.work.qemu(self.elves["crypto_test"])
        self.assertEqual(code, 0, stderr)
        for line in KNOWN_ANSWERS:
            self.assertIn(line, stdout.decode())


if __name__ == "__main__":
    unittest.main()

"""Loops vectorised by gcc -O3 (loops/) run lifted as under qemu-aarch64, with
the host-vector emitter on and with --no-simd (every vector word through the
translator's text).

Each program is built with tests/guest/cc and lifted with kestrune. The
words the lifter left unhandled are sorted out from the lifted C:
- data inside functions (words the disassembler does not decode, UDF) never
  run and are ignored;
- words of the integer vector classes that the translator refuses are the
  refused forms a test program reached: with --no-simd they must be exactly
  the list in refused_forms.txt (VINT_UPDATE_REFUSED=1 rewrites it);
- any other word belongs to a group that is not translated yet; a program
  with such words cannot run lifted, and its comparison is skipped, naming
  the words.
"""
import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUEST = os.path.join(HERE, "..", "..", "guest")
sys.path.insert(0, GUEST)
from guest_cases import Workspace, build  # noqa: E402

LLVM_MC = os.environ.get("LLVM_MC", "llvm-mc-16")
LLVM_OBJDUMP = os.environ.get("LLVM_OBJDUMP", "llvm-objdump-16")
LLVM_NM = os.environ.get("LLVM_NM", "llvm-nm-16")
REFUSED_LIST = os.path.join(HERE, "refused_forms.txt")
PROGRAMS = ["loops/loops.c", "loops/saturating.c"]
# Further programs whose refused forms are listed (lifted only): the guest
# test programs, built at -O3 as well.
LISTED_ONLY = sorted(os.path.join("..", "..", "guest", "programs", name)
                     for name in os.listdir(os.path.join(GUEST, "programs")) if name.endswith(".c"))
MODES = [[], ["--no-simd"]]


def load_lift_run():
    path = os.path.join(GUEST, "lift-run")
    loader = importlib.machinery.SourceFileLoader("lift_run", path)
    spec = importlib.util.spec_from_loader("lift_run", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


lift_run = load_lift_run()

# (mask, value) of the integer vector classes this translator group covers,
# and the floating-point opcodes inside them that belong to other groups.
CLASSES = [
    ("three-same", 0x9f200400, 0x0e200400), ("three-same", 0xdf200400, 0x5e200400),
    ("shift-immediate", 0x9f800400, 0x0f000400), ("shift-immediate", 0xdf800400, 0x5f000400),
    ("two-register", 0x9f3e0c00, 0x0e200800), ("two-register", 0xdf3e0c00, 0x5e200800),
    ("across-lanes", 0x9f3e0c00, 0x0e300800), ("scalar-pairwise", 0xdf3e0c00, 0x5e300800),
]


def integer_vector_class(word):
    """The class of a word of the integer vector groups, or None."""
    if (word & 0x9ff80400) == 0x0f000400:
        return "modified-immediate"
    for name, mask, value in CLASSES:
        if (word & mask) != value:
            continue
        if name == "three-same" and (word >> 11) & 0x1f >= 0x18:
            return None
        if name == "shift-immediate" and (word >> 11) & 0x1f in (0x1c, 0x1f):
            return None
        opcode = (word >> 12) & 0x1f
        if name == "two-register" and (0x0c <= opcode <= 0x0f or opcode >= 0x16):
            return None
        if name in ("across-lanes", "scalar-pairwise") and opcode in (0x0c, 0x0d, 0x0f):
            return None
        return name
    return None


def disassemble(words, work):
    """The disassembly of each word ("" for what does not decode)."""
    if not words:
        return []
    source, obj = os.path.join(work, "words.s"), os.path.join(work, "words.o")
    with open(source, "w") as f:
        f.write("".join(".inst 0x%08x\n" % w for w in words))
    subprocess.run([LLVM_MC, "-triple=aarch64", "-filetype=obj", source, "-o", obj], check=True)
    listing = subprocess.run([LLVM_OBJDUMP, "-d", "--no-show-raw-insn", "--mattr=+all", obj],
                             capture_output=True, text=True, check=True).stdout
    texts = []
    for line in listing.splitlines():
        m = re.match(r"\s*[0-9a-f]+:\s+(.*)$", line)
        if m:
            text = " ".join(m.group(1).split())
            texts.append("" if text.startswith(("<unknown>", "udf")) else text)
    assert len(texts) == len(words), "llvm-objdump listed %d of %d words" % (len(texts), len(words))
    return texts


def function_ranges(program):
    """[start, end) of every function symbol of the program."""
    listing = subprocess.run([LLVM_NM, "--print-size", "--defined-only", program], capture_output=True,
                             text=True, check=True).stdout
    ranges = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tT":
            start = int(parts[0], 16)
            ranges.append((start, start + int(parts[1], 16)))
    return ranges


def unhandled_words(out, program, base):
    """The words the lifter left as the unhandled line inside the program's
    function symbols (data that the lifter took into a function is left out)."""
    ranges = function_ranges(program)
    found = set()
    for name in os.listdir(out):
        if name.endswith(".c"):
            with open(os.path.join(out, name)) as f:
                text = f.read()
            for word, offset in re.findall(r"dudori_unhandled\(c,0x([0-9a-f]{8})U,g_module_base\+0x([0-9a-f]+)ULL", text):
                address = base + int(offset, 16)
                if any(start <= address < end for start, end in ranges):
                    found.add(int(word, 16))
    return sorted(found)


class VectorisedLoops(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        cls.programs, cls.listed_only = {}, {}
        for sources, into in ((PROGRAMS, cls.programs), (LISTED_ONLY, cls.listed_only)):
            for source in sources:
                name = os.path.basename(source)
                into[name] = build([os.path.join(HERE, source)], cls.work.file(name + ".elf"), "-O3")

    @classmethod
    def tearDownClass(cls):
        cls.work.close()

    def lift(self, name, mode):
        """(output folder, refused forms, words of groups not translated yet)."""
        folder = tempfile.mkdtemp(dir=self.work.path)
        program = self.programs.get(name) or self.listed_only[name]
        out, base = lift_run.lift(list(mode), program, folder)
        words = unhandled_words(out, program, base)
        refused, missing = [], []
        for word, text in zip(words, disassemble(words, folder)):
            if not text:
                continue
            (refused if integer_vector_class(word) else missing).append("0x%08x %s" % (word, text))
        return out, base, folder, refused, missing

    def test_refused_forms_list(self):
        lines = []
        for name in list(self.programs) + list(self.listed_only):
            _, _, _, refused, _ = self.lift(name, ["--no-simd"])
            lines += ["%s %s" % (name, form) for form in refused]
        if os.environ.get("VINT_UPDATE_REFUSED"):
            with open(REFUSED_LIST, "w") as f:
                f.write(HEADER + "".join(line + "\n" for line in lines))
        with open(REFUSED_LIST) as f:
            listed = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(lines, listed, "refused forms differ from refused_forms.txt "
                                        "(VINT_UPDATE_REFUSED=1 rewrites the list)")

    def test_lifted_runs_match_qemu(self):
        skipped = []
        for name, program in self.programs.items():
            expected = self.work.qemu(program)
            self.assertEqual(expected[0], 0, expected[2])
            for mode in MODES:
                with self.subTest(program=name, mode=mode):
                    out, base, folder, _, missing = self.lift(name, mode)
                    if missing:
                        skipped.append("%s %s: %s" % (name, " ".join(mode) or "(simd)", ", ".join(missing[:6])))
                        continue
                    executable = lift_run.build(out, folder)
                    result = subprocess.run([executable, program], capture_output=True, timeout=300,
                                            env=dict(os.environ, LIFT_RUN_IMAGE=os.path.join(out, "image.bin"),
                                                     LIFT_RUN_BASE="%x" % base))
                    self.assertEqual(result.stdout, expected[1], result.stderr.decode(errors="replace")[-2000:])
                    self.assertEqual(result.returncode, 0)
                    self.assertNotIn(b"unhandled", result.stderr)
        if skipped:
            self.skipTest("words of groups not translated yet: " + "; ".join(skipped))


HEADER = """\
# Refused forms of the integer vector groups that a test program reached:
# words of the three-same, shift-by-immediate, modified-immediate,
# two-register and across-lanes classes that the translator leaves as the
# unhandled line, found inside the function symbols of the programs of
# loops/ and tests/guest/programs (built with tests/guest/cc -O3, the test
# C library linked in) when they are lifted with --no-simd.
# One line per form: program, word, disassembly. No line: no test program
# reached a refused form. Written by test_loops.py with VINT_UPDATE_REFUSED=1.
"""


if __name__ == "__main__":
    unittest.main()

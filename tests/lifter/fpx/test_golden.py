"""Exact texts of golden.txt, with the words taken from llvm-mc."""
import os
import re
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FPX_WORDS = os.environ["FPX_WORDS"]
LLVM_MC = os.environ.get("LLVM_MC", "llvm-mc-16")


def read_records(path):
    """(assembly, expected text) for each record of the golden file."""
    records, current = [], None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("> "):
                current = [line[2:].strip(), None]
                records.append(current)
            elif not line or line.startswith("#"):
                current = None
            elif current is not None:
                if current[1] is not None:
                    raise AssertionError("record %r has more than one text line" % current[0])
                current[1] = "" if line == "(none)" else line + "\n"
    for asm, text in records:
        if text is None:
            raise AssertionError("record %r has no text line" % asm)
    return records


def words_of(records):
    lines = [asm for asm, _ in records if not asm.startswith(".inst")]
    result = subprocess.run([LLVM_MC, "-triple=aarch64", "-mattr=+fullfp16", "-show-encoding"],
                            input="\n".join(lines) + "\n", capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("llvm-mc failed:\n" + result.stderr)
    encoded = iter(int.from_bytes(bytes(int(b, 16) for b in m.group(1).split(",")), "little")
                   for m in re.finditer(r"encoding: \[([^\]]*)\]", result.stdout))
    return [int(asm.split()[1], 16) if asm.startswith(".inst") else next(encoded)
            for asm, _ in records]


def emit(words):
    """(appended text, covered) for each word."""
    out = subprocess.run([FPX_WORDS], input="".join("%08x\n" % w for w in words),
                         capture_output=True, text=True, check=True).stdout
    results, text = [], ""
    for line in out.split("\n")[:-1]:
        m = re.fullmatch(r"@@ covered=([01])", line)
        if m:
            results.append((text, m.group(1) == "1"))
            text = ""
        else:
            text += line + "\n"
    return results


class GoldenTexts(unittest.TestCase):
    def test_every_record(self):
        records = read_records(os.path.join(HERE, "golden.txt"))
        words = words_of(records)
        got = emit(words)
        self.assertEqual(len(got), len(records))
        failures = []
        for (asm, expected), word, (text, covered) in zip(records, words, got):
            if text != expected or covered != bool(expected):
                failures.append("%s (0x%08x)\n  expected: %r\n  got:      %r (covered %s)"
                                % (asm, word, expected, text, covered))
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()

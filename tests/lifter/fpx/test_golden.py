"""Exact texts of golden.txt, with the words taken from llvm-mc."""
import os
import re
import subprocess
import unittest

from llvm_words import words_of

HERE = os.path.dirname(os.path.abspath(__file__))
FPX_WORDS = os.environ["FPX_WORDS"]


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
        words = words_of([asm for asm, _ in records], "+fullfp16")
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

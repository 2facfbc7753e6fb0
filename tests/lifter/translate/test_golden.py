"""Exact translator texts of golden.txt, with the words taken from llvm-mc."""
import os
import re
import subprocess
import unittest

import llvm_words

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSLATE_WORDS = os.environ["TRANSLATE_WORDS"]
INDENT = "    "


def read_records(path):
    """(assembly, pc, expected lines) for each record of the golden file."""
    records, current = [], None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("> "):
                head = line[2:]
                asm, _, pc = head.partition(" @ ")
                current = (asm.strip(), int(pc, 16) if pc else 0x1000, [])
                records.append(current)
            elif not line or line.startswith("#"):
                current = None
            elif current is not None:
                if line != "(none)":
                    current[2].append(line)
    return records


def assemble(lines):
    """The encoding of each assembly line, with the CRC instructions allowed."""
    return llvm_words.assemble(lines, "+crc")


def word_of_records(records):
    return llvm_words.words_of([r[0] for r in records], "+crc")


def translate(words_and_pcs):
    """(text lines, unhandled, result) for each word."""
    request = "".join("%08x %x\n" % wp for wp in words_and_pcs)
    out = subprocess.run([TRANSLATE_WORDS], input=request, capture_output=True, text=True,
                         check=True).stdout
    results, lines = [], []
    for line in out.split("\n")[:-1]:
        m = re.fullmatch(r"@@ unhandled=([01]) result=([01])", line)
        if m:
            results.append((lines, m.group(1) == "1", m.group(2) == "1"))
            lines = []
        else:
            lines.append(line)
    return results


def record_failures(records, words):
    """A text for each record whose translation differs from its expected
    lines, or whose unhandled flag or result is not the expected one."""
    got = translate([(w, r[1]) for w, r in zip(words, records)])
    if len(got) != len(records):
        return ["translate-words answered %d of %d records" % (len(got), len(records))]
    failures = []
    for (asm, pc, expected), word, (lines, unhandled, result) in zip(records, words, got):
        want = [INDENT + e for e in expected]
        want_unhandled = any(e.startswith("dudori_unhandled(") for e in expected)
        if lines != want or unhandled != want_unhandled or not result:
            failures.append("%s (0x%08x at 0x%x)\n  expected: %s\n  got:      %s\n"
                            "  unhandled flag %s, result %s"
                            % (asm, word, pc, want, lines, unhandled, result))
    return failures


class GoldenTexts(unittest.TestCase):
    def test_every_record(self):
        records = read_records(os.path.join(HERE, "golden.txt"))
        self.assertGreater(len(records), 100)
        failures = record_failures(records, word_of_records(records))
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()

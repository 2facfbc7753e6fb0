"""Exact translator texts of the vector floating-point two-register forms
(golden_vfp.txt, in the format of the translator's golden.txt)."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "translate"))

import test_golden  # noqa: E402  (the translator's golden-file reader)


class VectorFpGoldenTexts(unittest.TestCase):
    def test_every_record(self):
        records = test_golden.read_records(os.path.join(HERE, "golden_vfp.txt"))
        self.assertGreater(len(records), 10)
        words = test_golden.word_of_records(records)
        got = test_golden.translate([(w, r[1]) for w, r in zip(words, records)])
        failures = []
        for (asm, pc, expected), word, (lines, unhandled, result) in zip(records, words, got):
            want = [test_golden.INDENT + e for e in expected]
            want_unhandled = any(e.startswith("dudori_unhandled(") for e in expected)
            if lines != want or unhandled != want_unhandled or not result:
                failures.append("%s (0x%08x at 0x%x)\n  expected: %s\n  got:      %s\n"
                                "  unhandled flag %s, result %s"
                                % (asm, word, pc, want, lines, unhandled, result))
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()

"""Exact texts of the Advanced SIMD integer words in golden.txt.

The records use the translator's golden format; reading, assembling and
translating are shared with its test.
"""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INDENT = "    "


def load_shared():
    """The translator's golden test module, under a name of its own."""
    path = os.path.join(HERE, "..", "translate", "test_golden.py")
    spec = importlib.util.spec_from_file_location("translate_golden", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


shared = load_shared()


class VectorIntegerTexts(unittest.TestCase):
    def test_every_record(self):
        records = shared.read_records(os.path.join(HERE, "golden.txt"))
        self.assertGreater(len(records), 50)
        words = shared.word_of_records(records)
        got = shared.translate([(w, r[1]) for w, r in zip(words, records)])
        self.assertEqual(len(got), len(records))
        failures = []
        for (asm, pc, expected), word, (lines, unhandled, result) in zip(records, words, got):
            want = [INDENT + e for e in expected]
            want_unhandled = any(e.startswith("dudori_unhandled(") for e in expected)
            if lines != want or unhandled != want_unhandled or not result:
                failures.append("%s (0x%08x at 0x%x)\n  expected: %s\n  got:      %s\n"
                                "  unhandled flag %s, result %s"
                                % (asm, word, pc, want, lines, unhandled, result))
        self.assertFalse(failures, "\n".join(failures))

    def test_declined_words_reach_later_groups(self):
        # FMADD S0, S1, S2, S3 matches the same-width shift test and the
        # saturating narrowing tests; they decline it and the floating-point
        # three-source group translates it.
        [(lines, unhandled, result)] = shared.translate([(0x1F020C20, 0x1000)])
        self.assertTrue(result)
        self.assertFalse(unhandled, lines)
        self.assertNotIn("_d[", "".join(lines))


if __name__ == "__main__":
    unittest.main()

"""Exact texts of the Advanced SIMD integer words in golden.txt.

The records use the translator's golden format; reading, assembling and
translating are shared with its test.
"""
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))
shared = golden.translator()


class VectorIntegerTexts(unittest.TestCase):
    def test_every_record(self):
        golden.check_translator_file(self, os.path.join(HERE, "golden.txt"), 50)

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

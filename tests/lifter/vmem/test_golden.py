"""Exact texts of the SIMD&FP loads and stores and of the Advanced SIMD
three-different, by-element, copy/permute/table and cryptographic forms.

Each golden_*.txt file holds records in the translator's golden format;
reading and translating are shared with its test, and the words are
assembled with the cryptographic extensions on.
"""
import glob
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))
shared = golden.translator()


class GoldenTexts(unittest.TestCase):
    def test_every_file(self):
        paths = sorted(glob.glob(os.path.join(HERE, "golden_*.txt")))
        self.assertTrue(paths)
        for path in paths:
            with self.subTest(file=os.path.basename(path)):
                golden.check_translator_file(self, path, 10, "+aes,+sha2")

    def test_words_of_later_groups_are_declined(self):
        # FMADD S0, S1, S2, S3 and FMSUB D0, D1, D2, D16 fit the saturating
        # by-element test (bit 28 is free in it); the floating-point
        # three-source group later in the chain takes them.
        got = shared.translate([(0x1F020C20, 0x1000), (0x1F42C020, 0x1000)])
        for lines, unhandled, result in got:
            self.assertTrue(result)
            self.assertFalse(unhandled, lines)


if __name__ == "__main__":
    unittest.main()

"""Exact translator texts of the scalar floating-point compare, select,
conversion and rounding forms (golden_fp.txt, in the format of the
translator's golden.txt)."""
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))


class ScalarFpGoldenTexts(unittest.TestCase):
    def test_every_record(self):
        golden.check_translator_file(self, os.path.join(HERE, "golden_fp.txt"), 40)


if __name__ == "__main__":
    unittest.main()

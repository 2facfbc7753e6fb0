"""Exact translator texts of the vector floating-point two-register forms
(golden_vfp.txt, in the format of the translator's golden.txt)."""
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))


class VectorFpGoldenTexts(unittest.TestCase):
    def test_every_record(self):
        golden.check_translator_file(self, os.path.join(HERE, "golden_vfp.txt"), 10)


if __name__ == "__main__":
    unittest.main()

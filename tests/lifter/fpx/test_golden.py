"""Exact texts of golden.txt, with the words taken from llvm-mc."""
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))
FPX_WORDS = os.environ["FPX_WORDS"]


class GoldenTexts(unittest.TestCase):
    def test_every_record(self):
        golden.check_text_file(self, os.path.join(HERE, "golden.txt"), FPX_WORDS, "+fullfp16")


if __name__ == "__main__":
    unittest.main()

"""Exact texts of the load/store and system words in golden.txt.

The records use the translator's golden format; reading, assembling and
translating are shared with its test.
"""
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))


class LoadStoreSystemTexts(unittest.TestCase):
    def test_every_record(self):
        golden.check_translator_file(self, os.path.join(HERE, "golden.txt"), 100)


if __name__ == "__main__":
    unittest.main()

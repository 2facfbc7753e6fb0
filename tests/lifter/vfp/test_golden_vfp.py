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
        failures = test_golden.record_failures(records, test_golden.word_of_records(records))
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()

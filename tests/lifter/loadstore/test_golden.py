"""Exact texts of the load/store and system words in golden.txt.

The records use the translator's golden format; reading, assembling and
translating are shared with its test.
"""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def load_shared():
    """The translator's golden test module, under a name of its own."""
    path = os.path.join(HERE, "..", "translate", "test_golden.py")
    spec = importlib.util.spec_from_file_location("translate_golden", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


shared = load_shared()



class LoadStoreSystemTexts(unittest.TestCase):
    def test_every_record(self):
        records = shared.read_records(os.path.join(HERE, "golden.txt"))
        self.assertGreater(len(records), 100)
        failures = shared.record_failures(records, shared.word_of_records(records))
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()

"""Every hostile module and patch file of hostile.py (the ones that read a
gigabyte or more left out) ends with the exit code and the one message it
must, and a refused lift leaves no output folder."""
import os
import tempfile
import unittest

import hostile
from zunt_test import KESTRUNE


class HostileInputs(unittest.TestCase):
    def test_each_case_ends_as_it_must(self):
        for case in hostile.cases():
            if case.heavy:
                continue
            with self.subTest(case.name), tempfile.TemporaryDirectory() as folder:
                args, message = case.make(folder)
                code, err, _, _ = hostile.run(KESTRUNE, args)
                self.assertEqual((code, err), (case.code, message))
                if case.code != 0:
                    self.assertFalse(os.path.exists(os.path.join(folder, "out")))


if __name__ == "__main__":
    unittest.main()

"""The image's segments are guest memory regions named by their
permissions: a store into "image .text" stops naming it; stores into data
go through (the fixture game of tests/runtime/hle shows "image rodata")."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

CALLBACKS = {"RT_NO_FASTMEM": "1"}


class Regions(unittest.TestCase):
    def run_title(self, name):
        result = titles.run(name, lift="checked", env=CALLBACKS)
        self.addCleanup(titles.cleanup, result)
        return result

    def test_a_store_into_code_names_the_region(self):
        result = self.run_title("regions_text")
        self.assertEqual(result.code, 70, "\n".join(result.log))
        fatal = [line for line in result.log if line.startswith("[rt] FATAL: ")]
        self.assertRegex(fatal[0], r"^\[rt\] FATAL: write of 4 bytes at 0x80[0-9a-f]{5} violates image \.text "
                         r"permissions$")

    def test_a_store_into_data_goes_through(self):
        result = self.run_title("regions")
        self.assertEqual(result.code, 13, "\n".join(result.log))
        self.assertIn("[rt] memory: every access through the callbacks", result.log)


if __name__ == "__main__":
    unittest.main()

"""Guest code reaching the host-function region: an address that names no
host function stops the run in every memory mode."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402


class HostRegion(unittest.TestCase):
    def test_a_call_into_the_region_that_names_no_function_stops(self):
        for lift, env in (("direct", {}), ("checked", {"RT_NO_FASTMEM": "1"})):
            with self.subTest(lift=lift):
                result = titles.run("bridge", lift=lift, env=env)
                self.addCleanup(titles.cleanup, result)
                self.assertEqual(result.code, 70, "\n".join(result.log))
                self.assertIn("[rt] FATAL: branch to 0xf1000008 (host:), which is no host function", result.log)


if __name__ == "__main__":
    unittest.main()

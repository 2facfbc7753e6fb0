"""An override of a function the title calls directly: lifted with
--dispatch, the direct call, the tail call and the pointer call all run the
override (the call trace counts three calls); without it only the pointer
call does. Either way the title's results are the function's."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

CALL = re.compile(r"\[rt\] hle trace: t=\S+ twice #(\d+) ")


class Overrides(unittest.TestCase):
    def test_the_override_sees_direct_calls_of_a_dispatched_function(self):
        for lift, calls in (("direct", 1), ("dispatch", 3)):
            with self.subTest(lift=lift):
                result = titles.run("overrides", lift, {"RT_HLE_TRACE": "twice"})
                self.addCleanup(titles.cleanup, result)
                text = "\n".join(result.log)
                self.assertEqual(result.code, 0, text)
                self.assertIn("[rt] debug: twice 6 10 12", result.log, text)
                numbers = [int(m.group(1)) for m in map(CALL.match, result.log) if m]
                self.assertEqual(numbers, list(range(1, calls + 1)), text)


if __name__ == "__main__":
    unittest.main()

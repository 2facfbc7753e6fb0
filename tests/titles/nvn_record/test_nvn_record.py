"""Recording from a lifted title under ovit-test: the title's out-of-memory
callback hands over command and control memory in 1 KiB pieces; the title
walks its own control memory and finds the ops of its calls in order; the
test service "nvn:t" translates the handle on a render state of its own and
answers words of its constant buffers."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

ROUNDS = 40
PREFIX = "[rt] debug: nvn_record: "


class NvnRecordTitle(unittest.TestCase):
    def test_records_walks_and_translates(self):
        result = titles.run("nvn_record", "direct", {"RT_GPU": "nvn"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        ours = [line[len(PREFIX):] for line in result.log if line.startswith(PREFIX)]
        pieces = ours[0].split()
        self.assertEqual((pieces[1:3], pieces[4:6]), (["command", "pieces,"], ["control", "pieces"]), text)
        self.assertGreaterEqual(int(pieces[0]), 3, text)
        self.assertGreaterEqual(int(pieces[3]), 3, text)
        # The sampler pool, then per round: texture, uniform buffer, blend
        # state, polygon offset, texture pool, compute storage buffer.
        expected = ["ops 5"] + ["ops 24 25 21 23 4 25"] * ROUNDS + [
            "%d ops, equal to the calls" % (1 + 6 * ROUNDS),
            # The handle of the last round, 0x100000028, in slot 3 (byte 0x38).
            "fragment c2 word 0x38 = 0x28, 0x3c = 0x1",
            # c3 reads uniform buffer 0: the pool's start, where the first
            # record lies (BindHandle, 12 bytes).
            "fragment c3 word 0 = 0xc0018",
        ]
        self.assertEqual(ours[1:], expected, text)


if __name__ == "__main__":
    unittest.main()

"""The jump and break hooks seen from lifted titles: the exit address, a
branch into the middle of a function (gaps.txt) or into data, BRK, and the
jump cache with two targets that share a slot."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402


class Hooks(unittest.TestCase):
    def run_title(self, name, *args, **kwargs):
        result = titles.run(name, *args, **kwargs)
        self.addCleanup(titles.cleanup, result)
        return result

    def gaps(self, result):
        # The kit points XDG_CONFIG_HOME at the run's folder, so the user
        # folder (where gaps.txt goes) lies inside it.
        path = os.path.join(result.cwd, "quellbarrow-dudori", "gaps.txt")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def symbol(self, name, title, lift="direct"):
        with open(os.path.join(titles.title_dir(title, lift), "symbols.txt")) as f:
            for line in f:
                offset, symbol = line.split(None, 1)
                if symbol.strip() == name:
                    return int(offset, 16)
        self.fail("no symbol %s" % name)

    def test_exit_address_ends_with_low_32_bits_of_x0(self):
        result = self.run_title("hooks_exit")
        self.assertEqual(result.code, 5, "\n".join(result.log))
        self.assertIn("[rt] guest exited with code 5", result.log)

    def test_branch_into_a_function_is_recorded_and_stops(self):
        result = self.run_title("hooks_gap")
        self.assertEqual(result.code, 70)
        offset = self.symbol("gap_target", "hooks_gap") + 4
        self.assertIn("[rt] FATAL: indirect branch to 0x%x (gap_target+0x4), which is not a lifted function start"
                      % (0x8000000 + offset), result.log)
        self.assertEqual(self.gaps(result), "%x\n" % offset)
        self.assertFalse(os.path.exists(os.path.join(result.cwd, "gaps.txt")))

    def test_branch_into_rodata_stops_without_gap_line(self):
        result = self.run_title("hooks_rodata")
        self.assertEqual(result.code, 70)
        self.assertTrue(any(re.match(r"\[rt\] FATAL: indirect branch to 0x[0-9a-f]+ .*which is not a lifted "
                                     r"function start$", line) for line in result.log), result.log)
        self.assertIsNone(self.gaps(result))

    def test_brk_stops_naming_immediate_and_place(self):
        result = self.run_title("hooks_brk")
        self.assertEqual(result.code, 70)
        self.assertTrue(any(re.match(r"\[rt\] FATAL: brk #0x3e8 at 0x[0-9a-f]+ \(main\+0x[0-9a-f]+\)$", line)
                            for line in result.log), result.log)

    def test_targets_sharing_a_cache_slot_both_run(self):
        for name, lift, env in [("hooks", "direct", {}), ("hooks", "checked", {}),
                                ("hooks", "checked", {"RT_GIL": "1"})]:
            with self.subTest(name=name, env=env):
                a = self.symbol("slot_twin_a", name, lift)
                b = self.symbol("slot_twin_b", name, lift)
                self.assertEqual((a >> 2) & 0xfff, (b >> 2) & 0xfff)
                self.assertNotEqual(a, b)
                result = self.run_title(name, lift, env)
                self.assertEqual(result.code, 0, "\n".join(result.log))
                self.assertIn("[rt] debug: twins: a 1000000, b 0", result.log)


if __name__ == "__main__":
    unittest.main()

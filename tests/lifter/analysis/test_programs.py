"""Programs whose discovery once cut them wrongly, under qemu-aarch64 and
lifted in every memory mode, and the discovery that the LLVM tools' symbols
expect of them."""
import json
import os
import subprocess
import tempfile
import unittest

from guest_compare import GUEST, compare_programs

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
DISCOVERY_DUMP = os.environ.get("DISCOVERY_DUMP", "discovery-dump")
LLVM_NM = os.environ.get("LLVM_NM", "llvm-nm-16")


def symbols(elf):
    out = subprocess.run([LLVM_NM, elf], capture_output=True, text=True, check=True).stdout
    return {parts[2]: int(parts[0], 16) for parts in (line.split() for line in out.splitlines())
            if len(parts) == 3}


class CutPrograms(unittest.TestCase):
    def test_under_qemu_and_lifted(self):
        compare_programs(self, [os.path.join(PROGRAMS, name) for name in
                                ("nop_fall_through.S", "split_jump_table.S")], {"plain": []})

    def test_cases_past_a_split_are_starts(self):
        with tempfile.TemporaryDirectory() as work:
            elf = os.path.join(work, "split_jump_table.elf")
            subprocess.run([os.path.join(GUEST, "cc"), os.path.join(PROGRAMS, "split_jump_table.S"),
                            "-o", elf], check=True)
            at = symbols(elf)
            dump = json.loads(subprocess.run([DISCOVERY_DUMP, elf], capture_output=True, text=True,
                                             check=True).stdout)
        cases = [at["pick_case%d" % k] for k in range(4)]
        self.assertEqual(dump["jump_tables"].get(str(at["pick_dispatch"])), cases)
        starts = {f[0]: f for f in dump["functions"]}
        # other's branch splits pick at the third case; the fourth is only
        # reached through the table.
        self.assertEqual(starts[at["pick"]][1], at["pick_case2"])
        self.assertIn(at["pick_case2"], starts)
        self.assertEqual(starts[at["pick_case3"]][2], 64)  # a tail-call start


if __name__ == "__main__":
    unittest.main()

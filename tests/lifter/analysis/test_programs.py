"""Programs whose discovery once cut them wrongly, under qemu-aarch64 and
lifted in every memory mode, and the discovery that the LLVM tools' symbols
expect of them."""
import json
import os
import re
import subprocess
import tempfile
import unittest

from guest_compare import GUEST, compare_programs

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
DISCOVERY_DUMP = os.environ.get("DISCOVERY_DUMP", "discovery-dump")
LLVM_NM = os.environ.get("LLVM_NM", "llvm-nm-16")
LLVM_READELF = os.environ.get("LLVM_READELF", "llvm-readelf-16")


def symbols(elf):
    out = subprocess.run([LLVM_NM, elf], capture_output=True, text=True, check=True).stdout
    return {parts[2]: int(parts[0], 16) for parts in (line.split() for line in out.splitlines())
            if len(parts) == 3}


class CutPrograms(unittest.TestCase):
    def test_under_qemu_and_lifted(self):
        compare_programs(self, [os.path.join(PROGRAMS, name) for name in
                                ("nop_fall_through.S", "split_jump_table.S", "run_on_split.S")],
                         {"plain": []})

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


KESTRUNE = os.environ.get("KESTRUNE", "kestrune")


def sections(elf):
    """Name -> (address, size) of the ELF's sections."""
    out = subprocess.run([LLVM_READELF, "-SW", elf], capture_output=True, text=True, check=True).stdout
    found = re.findall(r"\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", out)
    return {name: (int(address, 16), int(size, 16)) for name, address, size in found}


class DataAfterCode(unittest.TestCase):
    """A word of .rodata that decodes as a branch into a loop makes no start:
    the program keeps its three functions, and runs as under qemu-aarch64."""

    SOURCE = os.path.join(PROGRAMS, "rodata_branch.S")

    def test_under_qemu_and_lifted(self):
        compare_programs(self, [self.SOURCE], {"nostdlib": ["-nostdlib"]})

    def test_no_start_from_the_data_word(self):
        with tempfile.TemporaryDirectory() as work:
            elf = os.path.join(work, "rodata_branch.elf")
            subprocess.run([os.path.join(GUEST, "cc"), "-nostdlib", self.SOURCE, "-o", elf], check=True)
            at, layout = symbols(elf), sections(elf)
            report = subprocess.run([KESTRUNE, elf, "--validate"], capture_output=True, text=True,
                                    check=True).stdout
        # The fixture shows the fault only if the data word follows the code
        # and its branch lands inside count.
        text, rodata = layout[".text"], layout[".rodata"]
        self.assertEqual(rodata[0], at["digits"])
        self.assertLess(rodata[0] - (text[0] + text[1]), 64)
        self.assertLess(at["count"], at["digits"] - 14684)
        self.assertLess(at["digits"] - 14684, at["finish"])
        self.assertIn("symbols in .text: 3, discovered functions: 3\n", report)
        self.assertIn("recall (symbols found as function starts): 3/3\n", report)


FIXTURES = os.environ.get("FIXTURES", ".")
QEMU = os.environ.get("QEMU_AARCH64", "qemu-aarch64")
MODES = {"direct": [], "no-direct-mem": ["--no-direct-mem"], "inline-mem": ["--inline-mem"]}


class ComputedGotos(unittest.TestCase):
    """Label addresses held in relocated data words are relocation seeds:
    each label is a start, and a BR to it reaches the lifted function."""

    MODULES = [os.path.join(FIXTURES, "computed_goto_%s.elf" % level) for level in ("O0", "O2")]

    def test_under_qemu_and_lifted(self):
        for module in self.MODULES:
            self.assertEqual(subprocess.run([QEMU, module]).returncode, 0, module)
            for mode, options in MODES.items():
                with self.subTest(module=os.path.basename(module), mode=mode):
                    got = subprocess.run([os.path.join(GUEST, "lift-run")] + options + [module],
                                         capture_output=True, text=True)
                    self.assertEqual(got.returncode, 0, got.stderr[-3000:])

    def test_relocated_labels_are_starts(self):
        for module in self.MODULES:
            out = subprocess.run([LLVM_READELF, "-lrW", module], capture_output=True, text=True,
                                 check=True).stdout
            addends = [int(line.split()[-1], 16) for line in out.splitlines()
                       if "R_AARCH64_RELATIVE" in line]
            # The executable segment, the first load at address 0.
            code = next(line.split() for line in out.splitlines() if line.split()[:1] == ["LOAD"])
            self.assertIn("E", code[6:-1], module)
            code_end = int(code[5], 16)
            dump = json.loads(subprocess.run([DISCOVERY_DUMP, module], capture_output=True,
                                             text=True, check=True).stdout)
            seeds = {int(k): v for k, v in dump["seeds"].items()}
            labels = [a for a in addends if a < code_end]
            self.assertGreaterEqual(len(labels), 3, module)
            for a in labels:
                self.assertTrue(seeds.get(a, 0) & 4, "%s: label 0x%x" % (module, a))


if __name__ == "__main__":
    unittest.main()

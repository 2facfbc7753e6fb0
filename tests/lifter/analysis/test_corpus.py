"""Discovery on the compiled corpus, held against the symbols and the
disassembly of the LLVM tools: every switch resolves to a table of exactly
its case count with every target inside its function, no dispatch is left
unresolved, and every function symbol is found as a start."""
import functools
import json
import os
import re
import unittest

from zunt_test import KESTRUNE, LLVM_READELF, fixture, run

DISCOVERY_DUMP = os.environ.get("DISCOVERY_DUMP", "discovery-dump")
LLVM_OBJDUMP = LLVM_READELF.replace("readelf", "objdump")

SETUPS = ["gcc_O2", "gcc_Os", "clang_O2"]

# Starts that are not function symbols, per module. They are the PLT's
# lazy-binding stub and the one import's stub; anything more is a false
# start that discovery added.
NON_SYMBOL_STARTS = {
    "corpus_switches": 0,
    "corpus_program": 2,
}


def check(args):
    result = run(args)
    assert result.returncode == 0, f"{args}: {result.stderr}"
    return result.stdout


@functools.cache
def validate(elf):
    return check([KESTRUNE, elf, "--validate"])


@functools.cache
def discover(elf):
    return json.loads(check([DISCOVERY_DUMP, elf]))


@functools.cache
def function_symbols(elf):
    """name -> (start, size) of every defined function symbol."""
    symbols = {}
    for line in check([LLVM_READELF, "--symbols", "-W", elf]).splitlines():
        m = re.match(r"\s*\d+: (\w+)\s+(\d+)\s+FUNC\s+\w+\s+\w+\s+(\d+)\s+(\S+)", line)
        if m:
            symbols[m[4]] = (int(m[1], 16), int(m[2]))
    return symbols


@functools.cache
def register_branches(elf):
    """Addresses of every BR Xn with n not 30."""
    sites = []
    for line in check([LLVM_OBJDUMP, "-d", "--no-show-raw-insn", elf]).splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+br\s+x(\d+)\s*$", line)
        if m and m[2] != "30":
            sites.append(int(m[1], 16))
    return sites


def case_count(name):
    m = re.search(r"_(\d+)$", name)
    return int(m[1]) if m else None


class CorpusTest(unittest.TestCase):
    def modules(self):
        for stem in NON_SYMBOL_STARTS:
            for setup in SETUPS:
                yield stem, fixture(f"{stem}_{setup}.elf")

    def test_statistics_line_reports_no_unresolved_table(self):
        for _, elf in self.modules():
            with self.subTest(elf=elf):
                out = validate(elf)
                self.assertRegex(out.splitlines()[0],
                                 r": elf, \.text 0x0-0x[0-9a-f]+, \d+ relocations, \d+ FDEs, "
                                 r"\d+ functions, [1-9]\d* jump tables \(0 unresolved\) \[\d+\.\ds\]$")

    def test_every_switch_resolves_to_its_case_count_inside_its_function(self):
        for _, elf in self.modules():
            with self.subTest(elf=elf):
                analysis = discover(elf)
                tables = {int(site): targets for site, targets in analysis["jump_tables"].items()}
                symbols = function_symbols(elf)
                self.assertEqual(analysis["unresolved_sites"], [])
                for site in register_branches(elf):
                    # Outside every symbol is the PLT, whose stubs jump through the GOT.
                    name, (start, size) = next(((n, s) for n, s in symbols.items()
                                                if s[0] <= site < s[0] + s[1]), ("", (0, 0)))
                    count = case_count(name)
                    if site not in tables:
                        # So do indirect tail calls through function pointers.
                        self.assertFalse(name.startswith("sw_"), f"{name}: BR at {site:#x}")
                        continue
                    targets = tables[site]
                    self.assertEqual(len(targets), count, f"{name}: table at {site:#x}")
                    if name.startswith("sw_"):
                        # Every case has its own body: a misread entry shows as a repeat.
                        self.assertEqual(len(set(targets)), count, name)
                    function = next(f for f in analysis["functions"] if f[0] <= site < f[1])
                    for t in targets:
                        self.assertTrue(start <= t < start + size, f"{name}: {t:#x}")
                        self.assertTrue(function[0] <= t < function[1], f"{name}: {t:#x}")

    def test_switch_functions_get_tables(self):
        # Small switches may become compare chains; from 12 cases on every
        # compiler setup here builds a table.
        for _, elf in self.modules():
            with self.subTest(elf=elf):
                analysis = discover(elf)
                sites = [int(s) for s in analysis["jump_tables"]]
                for name, (start, size) in function_symbols(elf).items():
                    count = case_count(name)
                    if count is None or count < 12:
                        continue
                    self.assertTrue(any(start <= s < start + size for s in sites), name)

    def test_validation_finds_every_symbol_and_counts_other_starts(self):
        for stem, elf in self.modules():
            with self.subTest(elf=elf):
                out = validate(elf)
                symbols = int(re.search(r"symbols in \.text: (\d+)", out)[1])
                self.assertIn(f"recall (symbols found as function starts): {symbols}/{symbols}\n", out)
                m = re.search(r"precision \(starts that are symbols\): (\d+)/(\d+)", out)
                self.assertEqual(int(m[2]) - int(m[1]), NON_SYMBOL_STARTS[stem], out)
                self.assertIn("unresolved jump tables: 0\n", out)
                self.assertNotIn("  missed ", out)


if __name__ == "__main__":
    unittest.main()

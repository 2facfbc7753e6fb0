"""What kestrune prints about discovery: the statistics line, the
"ZRR_DEBUG_JT" failure lines, and the validation report for modules with
symbols, with only exported symbols and with none. Sites and symbols come
from the LLVM tools."""
import os
import re
import unittest

from zunt_test import KESTRUNE, LLVM_READELF, TempDir, fixture, pack, run

LLVM_OBJDUMP = LLVM_READELF.replace("readelf", "objdump")


def check(args, **kwargs):
    result = run(args, **kwargs)
    assert result.returncode == 0, f"{args}: {result.stderr}"
    return result


def function_symbols(elf):
    symbols = {}
    for line in check([LLVM_READELF, "--symbols", "-W", elf]).stdout.splitlines():
        m = re.match(r"\s*\d+: (\w+)\s+\d+\s+FUNC\s+\w+\s+\w+\s+\d+\s+(\S+)", line)
        if m:
            symbols[m[2]] = int(m[1], 16)
    return symbols


def register_branches(elf):
    out = check([LLVM_OBJDUMP, "-d", "--no-show-raw-insn", elf]).stdout
    return [int(m[1], 16) for m in re.finditer(r"^\s*([0-9a-f]+):\s+br\s+x\d+\s*$", out, re.M)]


def failure_sites(elf):
    """Function name -> BR address, for the fail_<number>_... functions."""
    symbols = sorted((address, name) for name, address in function_symbols(elf).items())
    return {[n for a, n in symbols if a <= site][-1]: site for site in register_branches(elf)}


def failure_number(name):
    return int(re.match(r"fail_(\d+)_", name)[1])


def environment(**values):
    env = {k: v for k, v in os.environ.items() if k != "ZRR_DEBUG_JT"}
    env.update(values)
    return env


STATISTICS = re.compile(r"^(\S+): (\w+), \.text 0x([0-9a-f]+)-0x([0-9a-f]+), (\d+) relocations, "
                        r"(\d+) FDEs, (\d+) functions, (\d+) jump tables \((\d+) unresolved\) "
                        r"\[\d+\.\ds\]$")


class JumpTableFailureTest(unittest.TestCase):
    elf = fixture("asm_failures.elf")

    def test_every_failure_is_printed_with_its_number(self):
        sites = failure_sites(self.elf)
        self.assertEqual(sorted(map(failure_number, sites)), [324, 336, 356, 362, 367, 376, 376, 396])
        result = check([KESTRUNE, self.elf, "--validate"], env=environment(ZRR_DEBUG_JT="all"))
        expected = [f"jt fail line {failure_number(name)} at {site:x}" for name, site in sites.items()]
        self.assertEqual(sorted(result.stderr.splitlines()), sorted(expected))

    def test_one_site_by_its_address(self):
        site = failure_sites(self.elf)["fail_396_bad_entry"]
        for value in (f"{site:x}", f"0x{site:X}"):
            result = check([KESTRUNE, self.elf, "--validate"], env=environment(ZRR_DEBUG_JT=value))
            self.assertEqual(result.stderr, f"jt fail line 396 at {site:x}\n")
        self.assertEqual(check([KESTRUNE, self.elf, "--validate"], env=environment()).stderr, "")

    def test_only_table_shaped_dispatches_count_as_unresolved(self):
        sites = failure_sites(self.elf)
        out = check([KESTRUNE, self.elf, "--validate"], env=environment()).stdout
        m = STATISTICS.match(out.splitlines()[0])
        self.assertIsNotNone(m, out)
        self.assertEqual((m[1], m[2], m[8], m[9]), (self.elf, "elf", "0", "5"))
        # In discovery order, which is address order here.
        counted = sorted(site for name, site in sites.items() if failure_number(name) >= 362)
        unresolved = ", 0x".join(f"{site:x}" for site in counted)
        self.assertIn(f"unresolved jump tables: 5 (e.g. 0x{unresolved})\n", out)


class ValidationReportTest(unittest.TestCase):
    def test_full_report_of_a_module_with_symbols(self):
        elf = fixture("asm_seeds.elf")
        symbols = function_symbols(elf)
        out = check([KESTRUNE, elf, "--validate"]).stdout
        lines = out.splitlines()
        self.assertRegex(lines[0], STATISTICS)
        # Every symbol is found; the extra starts are the call into pic_word's
        # data idiom and the tail call into tail_host.
        text_symbols = len(set(symbols.values()))
        self.assertEqual(lines[1], f"symbols in .text: {text_symbols}, discovered functions: "
                                   f"{text_symbols + 2}")
        self.assertEqual(lines[2], f"recall (symbols found as function starts): "
                                   f"{text_symbols}/{text_symbols}")
        self.assertEqual(lines[3], f"precision (starts that are symbols): "
                                   f"{text_symbols}/{text_symbols + 2}")
        self.assertEqual(lines[4], "per source (seeds / of which symbols):")
        self.assertEqual([l.split(":")[0].strip() for l in lines[5:14]],
                         ["entry", "export", "reloc", "call", "fde", "address", "tailcall",
                          "extra", "linked"])
        self.assertEqual(lines[10], "  address: 4 / 4")
        self.assertEqual(lines[11], "  tailcall: 1 / 0")
        self.assertEqual(lines[14], "unresolved jump tables: 0")
        self.assertEqual(lines[15:], [
            f"  extra start @0x{symbols['tail_host'] + 4:x} (inside tail_host, sources 0x40)",
            f"  extra start @0x{symbols['pic_word'] + 8:x} (inside pic_word, sources 0x8)",
        ])

    def test_module_without_any_function_symbol(self):
        elf = fixture("asm_seeds_no_exports.elf")
        with TempDir() as tmp:
            nso = pack(elf, "nso", os.path.join(tmp, "module.nso"))
            out = check([KESTRUNE, nso, "--validate"], cwd=tmp).stdout
            self.assertRegex(out.splitlines()[0], r": nso, ")
            self.assertEqual(out.splitlines()[1:], ["no .symtab function symbols to validate against"])
            # --validate without -o writes nothing.
            self.assertEqual(os.listdir(tmp), ["module.nso"])

    def test_stripped_module_is_validated_against_its_exports(self):
        elf = fixture("corpus_program_stripped.elf")
        exports = set()
        for line in check([LLVM_READELF, "--dyn-syms", "-W", elf]).stdout.splitlines():
            m = re.match(r"\s*\d+: (\w+)\s+\d+\s+FUNC\s+\w+\s+\w+\s+(\d+)", line)
            if m:
                exports.add(int(m[1], 16))
        self.assertGreater(len(exports), 5)
        out = check([KESTRUNE, elf, "--validate"]).stdout
        self.assertIn(f"symbols in .text: {len(exports)}, ", out)
        self.assertIn(f"recall (symbols found as function starts): {len(exports)}/{len(exports)}\n", out)


class DiscoverySwitchesTest(unittest.TestCase):
    elf = fixture("asm_seeds.elf")

    def functions(self, *args):
        out = check([KESTRUNE, self.elf, "--validate", *args]).stdout
        return int(STATISTICS.match(out.splitlines()[0])[7])

    def test_address_seeds_can_be_switched_off(self):
        # address_a, address_b, address_c and pic_target.
        self.assertEqual(self.functions("--no-address-seeds"), self.functions() - 4)

    def test_extra_seeds_add_starts(self):
        tail_host = function_symbols(self.elf)["tail_host"]
        with TempDir() as tmp:
            seeds = os.path.join(tmp, "seeds.txt")
            with open(seeds, "w") as f:
                f.write(f"{tail_host + 8:x}\n\n0x{tail_host + 2:x}\n")  # the second is unaligned
            self.assertEqual(self.functions("--extra-seeds", seeds), self.functions() + 1)


if __name__ == "__main__":
    unittest.main()

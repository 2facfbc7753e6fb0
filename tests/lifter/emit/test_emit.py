"""A lift's output folder: the files, the report line, compilation of every
C file, unchanged files on a second run, the image bytes against the LLVM
tools' view of the module, the tables, switchable mods and leftovers of an
earlier lift."""
import os
import re
import struct
import unittest

from zunt_test import KESTRUNE, LLVM_READELF, TempDir, fixture, pack, run, write

CLANG = os.environ.get("CLANG_C", "clang-16")
GCC = os.environ.get("GCC_C", "gcc")
MODULE = fixture("emit_fixture.elf")
SAMPLE = os.environ["SAMPLE_MODULE"]
GENERATED = ["dudori_runtime.h", "zr_mem.h", "zr_funcs.h", "dudori_runtime.c", "funcs_0000.c",
             "zr_table.c", "image.bin", "symbols.txt"]


def lift(out, *options, module=MODULE):
    result = run([KESTRUNE, module, "-o", out, *options])
    if result.returncode != 0:
        raise AssertionError("kestrune failed:\n" + result.stdout + result.stderr)
    return result.stdout


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def loads(elf):
    """(offset, vaddr, filesz, memsz, flags) of each PT_LOAD, from llvm-readelf."""
    out = run([LLVM_READELF, "-lW", elf]).stdout
    pattern = r"^\s*LOAD\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+([RWE ]+?)\s+0x"
    return [(int(m[1], 16), int(m[2], 16), int(m[3], 16), int(m[4], 16), m[5])
            for m in re.finditer(pattern, out, re.M)]


def entry_of(elf):
    out = run([LLVM_READELF, "-h", elf]).stdout
    return int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)", out)[1], 16)


def table_entries(text, name):
    body = re.search(r"const \w+ %s\[\] = \{\n(.*?)\};" % name, text, re.S)[1]
    return [tuple(int(v, 0) if v[0].isdigit() else v for v in re.findall(r"0x[0-9a-f]+|\b\d+\b|f_[0-9a-f]+", line))
            for line in body.splitlines()]


class OutputFolder(unittest.TestCase):
    def test_files_and_report_lines(self):
        with TempDir() as out:
            report = lift(out)
            for name in GENERATED:
                self.assertTrue(os.path.isfile(os.path.join(out, name)), name)
            emitted = re.search(r"^emitted (\d+) functions, (\d+) instructions \((\d+) unhandled\) in (\d+) files; "
                                r"(\d+) calls, (\d+) tail calls, (\d+) jump tables, (\d+) indirect, (\d+) svc, "
                                r"(\d+) plt direct \[\d+\.\ds\]$", report, re.M)
            self.assertIsNotNone(emitted, report)
            functions = int(emitted[1])
            # A function whose body is handed the gate state or its argument
            # registers counts by that body.
            text = read(os.path.join(out, "funcs_0000.c"))
            self.assertEqual(functions, text.count("(GuestContext* c) {\n") +
                             text.count("(GuestContext* c, unsigned zrv_g) {\n") +
                             len(re.findall(r"\(GuestContext\* c(?:, uint64_t zra[0-7])+(?:, uint64_t zrhf)?\) \{\n",
                                            text)))
            self.assertEqual(int(emitted[7]), 1, "the switch of classify")
            self.assertRegex(report, r"(?m)^fp helpers: \d+ calls to \d+ helpers, \d+ FP/SIMD bodies left inline$")
            self.assertRegex(report, r"(?m)^simd: \d+ sites \(\d+ encodings\) as host vector code; "
                                     r"FP fast path at \d+ sites \(\d+ runs tested once\)$")
            quiet = lift(out, "--no-fp-helpers", "--no-simd")
            self.assertNotIn("fp helpers:", quiet)
            self.assertNotIn("simd:", quiet)
            self.assertFalse(any(n.startswith("funcs_fp_") for n in os.listdir(out)))

    def test_module_header_words_are_not_lifted(self):
        # A module starts with a branch over the MOD0 offset word and room for
        # an NRO header: data, which neither becomes code nor counts as
        # unhandled. The fixture and the built-in sample hold no unhandled word.
        with TempDir() as tmp:
            for module in (MODULE, SAMPLE):
                for fmt in ("elf", "nro", "nso"):
                    with self.subTest(module=os.path.basename(module), format=fmt):
                        path = module if fmt == "elf" else pack(module, fmt, os.path.join(tmp, "m." + fmt))
                        out = os.path.join(tmp, "out-" + fmt)
                        self.assertRegex(lift(out, module=path), r"(?m)^emitted .* \(0 unhandled\)")
                        text = read(os.path.join(out, "funcs_0000.c"))
                        # The function's copies of the image's base and of the registers it
                        # names come first.
                        self.assertRegex(text, r"void f_0\(GuestContext\* c\) \{\n(    ZR_BASE_COPY\n(#[^\n]*\n){3})?"
                                         r"(    uint64_t (XD\(\d+\)|_x\d+)[^\n]*;\n)?"
                                         r"    RT_PC\(0x0ULL\); /\* 0: 14000020 \*/\n"
                                         r"    goto L_80;\n    /\* 4-7c: data, no path reaches these words \*/\n"
                                         r"L_80:;\n")
                        self.assertNotIn("dudori_unhandled(", text)

    def test_every_source_compiles_as_c11_with_clang_and_gcc(self):
        variants = [[], ["--inline-mem", "--no-trace-pc"],
                    ["--no-direct-mem", "--no-fpx", "--no-simd", "--trace-pc=func"]]
        for options in variants:
            with self.subTest(options=options), TempDir() as out:
                lift(out, *options)
                sources = sorted(n for n in os.listdir(out) if n.endswith(".c"))
                if options:  # the runtime source does not depend on the options
                    sources.remove("dudori_runtime.c")
                for compiler in (CLANG, GCC):
                    result = run([compiler, "-std=c11", "-Werror", "-fsyntax-only"] + sources, cwd=out)
                    self.assertEqual(result.returncode, 0, "%s:\n%s" % (compiler, result.stderr))

    def test_names_from_the_input_cannot_end_a_comment(self):
        with TempDir() as out:
            lift(out)
            self.assertIn("/* odd* /name */\nvoid f_", read(os.path.join(out, "funcs_0000.c")))
            self.assertRegex(read(os.path.join(out, "symbols.txt")), r"(?m)^[0-9a-f]+ odd\*/name$")

    def test_second_identical_run_rewrites_nothing(self):
        with TempDir() as out:
            lift(out)
            before = {n: os.stat(os.path.join(out, n)).st_mtime_ns for n in os.listdir(out)}
            lift(out)
            after = {n: os.stat(os.path.join(out, n)).st_mtime_ns for n in os.listdir(out)}
            self.assertEqual(before, after)

    def test_image_bin_is_the_loaded_segments(self):
        data = read(MODULE, "rb")
        segments = loads(MODULE)
        self.assertTrue(segments)
        image = bytearray(max(v + m for _, v, _, m, _ in segments))
        for offset, vaddr, filesz, memsz, _ in segments:
            image[vaddr:vaddr + filesz] = data[offset:offset + filesz]
        with TempDir() as out:
            lift(out)
            self.assertEqual(read(os.path.join(out, "image.bin"), "rb"), bytes(image))

    def test_tables_are_sorted_and_carry_the_segments(self):
        with TempDir() as out:
            lift(out)
            table = read(os.path.join(out, "zr_table.c"))
            funcs = table_entries(table, "rt_funcs")
            offsets = [f[0] for f in funcs]
            self.assertEqual(offsets, sorted(set(offsets)))
            self.assertTrue(all(name == "f_%x" % offset for offset, name in funcs))
            self.assertIn("const unsigned long rt_func_count = %d;\n" % len(funcs), table)
            expected = []
            for _, vaddr, _, memsz, flags in loads(MODULE):
                perm = (7 if "W" in flags else 5) if "E" in flags else 3
                expected.append((vaddr, memsz, perm))
            self.assertEqual(table_entries(table, "rt_segments"), expected)
            size = os.path.getsize(os.path.join(out, "image.bin"))
            self.assertIn("const uint64_t rt_image_size = 0x%xULL;\n" % size, table)
            self.assertIn("const uint64_t rt_entry = 0x%xULL;\n" % entry_of(MODULE), table)
            self.assertIn("const unsigned long long zr_mem_direct_base = 0x400000000000ULL;\n", table)
            self.assertNotIn("zr_mod", table)

    def test_switchable_mod(self):
        with TempDir() as work:
            nro = pack(MODULE, "nro", os.path.join(work, "fixture.nro"), "--build-id", "0123456789abcdef")
            out = os.path.join(work, "out")
            lift(out, module=nro)
            symbols = dict(reversed(line.split(" ", 1)) for line in read(os.path.join(out, "symbols.txt")).splitlines())
            target = int(symbols["mod_target"], 16)
            image = read(os.path.join(out, "image.bin"), "rb")
            words = [struct.unpack_from("<I", image, target + 4 * i)[0] for i in range(4)]
            add5 = words.index(0x11001400)  # add w0, w0, #5
            site = target + 4 * add5
            mod = write(os.path.join(work, "plus7.pchtxt"),
                        b"@nsobid-0123456789ABCDEF\n@enabled\n%x 001c0011\n" % site)  # add w0, w0, #7
            report = lift(out, "--mod", mod, module=nro)
            self.assertIn("mods: 1 switchable, 1 code words lifted in both versions\n", report)
            table = read(os.path.join(out, "zr_table.c"))
            self.assertIn("unsigned char zr_mod_on[1];\n", table)
            self.assertIn("static const unsigned char zr_mod_bytes_0[] = {0,28,0,17,};\n", table)
            self.assertIn("    {0x%xULL, 4, zr_mod_bytes_0},\n" % site, table)
            self.assertIn("    {\"plus7\", 0, 1},\n", table)
            self.assertIn("const ZrModTable zr_mod_table = {1, zr_mods, zr_mod_writes, zr_mod_on};\n", table)
            code = read(os.path.join(out, "funcs_0000.c"))
            self.assertIn("    { extern unsigned char zr_mod_on[];\n"
                          "    if (zr_mod_on[0]) { /* mod plus7 */\n"
                          "    RT_PC(0x%xULL); /* %x: 11001c00 */\n" % (site, site), code)
            self.assertIn("    } else {\n    RT_PC(0x%xULL); /* %x: 11001400 */\n" % (site, site), code)
            for compiler in (CLANG, GCC):
                result = run([compiler, "-std=c11", "-Werror", "-fsyntax-only", "zr_table.c", "funcs_0000.c"],
                             cwd=out)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_leftovers_of_a_larger_lift_are_removed(self):
        with TempDir() as out:
            os.makedirs(out, exist_ok=True)
            for name in ("funcs_0001.c", "funcs_0042.c", "funcs_fp_0000.c", "zr_simd.h", "funcs_notes.c", "other.c"):
                write(os.path.join(out, name), b"int stale;\n")
            lift(out, "--no-simd", "--no-fp-helpers")
            names = set(os.listdir(out))
            self.assertEqual(names & {"funcs_0001.c", "funcs_0042.c", "funcs_fp_0000.c", "zr_simd.h"}, set())
            self.assertLessEqual({"funcs_0000.c", "funcs_notes.c", "other.c"}, names)


if __name__ == "__main__":
    unittest.main()

"""The loader against the LLVM tools: segments, entry, code range, build id,
dynamic symbols, relocations and unwind starts of real modules, and the same
module packed as ELF, NRO and NSO loading to the same bytes."""
import re
import struct
import unittest

from zunt_test import (LLVM_DWARFDUMP, LLVM_READELF, TempDir, dump, fixture, pack, run)

FIXTURE_NAMES = ["loader_gcc.elf", "loader_clang.elf"]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def readelf(*args):
    result = run([LLVM_READELF, *args])
    assert result.returncode == 0, result.stderr
    return result.stdout


def load_segments(elf):
    """(offset, vaddr, filesz, memsz, exec, write) of each PT_LOAD."""
    segs = []
    for line in readelf("-l", "-W", elf).splitlines():
        m = re.match(r"\s*LOAD\s+(0x\w+)\s+(0x\w+)\s+0x\w+\s+(0x\w+)\s+(0x\w+)\s+(R?)\s*(W?)\s*(E?)", line)
        if m:
            segs.append((int(m[1], 16), int(m[2], 16), int(m[3], 16), int(m[4], 16),
                         m[7] == "E", m[6] == "W"))
    return segs


def build_id(elf):
    m = re.search(r"Build ID: (\w+)", readelf("-n", elf))
    return (m[1] + "0" * 64)[:64]


def entry(elf):
    return int(re.search(r"Entry point address:\s+(0x\w+)", readelf("-h", elf))[1], 16)


def dynamic_symbols(elf):
    syms = []
    for line in readelf("--dyn-syms", "-W", elf).splitlines():
        m = re.match(r"\s*\d+: (\w+)\s+\d+\s+(\w+)\s+(\w+)\s+(\w+)\s+(\w+)\s?(.*)$", line)
        if m:
            # readelf shows a section symbol by its section's name; its own name is empty.
            syms.append({"name": "" if m[2] == "SECTION" else m[6], "value": int(m[1], 16), "defined": m[5] != "UND",
                         "function": m[2] == "FUNC", "absolute": m[5] == "ABS",
                         "binding": {"LOCAL": 0, "GLOBAL": 1, "WEAK": 2}[m[3]],
                         "visibility": {"DEFAULT": 0, "INTERNAL": 1, "HIDDEN": 2,
                                        "PROTECTED": 3}[m[4]]})
    return syms


def relocations(elf):
    """(offset, info, addend or None) in table order; RELR lines are already
    expanded by readelf and carry no addend."""
    out = []
    for line in readelf("-r", "-W", elf).splitlines():
        m = re.match(r"([0-9a-f]{16})\s+([0-9a-f]{16})\s+R_AARCH64_\w+(.*)$", line)
        if m:
            add = re.search(r"([+-]) (\w+)\s*$", m[3])
            addend = None if not add else int(add[2], 16) * (-1 if add[1] == "-" else 1)
            out.append((int(m[1], 16), int(m[2], 16), addend))
    return out


def fde_ranges(elf):
    text = run([LLVM_DWARFDUMP, "--eh-frame", elf]).stdout
    return sorted((int(a, 16), int(b, 16)) for a, b in re.findall(r"FDE .*pc=(\w+)\.\.\.(\w+)", text))


def word_at(elf_bytes, segments, address):
    for off, va, fs, _ms, _x, _w in segments:
        if va <= address < va + fs:
            return struct.unpack_from("<Q", elf_bytes, off + address - va)[0]
    return 0


class LoaderAgreesWithLlvm(unittest.TestCase):
    def test_segments_entry_and_code_range(self):
        for name in FIXTURE_NAMES:
            elf = fixture(name)
            with self.subTest(name):
                image = dump(elf)
                segs = load_segments(elf)
                self.assertEqual(image["segments"],
                                 [[va, fs, ms, x, w] for (_o, va, fs, ms, x, w) in segs])
                code = [s for s in segs if s[4]][-1]
                self.assertEqual((image["text_start"], image["text_end"]), (code[1], code[1] + code[2]))
                self.assertEqual(image["entry"], entry(elf))
                self.assertEqual(image["size"], max(va + ms for (_o, va, _f, ms, _x, _w) in segs))
                self.assertEqual(image["build_id"], "")
                self.assertEqual(image["kind"], "elf")
                self.assertEqual(image["name"], name[:-4])

    def test_dynamic_symbols_are_counted_from_the_hash_table(self):
        for name in FIXTURE_NAMES:
            elf = fixture(name)
            with self.subTest(name):
                self.assertEqual(dump(elf)["dynamic_symbols"], dynamic_symbols(elf))

    def test_relocations_with_relr_expanded(self):
        for name in FIXTURE_NAMES:
            elf = fixture(name)
            with self.subTest(name):
                raw = read_bytes(elf)
                segs = load_segments(elf)
                expected = [[off, info, add if add is not None else word_at(raw, segs, off)]
                            for off, info, add in relocations(elf)]
                self.assertEqual(dump(elf)["relocations"], expected)
                self.assertTrue(any(info & 0xffffffff == 1027 for _o, info, _a in expected))

    def test_unwind_starts_and_ranges(self):
        for name in FIXTURE_NAMES:
            elf = fixture(name)
            with self.subTest(name):
                image = dump(elf)
                ranges = fde_ranges(elf)
                self.assertTrue(ranges)
                self.assertEqual(sorted(image["fde_starts"]), [a for a, _b in ranges])
                self.assertEqual(sorted(map(tuple, image["fde_ranges"])), ranges)

    def test_function_symbols_from_the_symbol_table(self):
        image = dump(fixture("loader_gcc.elf"))
        names = set(image["symbols"].values())
        self.assertTrue({"exported_one", "exported_weak", "module_main", "twice", "thrice"} <= names)

    def test_init_and_fini_arrays(self):
        image = dump(fixture("loader_gcc.elf"))
        self.assertEqual(image["init_array"][1], 8)
        self.assertEqual(image["fini_array"][1], 8)


class PackedFormsLoadAlike(unittest.TestCase):
    def check_packed(self, elf, fmt, *pack_args):
        with TempDir() as tmp:
            packed = pack(elf, fmt, f"{tmp}/module.{fmt}", *pack_args)
            elf_image = dump(elf, f"{tmp}/elf.bin")
            image = dump(packed, f"{tmp}/{fmt}.bin")
            elf_bytes = read_bytes(f"{tmp}/elf.bin")
            packed_bytes = read_bytes(f"{tmp}/{fmt}.bin")
        self.assertEqual(image["kind"], fmt)
        self.assertEqual(image["build_id"], build_id(elf))
        self.assertEqual(image["entry"], 0)
        for key in ("segments", "text_start", "text_end", "relocations", "dynamic_symbols",
                    "fde_starts", "fde_ranges", "mod0", "dynamic"):
            self.assertEqual(image[key], elf_image[key], key)
        if fmt == "nro":  # the NRO header sits in the code's reserved bytes
            self.assertEqual(packed_bytes[:0x10] + packed_bytes[0x80:], elf_bytes[:0x10] + elf_bytes[0x80:])
            self.assertEqual(packed_bytes[0x10:0x14], b"NRO0")
        else:
            self.assertEqual(packed_bytes, elf_bytes)
        # Without a symbol table, names come from the dynamic symbols.
        exported = {str(s["value"]): s["name"] for s in elf_image["dynamic_symbols"]
                    if s["defined"] and s["function"] and s["value"] < elf_image["text_end"]}
        self.assertEqual(image["symbols"], exported)

    def test_nro(self):
        for name in FIXTURE_NAMES:
            with self.subTest(name):
                self.check_packed(fixture(name), "nro")

    def test_nso_compressed_and_stored(self):
        for name in FIXTURE_NAMES:
            for mask in ("7", "5", "0"):
                with self.subTest(name=name, mask=mask):
                    self.check_packed(fixture(name), "nso", "--compress", mask)

    def test_zero_fill_extends_the_image(self):
        elf = fixture("loader_clang.elf")
        with TempDir() as tmp:
            image = dump(pack(elf, "nso", f"{tmp}/m.nso"))
        data = image["segments"][2]
        self.assertGreater(data[2], data[1])
        self.assertEqual(image["size"], data[0] + data[2])


if __name__ == "__main__":
    unittest.main()

"""Patches and mods through the lifter's command line, on a module packed as
NSO with a chosen build id. Addresses, old bytes and relocated places come
from llvm-readelf of the module's ELF, not from the lifter."""
import os
import re
import struct
import unittest

from zunt_test import KESTRUNE, LLVM_READELF, TempDir, fixture, pack, run, write

ELF = fixture("patch_module.elf")
MAIN_ID = "00112233445566778899aabbccddeeff" * 2
SUB_ID = "f0e1d2c3b4a59687" * 4
NSO_HEADER = 0x100
ELLIPSIS = "\u2026"


def readelf(*args):
    result = run([LLVM_READELF, *args, ELF])
    assert result.returncode == 0, result.stderr
    return result.stdout


_TEXT = readelf("-l", "-W", "--syms", "-r")


class Facts:
    """The fixture's layout, symbols and relocations."""
    loads = [(int(o, 16), int(va, 16), int(fs, 16), flags) for o, va, fs, flags in re.findall(
        r"^\s*LOAD\s+(0x\w+)\s+(0x\w+)\s+0x\w+\s+(0x\w+)\s+0x\w+\s+([RWE ]+?)\s+0x", _TEXT, re.M)]
    symbols = {name: int(value, 16) for value, name in re.findall(
        r"^\s*\d+: ([0-9a-f]{16})\s+\d+\s+\w+\s+\w+\s+\w+\s+\w+\s+(\w+)$", _TEXT, re.M)}
    relocations = {kind: [int(o, 16) for o, k in re.findall(
        r"^([0-9a-f]{16})\s+[0-9a-f]{16}\s+R_AARCH64_(\w+)", _TEXT, re.M) if k == kind]
        for kind in ("GLOB_DAT", "JUMP_SLOT", "ABS64")}
    with open(ELF, "rb") as f:
        file = f.read()

    @classmethod
    def old(cls, address, size):
        for off, va, filesz, _ in cls.loads:
            if va <= address and address + size <= va + filesz:
                return cls.file[off + address - va:off + address - va + size]
        raise AssertionError(f"{address:#x} is in no segment")

    @classmethod
    def region(cls, address):
        flags = next(f for _, va, fs, f in cls.loads if va <= address < va + fs)
        return "code" if "E" in flags else "data" if "W" in flags else "rodata"


def ips(records):
    body = b"PATCH"
    for offset, data in records:
        body += offset.to_bytes(3, "big") + len(data).to_bytes(2, "big") + data
    return body + b"EOF"


def pchtxt(build_id, writes):
    lines = [f"@nsobid-{build_id}", "@enabled"]
    lines += [f"{offset:x} {data.hex()}" for offset, data in writes]
    return ("\n".join(lines) + "\n").encode()


def nso(tmp, name, build_id):
    return pack(ELF, "nso", os.path.join(tmp, name), "--build-id", build_id)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def summary(word, path, module, build_id, writes):
    changed = sum(1 for a, d in writes if Facts.old(a, len(d)) != d)
    code = sum(1 for a, _ in writes if Facts.region(a) == "code")
    total = sum(len(d) for _, d in writes)
    return (f"{word} {path}: {module} (build id {build_id[:16]}{ELLIPSIS}): {len(writes)} writes "
            f"({changed} change something, {code} in code), {total} bytes\n")


def details(module, writes):
    return "".join(f"  {module}+{a:#x} {Facts.region(a)}: {Facts.old(a, len(d)).hex()} -> {d.hex()}\n"
                   for a, d in writes)


# mov w0, #43 over answer's mov w0, #42; a string in read-only data; the
# counter in data (its own bytes, not a relocated word).
ANSWER = Facts.symbols["answer"]
CODE_WRITE = (ANSWER, struct.pack("<I", 0x52800560))
RODATA_WRITE = (Facts.symbols["greeting"], b"HELLO")
DATA_WRITE = (Facts.symbols["counter"], struct.pack("<I", 7))


class PatchAndModRuns(unittest.TestCase):
    def test_fixture_facts(self):
        self.assertEqual(Facts.old(ANSWER, 4), struct.pack("<I", 0x52800540))
        for kind in ("GLOB_DAT", "JUMP_SLOT", "ABS64"):
            self.assertTrue(Facts.relocations[kind], kind)

    def test_patch_by_build_id_reports_every_write(self):
        with TempDir() as tmp:
            module = nso(tmp, "m.nso", MAIN_ID)
            folder = os.path.join(tmp, "fix")
            os.makedirs(folder)
            ips_path = write(os.path.join(folder, MAIN_ID[:16] + ".ips"),
                             ips([(CODE_WRITE[0] + NSO_HEADER, CODE_WRITE[1])]))
            text_path = write(os.path.join(folder, "more.pchtxt"), pchtxt(
                MAIN_ID[:32], [(a + NSO_HEADER, d) for a, d in (RODATA_WRITE, DATA_WRITE)]))
            out = os.path.join(tmp, "out")
            result = run([KESTRUNE, module, "--patch", folder, "-o", out])
            self.assertEqual(result.returncode, 0, result.stderr)
            expected = (summary("patch", ips_path, "m", MAIN_ID, [CODE_WRITE]) +
                        summary("patch", text_path, "m", MAIN_ID, [RODATA_WRITE, DATA_WRITE]) +
                        details("m", [CODE_WRITE, RODATA_WRITE, DATA_WRITE]))
            self.assertIn("(1 change something, 1 in code), 4 bytes", expected)
            self.assertIn("(1 change something, 0 in code), 9 bytes", expected)
            self.assertEqual(read(os.path.join(out, "patches.txt")), expected)
            self.assertTrue(result.stdout.startswith(expected), result.stdout)

    def test_mod_is_recorded_not_applied(self):
        with TempDir() as tmp:
            module = nso(tmp, "m.nso", MAIN_ID)
            mod = os.path.join(tmp, "mods", "Faster Answer")
            os.makedirs(mod)
            path = write(os.path.join(mod, "answer.pchtxt"), pchtxt(MAIN_ID, [(CODE_WRITE[0] + NSO_HEADER, CODE_WRITE[1])]))
            out = os.path.join(tmp, "out")
            result = run([KESTRUNE, module, "--mod", mod + "/", "-o", out])
            self.assertEqual(result.returncode, 0, result.stderr)
            expected = summary("mod", path, "m", MAIN_ID, [CODE_WRITE]) + details("m", [CODE_WRITE])
            self.assertEqual(read(os.path.join(out, "mods.txt")), expected)
            self.assertTrue(result.stdout.startswith(expected), result.stdout)
            self.assertFalse(os.path.exists(os.path.join(out, "patches.txt")))

    def test_refusals(self):
        got = Facts.relocations["GLOB_DAT"][0]
        code_end = Facts.loads[0][1] + Facts.loads[0][2]
        cases = [
            ("a mod over a relocated word", "--mod", [(got + NSO_HEADER, b"\0" * 8)],
             "the write at m+{:#x} overlaps a relocation at {:#x}: it cannot be switched at run time "
             "(bake it in with --patch)".format(got, got)),
            ("a write running past the code", "--patch", [(code_end - 2 + NSO_HEADER, b"\0" * 4)],
             f"a write at IPS offset {code_end - 2 + NSO_HEADER:#x} (4 bytes) is outside m's segments"),
            ("a write inside the NSO header", "--patch", [(0x10, b"\0")],
             "a write at IPS offset 0x10 (1 bytes) is outside m's segments"),
        ]
        for what, option, writes, message in cases:
            with self.subTest(what), TempDir() as tmp:
                module = nso(tmp, "m.nso", MAIN_ID)
                path = write(os.path.join(tmp, "p.pchtxt"), pchtxt(MAIN_ID[:8], writes))
                result = run([KESTRUNE, module, option, path, "-o", os.path.join(tmp, "out")])
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"error: {path}: {message}\n")

    def test_a_write_refused_as_mod_is_applied_as_patch(self):
        got = Facts.relocations["GLOB_DAT"][0]
        with TempDir() as tmp:
            module = nso(tmp, "m.nso", MAIN_ID)
            path = write(os.path.join(tmp, "p.pchtxt"), pchtxt(MAIN_ID, [(got + NSO_HEADER, b"\1" * 8)]))
            result = run([KESTRUNE, module, "--patch", path, "-o", os.path.join(tmp, "out")])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(f"  m+{got:#x} data: {Facts.old(got, 8).hex()} -> {'01' * 8}\n", result.stdout)

    def test_an_argument_matching_no_module_fails_after_its_skipped_lines(self):
        with TempDir() as tmp:
            module = nso(tmp, "m.nso", MAIN_ID)
            folder = os.path.join(tmp, "other")
            os.makedirs(folder)
            path = write(os.path.join(folder, "abcd.ips"), ips([(0x100, b"\0")]))
            result = run([KESTRUNE, module, "--patch", folder, "-o", os.path.join(tmp, "out")])
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, f"error: patch {path}: build id abcd matches no module, skipped\n"
                                            f"{folder}: no patch matches a module's build id\n")

    def test_two_mods_with_one_name_fail_before_loading(self):
        with TempDir() as tmp:
            first = os.path.join(tmp, "a")
            os.makedirs(os.path.join(tmp, "b", "x"))
            os.makedirs(first)
            write(os.path.join(first, "x.pchtxt"), pchtxt(MAIN_ID, []))
            write(os.path.join(tmp, "b", "x", "y.pchtxt"), pchtxt(MAIN_ID, []))
            result = run([KESTRUNE, os.path.join(tmp, "missing.nso"), "--mod", os.path.join(first, "x.pchtxt"),
                          "--mod", os.path.join(tmp, "b", "x") + "/", "-o", os.path.join(tmp, "out")])
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "error: two --mod arguments are both named x\n")

    def test_a_build_id_matching_two_modules(self):
        with TempDir() as tmp:
            inputs = [nso(tmp, "main", MAIN_ID), nso(tmp, "subsdk0", MAIN_ID)]
            path = write(os.path.join(tmp, "p.pchtxt"), pchtxt(MAIN_ID[:4], []))
            result = run([KESTRUNE, *inputs, "--patch", path, "-o", os.path.join(tmp, "out"), "--link-only"])
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, f"error: {path}: build id matches both main and subsdk0\n")

    def test_a_patch_the_link_would_undo_fails_naming_the_write(self):
        """The link stores relocated words after patches were baked in; a
        jump slot is left as the module has it, so a patch there holds."""
        got = Facts.relocations["GLOB_DAT"][0]
        pointer = Facts.relocations["ABS64"][0]
        slot = Facts.relocations["JUMP_SLOT"][0]
        for place, fails in [(got, True), (pointer + 4, True), (slot, False)]:
            with self.subTest(place=hex(place)), TempDir() as tmp:
                inputs = [nso(tmp, "main", MAIN_ID), nso(tmp, "subsdk0", SUB_ID)]
                path = write(os.path.join(tmp, "p.pchtxt"), pchtxt(SUB_ID, [(place + NSO_HEADER, b"\x5a" * 4)]))
                result = run([KESTRUNE, *inputs, "--patch", path, "-o", os.path.join(tmp, "out"), "--link-only"])
                if fails:
                    reloc = got if place == got else pointer
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, f"error: {path}: the write at subsdk0+{place:#x} (4 bytes) is "
                                                    f"undone by the relocation at {reloc:#x} when the modules are linked\n")
                    self.assertFalse(os.path.exists(os.path.join(tmp, "out", "slots.txt")))
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_report_that_cannot_be_written_fails_the_run(self):
        for option, report in [("--patch", "patches.txt"), ("--mod", "mods.txt")]:
            with self.subTest(report), TempDir() as tmp:
                module = nso(tmp, "m.nso", MAIN_ID)
                path = write(os.path.join(tmp, "p.pchtxt"), pchtxt(MAIN_ID, [(CODE_WRITE[0] + NSO_HEADER, CODE_WRITE[1])]))
                out = os.path.join(tmp, "out")
                os.makedirs(os.path.join(out, report))
                result = run([KESTRUNE, module, option, path, "-o", out])
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"error: cannot write {out}/{report}: Is a directory\n")


if __name__ == "__main__":
    unittest.main()

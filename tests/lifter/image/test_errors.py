"""Every loader error is reached by a crafted input and ends the lifter with
exit code 1 and a one-line message naming the input: no crash, no partial
image, no output folder."""
import os
import struct
import unittest

from zunt_test import KESTRUNE, TempDir, elf_file, nro_file, nso_file, run, write

PT_LOAD = 1
RX, R = 5, 4


def module_text(dynamic_rel=0x20, eh=(0x40, 0x40), eh_header=b""):
    """0x100 bytes of code with a MOD0 header at 0x80, an empty dynamic
    section and an optional unwind header at 0xc0."""
    text = bytearray(0x100)
    struct.pack_into("<I", text, 4, 0x80)
    text[0x80:0x84] = b"MOD0"
    struct.pack_into("<iiiiii", text, 0x84, dynamic_rel, 0, 0, eh[0], eh[1], 0)
    text[0xc0:0xc0 + len(eh_header)] = eh_header
    return bytes(text)


def with_field(data, offset, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, value)
    return bytes(out)


GOOD_CODE = bytes(0x100)
CASES = [
    # (name, file bytes or None for a missing file, expected message after
    # "error: <path>: ")
    ("small", b"\x7fELF" + bytes(123), "file too small"),
    ("unknown", bytes(128), "not an ELF, NRO or NSO"),
    ("elf32", elf_file([], elf_class=1), "expected a little-endian ELF64 AArch64 file"),
    ("big-endian", elf_file([], data=2), "expected a little-endian ELF64 AArch64 file"),
    ("x86", elf_file([], machine=62), "expected a little-endian ELF64 AArch64 file"),
    ("phdrs-past-end", with_field(elf_file([(PT_LOAD, RX, 0x100, 0, 0x100, 0x100)], payload=GOOD_CODE),
                                  32, "<Q", 0x100000), "read past end of image"),
    ("segment-past-end", elf_file([(PT_LOAD, RX, 0x100, 0, 0x1000, 0x1000)], payload=GOOD_CODE),
     "segment runs past end of file"),
    ("no-code", elf_file([(PT_LOAD, R, 0x100, 0, 0x100, 0x100)], payload=GOOD_CODE),
     "no executable segment"),
    ("huge-address", elf_file([(PT_LOAD, RX, 0x100, 0x700000000000, 0x100, 0x100)], payload=GOOD_CODE),
     "segment at 0x700000000000 makes the image larger than the 1024 MiB limit"),
    ("huge-zero-fill", nro_file(GOOD_CODE, bss=0xffffffff),
     "segment at 0x100 makes the image larger than the 1024 MiB limit"),
    ("nso-past-file", with_field(nso_file([(0, 0x100, b"\x00" * 8), (0x100, 0, b""), (0x100, 0, b"")], 1),
                                 0x60, "<I", 0x1000), "NSO: a compressed segment runs past the file"),
    ("nso-literals", nso_file([(0, 0x100, b"\xf0\x10ab"), (0x100, 0, b""), (0x100, 0, b"")], 1),
     "NSO: bad LZ4 data (literals)"),
    ("nso-offset", nso_file([(0, 0x100, b"\x10a\x01"), (0x100, 0, b""), (0x100, 0, b"")], 1),
     "NSO: bad LZ4 data (offset)"),
    ("nso-match", nso_file([(0, 0x100, b"\x10a\x05\x00"), (0x100, 0, b""), (0x100, 0, b"")], 1),
     "NSO: bad LZ4 data (match)"),
    ("nso-short", nso_file([(0, 0x100, b"\x30abc"), (0x100, 0, b""), (0x100, 0, b"")], 1),
     "NSO: a segment decompressed to the wrong size"),
    ("nso-empty-stream", nso_file([(0, 0x100, b""), (0x100, 0, b""), (0x100, 0, b"")], 1),
     "NSO: a segment decompressed to the wrong size"),
    ("nso-huge-segment", with_field(nso_file([(0, 0x100, b"\x10a\x01\x00"), (0x100, 0, b""), (0x100, 0, b"")], 1),
                                    0x18, "<I", 0xffffffff), "NSO: a segment is larger than the image limit"),
    ("mod0-offset-past-end", nso_file([(0x100, 4, bytes(4)), (0, 0, b""), (0, 0, b"")], 0),
     "read past end of image"),
    ("dynamic-past-end", nro_file(module_text(dynamic_rel=0x1000)), "read past end of image"),
    ("eh-encoding", nro_file(module_text(eh=(0x40, 0x50), eh_header=b"\x01\x1b\x05\x3b" + bytes(12))),
     "unsupported .eh_frame_hdr pointer encoding"),
]


class LoaderErrors(unittest.TestCase):
    def test_each_error_is_reported(self):
        with TempDir() as tmp:
            for name, data, message in CASES:
                with self.subTest(name):
                    path = os.path.join(tmp, name + ".bin")
                    if data is not None:
                        write(path, data)
                    out = os.path.join(tmp, "out-" + name)
                    result = run([KESTRUNE, path, "-o", out])
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr, f"error: {path}: {message}\n")
                    self.assertEqual(result.stdout, "")
                    self.assertFalse(os.path.exists(out))

    def test_unreadable_inputs_give_the_reason(self):
        with TempDir() as tmp:
            missing = os.path.join(tmp, "missing.nro")
            for path, message in [(missing, f"cannot open {missing}: No such file or directory"),
                                  (tmp, f"cannot read {tmp}: Is a directory")]:
                with self.subTest(message):
                    result = run([KESTRUNE, path, "-o", os.path.join(tmp, "out")])
                    self.assertEqual((result.returncode, result.stderr), (1, f"error: {message}\n"))
                    self.assertFalse(os.path.exists(os.path.join(tmp, "out")))

    def test_unreadable_extra_seeds_file_is_named(self):
        with TempDir() as tmp:
            module = write(os.path.join(tmp, "m.nro"), nro_file(module_text()))
            missing = os.path.join(tmp, "seeds.txt")
            result = run([KESTRUNE, module, "--validate", "--extra-seeds", missing])
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, f"error: cannot open extra-seeds file {missing}: No such file or directory\n")

    def test_malformed_extra_seeds_name_the_line(self):
        with TempDir() as tmp:
            module = write(os.path.join(tmp, "m.nro"), nro_file(module_text()))
            for content, line, text in [(b"0x40\n\nzz\n", 3, "zz"), (b"-4\n", 1, "-4"),
                                        (b"1ffffffffffffffff\n", 1, "1ffffffffffffffff")]:
                with self.subTest(text):
                    seeds = write(os.path.join(tmp, "seeds.txt"), content)
                    result = run([KESTRUNE, module, "--validate", "--extra-seeds", seeds])
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr,
                                     f'error: {seeds}:{line}: expected a hexadecimal image offset, found "{text}"\n')
            seeds = write(os.path.join(tmp, "seeds.txt"), b" 0x40 main\n44\n")
            self.assertEqual(run([KESTRUNE, module, "--validate", "--extra-seeds", seeds]).returncode, 0)

    def test_crafted_module_without_faults_loads(self):
        with TempDir() as tmp:
            good = [
                ("m.nro", nro_file(module_text())),
                ("m.nso", nso_file([(0, 0x100, module_text()), (0x100, 0, b""), (0x100, 0, b"")], 0)),
            ]
            for name, data in good:
                with self.subTest(name):
                    result = run([KESTRUNE, write(os.path.join(tmp, name), data), "--validate"])
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()

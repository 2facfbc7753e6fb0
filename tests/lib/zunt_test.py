"""Shared helpers of the Python tests: paths of the built tools, running
commands, and small builders of crafted module files."""
import json
import os
import struct
import subprocess
import tempfile

KESTRUNE = os.environ.get("KESTRUNE", "kestrune")
PACK_MODULE = os.environ.get("PACK_MODULE", "pack-module")
KESTRUNE_DUMP = os.environ.get("KESTRUNE_DUMP", "kestrune-dump")
LLVM_READELF = os.environ.get("LLVM_READELF", "llvm-readelf")
LLVM_DWARFDUMP = os.environ.get("LLVM_DWARFDUMP", "llvm-dwarfdump")
FIXTURES = os.environ.get("FIXTURES", ".")


def run(args, **kwargs):
    """Runs a command and returns the completed process (text output)."""
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)


def fixture(name):
    return os.path.join(FIXTURES, name)


def dump(path, bytes_out=None):
    """What the lifter's loader reads from a module, as a dict."""
    args = [KESTRUNE_DUMP, path] + (["--bytes", bytes_out] if bytes_out else [])
    result = run(args)
    if result.returncode != 0:
        raise AssertionError(f"kestrune-dump {path}: {result.stderr}")
    return json.loads(result.stdout)


def pack(elf, fmt, out, *extra):
    result = run([PACK_MODULE, "--" + fmt, elf, out, *extra])
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return out


class TempDir:
    """A temporary folder removed at the end of a with block."""

    def __enter__(self):
        self._dir = tempfile.TemporaryDirectory()
        return self._dir.name

    def __exit__(self, *exc):
        self._dir.cleanup()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def elf_file(loads, entry=0, elf_class=2, data=1, machine=183, payload=b""):
    """A minimal ELF64 file: a header, program headers for `loads`
    ((type, flags, offset, vaddr, filesz, memsz) tuples) and a payload
    placed after them at offset 0x100."""
    header = bytearray(64)
    header[0:4] = b"\x7fELF"
    header[4], header[5], header[6] = elf_class, data, 1
    struct.pack_into("<HHIQQQIHHHHHH", header, 16, 3, machine, 1, entry, 64, 0, 0,
                     64, 56, len(loads), 64, 0, 0)
    phdrs = b"".join(struct.pack("<IIQQQQQQ", t, fl, off, va, va, fs, ms, 0x1000)
                     for (t, fl, off, va, fs, ms) in loads)
    body = bytes(header) + phdrs
    body += bytes(max(0, 0x100 - len(body)))
    return body + payload


def nso_file(segments, flags, bss=0, build_id=bytes(32)):
    """An NSO file; `segments` are (image offset, size, stored bytes) for code,
    read-only data and data. Stored bytes follow the 0x100-byte header."""
    header = bytearray(0x100)
    header[0:4] = b"NSO0"
    struct.pack_into("<I", header, 0x0C, flags)
    data = b""
    for i, (offset, size, stored) in enumerate(segments):
        struct.pack_into("<III", header, 0x10 + 16 * i, 0x100 + len(data), offset, size)
        struct.pack_into("<I", header, 0x60 + 4 * i, len(stored))
        data += stored
    struct.pack_into("<I", header, 0x3C, bss)
    header[0x40:0x60] = build_id
    return bytes(header) + data


def nro_file(text, rodata=b"", data=b"", bss=0, build_id=bytes(32)):
    """An NRO file laid out as its image: `text` from offset 0 (at least
    0x80 bytes; its header bytes 0x10-0x80 are overwritten), then the other
    segments one after another."""
    image = bytearray(text)
    offsets = []
    for seg in (text, rodata, data):
        offsets.append(len(image) if seg is not text else 0)
        if seg is not text:
            image += seg
    image[0x10:0x14] = b"NRO0"
    struct.pack_into("<III", image, 0x14, 0, len(image), 0)
    for i, seg in enumerate((text, rodata, data)):
        struct.pack_into("<II", image, 0x20 + 8 * i, offsets[i], len(seg))
    struct.pack_into("<I", image, 0x38, bss)
    image[0x40:0x60] = build_id
    return bytes(image)

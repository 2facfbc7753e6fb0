"""Hostile modules and patch files for the lifter, each with the exit code
and message it must end with: symbol tables that lie, IPS run-length records
outside the module, files larger than their format can hold, section headers
that repeat one table, and for each bound the loader checks, the largest
input it takes and the smallest it refuses. Large files are sparse.

    python3 hostile.py <kestrune> [--all]
    python3 hostile.py --seeds fuzz_loader|fuzz_patch <folder>

prints the table of docs/lifter.md: each case's exit code, message, peak
memory and time (with --all, also the two cases that read a gigabyte or
more); with --seeds, writes small forms of the cases as seeds of the
loader's or the patch reader's fuzzer."""
import os
import struct
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
RET = 0xd65f03c0
BUILD_ID = bytes(range(0x10, 0x30))
IPS_NAME = BUILD_ID[:8].hex() + ".ips"
IPS_KEY = IPS_NAME.replace(".", "_")
DT_STRTAB, DT_SYMTAB, DT_HASH, DT_RELA, DT_RELASZ, DT_STRSZ = 5, 6, 4, 7, 8, 10
DT_RELRSZ, DT_RELR = 35, 36
ZERO_FILL = 16 * MiB
TEXT_SIZE = 0x10000
NAME_RUN = 0x10000  # the 64 KiB name every lying symbol names
WRITE_BUDGET = 16 * MiB + 2 * TEXT_SIZE  # what the writes of one patch file may take in m
WRITE_COST = 64  # what each write takes beside its bytes
RUNS_IN_BUDGET = WRITE_BUDGET // (0xffff + WRITE_COST)
ONE_BYTE_WRITES_IN_BUDGET = WRITE_BUDGET // (1 + WRITE_COST)
PCHTXT_HEAD = b"@nsobid-" + BUILD_ID.hex().encode() + b"\n"


def module_text(size=TEXT_SIZE, dynamic=(), place=()):
    """Code: a RET, the MOD0 offset word, MOD0 at 0x80 with the dynamic
    section at 0x100 (`dynamic` as (tag, value) pairs) and no unwind table;
    `place` puts (offset, bytes) pairs."""
    text = bytearray(size)
    struct.pack_into("<II", text, 0, RET, 0x80)
    text[0x80:0x84] = b"MOD0"
    struct.pack_into("<iiiiii", text, 0x84, 0x80, 0, 0, 0, 0, 0)
    for i, (tag, value) in enumerate(list(dynamic) + [(0, 0)]):
        struct.pack_into("<QQ", text, 0x100 + 16 * i, tag, value)
    for offset, data in place:
        text[offset:offset + len(data)] = data
    return bytes(text)


def nso(text, bss=0, stored=None, size=None, flags=0, data_at=TEXT_SIZE):
    """An NSO of one code segment at image 0 (`stored` bytes in the file,
    LZ4 when `flags` is 1, declared `size`), an empty read-only segment and
    an empty data segment at `data_at` with `bss` bytes of zero fill."""
    stored = text if stored is None else stored
    header = bytearray(0x100)
    header[0:4] = b"NSO0"
    struct.pack_into("<I", header, 0x0C, flags)
    struct.pack_into("<III", header, 0x10, 0x100, 0, len(text) if size is None else size)
    struct.pack_into("<III", header, 0x20, 0x100 + len(stored), data_at, 0)
    struct.pack_into("<III", header, 0x30, 0x100 + len(stored), data_at, 0)
    struct.pack_into("<I", header, 0x3C, bss)
    header[0x40:0x60] = BUILD_ID
    struct.pack_into("<I", header, 0x60, len(stored))
    return bytes(header) + stored


def lying_hash_module(count, names=True):
    """The dynamic symbol table in 16 MiB of zero fill, its count from
    DT_HASH; every symbol names the string at 0x400: a 64 KiB run, or with
    `names` off the empty string after it."""
    strtab = 0x400 if names else 0x400 + NAME_RUN
    symtab = 2 * TEXT_SIZE
    text = module_text(0x400 + NAME_RUN + 0x100,
                       [(DT_HASH, 0x300), (DT_SYMTAB, symtab), (DT_STRTAB, strtab), (DT_STRSZ, NAME_RUN + 1)],
                       [(0x300, struct.pack("<II", 1, count)), (0x400, b"A" * NAME_RUN)])
    return nso(text, bss=ZERO_FILL, data_at=symtab)


def rela_module(entries):
    """A RELA table of `entries` 24-byte entries, 100 of which fit before
    the image's end."""
    return nso(module_text(dynamic=[(DT_RELA, TEXT_SIZE - 24 * 100), (DT_RELASZ, 24 * entries)]))


def relr_module(pairs, extra=0):
    """A RELR table at 0x2000 of `pairs` pairs of an address (0x1000) and a
    full bitmap, 64 relocations each over the same 64 words, then `extra`
    more addresses."""
    table = struct.pack("<QQ", 0x1000, (1 << 64) - 1) * pairs + struct.pack("<Q", 0x1000) * extra
    return nso(module_text(dynamic=[(DT_RELR, 0x2000), (DT_RELRSZ, len(table))], place=[(0x2000, table)]))


SECTION = "<IIQQQQIIQQ"


def elf(symbols=0, name_length=1, shentsize=64, shnum=3, sh_past=0, ph_past=0, symtab_past=0,
        loads=1, phentsize=56, load_size=0x1000, code_sections=0, code_size=4, call_chain=0):
    """An ELF64 AArch64 file: code at file offset 0x1000 (a RET) loaded at
    0 by `loads` program headers of `phentsize` bytes; a symbol table of
    `symbols` function symbols at distinct addresses, all naming one string
    of `name_length` bytes; the section headers at the file's end, with
    `code_sections` executable sections of `code_size` bytes one word apart
    after the symbol and string tables'. The `_past` values move a table's
    end that many bytes past the file's. The first `call_chain` words each
    call the next (BL +4), the RET after them."""
    code = bytearray(load_size)
    for i in range(call_chain):
        struct.pack_into("<I", code, 4 * i, 0x94000001)
    struct.pack_into("<I", code, 4 * call_chain, RET)
    symtab = bytearray(24)
    for i in range(symbols):
        symtab += struct.pack("<IBBHQQ", 1, 0x12, 0, 1, 4 * i, 4)
    strtab = b"\0" + b"B" * name_length + b"\0"
    body = bytearray(0x1000) + code
    symtab_at = len(body)
    body += symtab
    strtab_at = len(body)
    body += strtab + bytes(-(len(body) + len(strtab)) % 8)
    if shentsize == 0:
        # Every header is the first: the symbol table, its own string table.
        sections = bytearray(struct.pack(SECTION, 1, 2, 0, 0, symtab_at, len(symtab), 0, 0, 8, 24))
    else:
        sections = bytearray(64) + struct.pack(SECTION, 1, 2, 0, 0, symtab_at, len(symtab), 2, 1, 8, 24)
        sections += struct.pack(SECTION, 9, 3, 0, 0, strtab_at, len(strtab), 0, 0, 1, 0)
        for i in range(code_sections):
            sections += struct.pack(SECTION, 17, 1, 6, 4 * i, 0x1000 + 4 * i, code_size, 0, 0, 4, 0)
    end = len(body) + len(sections)
    symtab_size = len(symtab) + (end - symtab_at - len(symtab) + symtab_past if symtab_past else 0)
    struct.pack_into("<Q", sections, (64 if shentsize else 0) + 32, symtab_size)
    shoff = len(body) + sh_past
    body += sections
    phdr = struct.pack("<IIQQQQQQ", 1, 5, 0x1000, 0, 0, load_size, load_size, 0x1000)
    phoff = 64
    if ph_past:
        phoff = len(body)
        body += phdr[:56 - ph_past]
    else:
        body[64:64 + 56] = phdr
    header = bytearray(64)
    header[0:7] = b"\x7fELF\x02\x01\x01"
    struct.pack_into("<HHIQQQIHHHHHH", header, 16, 3, 183, 1, 0, phoff, shoff, 0, 64, phentsize, loads,
                     shentsize, shnum, 0)
    body[0:64] = header
    return bytes(body)


def lz4_long_match(extensions):
    """An LZ4 block: one literal, then a match at offset 1 whose length
    field is 15 with `extensions` bytes of 255 and a last byte of 254."""
    return b"\x1fA\x01\x00" + b"\xff" * extensions + b"\xfe"


def lz4_output(extensions):
    return 1 + 15 + 4 + 255 * extensions + 254


def ips(records):
    """IPS records: (offset, bytes) plain or (offset, run length, value)."""
    out = bytearray(b"PATCH")
    for record in records:
        out += record[0].to_bytes(3, "big")
        if len(record) == 2:
            out += len(record[1]).to_bytes(2, "big") + record[1]
        else:
            out += b"\0\0" + record[1].to_bytes(2, "big") + bytes([record[2]])
    return bytes(out + b"EOF")


def rle_flood(count, offset=0x100):
    """`count` run-length records of 65,535 bytes at one offset."""
    return b"PATCH" + (offset.to_bytes(3, "big") + b"\0\0\xff\xff\x00") * count + b"EOF"


def one_byte_writes(count):
    """`count` IPS records of one byte, all at 0x200."""
    return b"PATCH" + b"\x00\x02\x00\x00\x01\x5a" * count + b"EOF"


def pchtxt_one_byte_writes(count):
    """A patch text of `count` one-byte writes at 0x200."""
    return PCHTXT_HEAD + b"@enabled\n" + b"200 5a\n" * count


class Case:
    """One run of the lifter: `files` maps names to bytes, or to (bytes,
    size) for a sparse file; `args` and `message` name the files as
    {name} with "/" and "." written "_", and the case's folder as {dir}."""

    def __init__(self, name, files, args, code, message, heavy=False):
        self.name, self.files, self.args = name, files, args
        self.code, self.message, self.heavy = code, message, heavy

    def make(self, folder):
        """Writes the files; returns the arguments and the message."""
        names = {"dir": folder}
        for name, content in self.files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data, size = content if isinstance(content, tuple) else (content, len(content))
            with open(path, "wb") as f:
                f.write(data)
                f.truncate(size)
            names[name.replace("/", "_").replace(".", "_")] = path
        return [a.format(**names) for a in self.args], self.message.format(**names)


def names_refused(key, table):
    return ("error: {%s}: the symbols' names add up to more than %d bytes "
            "(16 MiB and four times their string table)\n" % (key, 16 * MiB + 4 * table))


def outside(key, offset, size):
    return "error: {%s}: a write at IPS offset 0x%x (%d bytes) is outside m's segments\n" % (key, offset, size)


def writes_refused(key):
    return ("error: {%s}: the writes take more than %d bytes (16 MiB and twice m's size, each write 64 bytes "
            "beside its own)\n" % (key, WRITE_BUDGET))


def too_large(key, mib):
    return "error: {%s}: the file is larger than the %d MiB limit\n" % (key, mib)


def lift(*inputs):
    return list(inputs) + ["-o", "{dir}/out"]


def check(*inputs):
    return list(inputs) + ["--validate"]


def cases():
    module = {"m.nso": nso(module_text())}
    fits = ZERO_FILL // 24
    dyn_table = NAME_RUN + 1
    elf_table = 400_002
    past = "error: {m_%s}: read past end of image\n"
    lz4 = lz4_long_match(1000)
    return [
        # The inputs that once ran the lifter out of memory or time.
        Case("1 DT_HASH count 2^32-1, names of 64 KiB", {"m.nso": lying_hash_module(0xffffffff)},
             lift("{m_nso}"), 1, past % "nso"),
        Case("1 DT_HASH count that fits, names of 64 KiB", {"m.nso": lying_hash_module(fits)},
             lift("{m_nso}"), 1, names_refused("m_nso", dyn_table)),
        Case("1 ELF, 20,000 symbols naming one 400,000-byte string",
             {"m.elf": elf(20_000, name_length=400_000)}, lift("{m_elf}"), 1, names_refused("m_elf", elf_table)),
        Case("2 IPS, 131,072 runs of 65,535 bytes at 0x100, --patch", dict(module, **{IPS_NAME: rle_flood(131072)}),
             lift("{m_nso}", "--patch", "{%s}" % IPS_KEY), 1, writes_refused(IPS_KEY)),
        Case("2 the same in a --mod folder", dict(module, **{"mod/" + IPS_NAME: rle_flood(131072)}),
             lift("{m_nso}", "--mod", "{dir}/mod"), 1, writes_refused("mod_" + IPS_KEY)),
        Case("2 131,072 runs at 0x102, past the segment", dict(module, **{IPS_NAME: rle_flood(131072, 0x102)}),
             lift("{m_nso}", "--patch", "{%s}" % IPS_KEY), 1, outside(IPS_KEY, 0x102, 0xffff)),
        Case("3 sparse 5 GiB module", {"m.nso": (module["m.nso"], 5 << 30)}, lift("{m_nso}"), 1,
             too_large("m_nso", 2048)),
        Case("3 sparse 5 GiB .pchtxt", dict(module, **{"p.pchtxt": (PCHTXT_HEAD, 5 << 30)}),
             lift("{m_nso}", "--patch", "{p_pchtxt}"), 1, too_large("p_pchtxt", 1024)),
        Case("3 /dev/zero", {}, lift("/dev/zero"), 1, "error: /dev/zero: not a module file but a device\n"),
        Case("4 e_shentsize 0, 65,535 headers, one 20,000-entry table",
             {"m.elf": elf(20_000, shentsize=0, shnum=65535)}, check("{m_elf}"), 0, ""),
        Case("4 65,532 executable sections of one word each, each word a call of the next",
             {"m.elf": elf(1, shnum=65535, load_size=0x40000, code_sections=65532, call_chain=65531)},
             check("{m_elf}"), 0, ""),
        Case("4 1,000 executable sections, each overlapping the next",
             {"m.elf": elf(1, shnum=1003, code_sections=1000, code_size=8)}, check("{m_elf}"), 0, ""),
        # Each bound: the largest input it takes, the smallest it refuses.
        Case("DT_HASH count: the table ends at the image's end", {"m.nso": lying_hash_module(fits, names=False)},
             check("{m_nso}"), 0, ""),
        Case("DT_HASH count: one entry more", {"m.nso": lying_hash_module(fits + 1, names=False)},
             lift("{m_nso}"), 1, past % "nso"),
        Case("dynamic names: 260 of 64 KiB, within the budget", {"m.nso": lying_hash_module(260)},
             check("{m_nso}"), 0, ""),
        Case("dynamic names: 261", {"m.nso": lying_hash_module(261)}, lift("{m_nso}"), 1,
             names_refused("m_nso", dyn_table)),
        Case("ELF names: 45 of 400,000 bytes, within the budget", {"m.elf": elf(45, name_length=400_000)},
             check("{m_elf}"), 0, ""),
        Case("ELF names: 46", {"m.elf": elf(46, name_length=400_000)}, lift("{m_elf}"), 1,
             names_refused("m_elf", elf_table)),
        Case("ELF symbol table: ends at the file's end", {"m.elf": elf(100, symtab_past=0)}, check("{m_elf}"), 0,
             ""),
        Case("ELF symbol table: one entry past it", {"m.elf": elf(100, symtab_past=24)}, lift("{m_elf}"), 1,
             past % "elf"),
        Case("section headers: end at the file's end", {"m.elf": elf(1)}, check("{m_elf}"), 0, ""),
        Case("section headers: one byte past it", {"m.elf": elf(1, sh_past=1)}, lift("{m_elf}"), 1, past % "elf"),
        Case("program headers: end at the file's end", {"m.elf": elf(1, ph_past=0)}, check("{m_elf}"), 0, ""),
        Case("program headers: one byte past it", {"m.elf": elf(1, ph_past=1)}, lift("{m_elf}"), 1,
             past % "elf"),
        Case("segment copies: 64 headers of one 16 MiB segment",
             {"m.elf": elf(1, loads=64, phentsize=0, load_size=16 * MiB)}, check("{m_elf}"), 0, ""),
        Case("segment copies: 65 of them", {"m.elf": elf(1, loads=65, phentsize=0, load_size=16 * MiB)},
             lift("{m_elf}"), 1, "error: {m_elf}: the segments copy more than the 1024 MiB limit from the file\n"),
        Case("RELA table: ends at the image's end", {"m.nso": rela_module(100)}, check("{m_nso}"), 0, ""),
        Case("RELA table: one entry past it", {"m.nso": rela_module(101)}, lift("{m_nso}"), 1, past % "nso"),
        Case("RELR relocations: one per word of the image", {"m.nso": relr_module(TEXT_SIZE // 8 // 64)},
             check("{m_nso}"), 0, ""),
        Case("RELR relocations: one more", {"m.nso": relr_module(TEXT_SIZE // 8 // 64, 1)}, lift("{m_nso}"), 1,
             "error: {m_nso}: the RELR table relocates more words than the image holds\n"),
        Case("LZ4 segment: 1,005 bytes to %d" % lz4_output(1000),
             {"m.nso": nso(module_text(), stored=lz4, size=lz4_output(1000), flags=1)}, check("{m_nso}"), 0, ""),
        Case("LZ4 segment: 1,005 bytes declared as 255 x 1,006",
             {"m.nso": nso(module_text(), stored=lz4, size=255 * 1006, flags=1)}, lift("{m_nso}"), 1,
             "error: {m_nso}: NSO: a segment decompressed to the wrong size\n"),
        Case("IPS run: ends at the segment's end", dict(module, **{IPS_NAME: ips([(0x101, 0xffff, 0)])}),
             check("{m_nso}", "--patch", "{%s}" % IPS_KEY), 0, ""),
        Case("IPS run: one byte past it", dict(module, **{IPS_NAME: ips([(0x102, 0xffff, 0)])}),
             lift("{m_nso}", "--patch", "{%s}" % IPS_KEY), 1, outside(IPS_KEY, 0x102, 0xffff)),
        Case("IPS writes: %d runs of 65,535 bytes, within the budget" % RUNS_IN_BUDGET,
             dict(module, **{IPS_NAME: rle_flood(RUNS_IN_BUDGET)}),
             check("{m_nso}", "--patch", "{%s}" % IPS_KEY), 0, ""),
        Case("IPS writes: %d runs" % (RUNS_IN_BUDGET + 1), dict(module, **{IPS_NAME: rle_flood(RUNS_IN_BUDGET + 1)}),
             check("{m_nso}", "--patch", "{%s}" % IPS_KEY), 1, writes_refused(IPS_KEY)),
        Case("IPS writes: %d of one byte, within the budget" % ONE_BYTE_WRITES_IN_BUDGET,
             dict(module, **{IPS_NAME: one_byte_writes(ONE_BYTE_WRITES_IN_BUDGET)}),
             check("{m_nso}", "--mod", "{%s}" % IPS_KEY), 0, ""),
        Case("IPS writes: %d of one byte" % (ONE_BYTE_WRITES_IN_BUDGET + 1),
             dict(module, **{IPS_NAME: one_byte_writes(ONE_BYTE_WRITES_IN_BUDGET + 1)}),
             check("{m_nso}", "--mod", "{%s}" % IPS_KEY), 1, writes_refused(IPS_KEY)),
        Case(".pchtxt writes: %d of one byte, within the budget" % ONE_BYTE_WRITES_IN_BUDGET,
             dict(module, **{"p.pchtxt": pchtxt_one_byte_writes(ONE_BYTE_WRITES_IN_BUDGET)}),
             check("{m_nso}", "--patch", "{p_pchtxt}"), 0, ""),
        Case(".pchtxt writes: %d of one byte" % (ONE_BYTE_WRITES_IN_BUDGET + 1),
             dict(module, **{"p.pchtxt": pchtxt_one_byte_writes(ONE_BYTE_WRITES_IN_BUDGET + 1)}),
             check("{m_nso}", "--patch", "{p_pchtxt}"), 1, writes_refused("p_pchtxt")),
        Case("IPS record: ends at the segment's end", dict(module, **{IPS_NAME: ips([(0x100 + TEXT_SIZE - 8,
                                                                                       bytes(8))])}),
             check("{m_nso}", "--patch", "{%s}" % IPS_KEY), 0, ""),
        Case("IPS record: one byte past it", dict(module, **{IPS_NAME: ips([(0x100 + TEXT_SIZE - 7, bytes(8))])}),
             lift("{m_nso}", "--patch", "{%s}" % IPS_KEY), 1, outside(IPS_KEY, 0x100 + TEXT_SIZE - 7, 8)),
        Case("module file: 2048 MiB", {"m.nso": (module["m.nso"], 2048 * MiB)}, check("{m_nso}"), 0, "",
             heavy=True),
        Case("module file: 2048 MiB and 1 byte", {"m.nso": (module["m.nso"], 2048 * MiB + 1)}, lift("{m_nso}"), 1,
             too_large("m_nso", 2048)),
        Case("patch file: 1024 MiB", dict(module, **{"p.pchtxt": (PCHTXT_HEAD, 1024 * MiB)}),
             check("{m_nso}", "--patch", "{p_pchtxt}"), 0, "", heavy=True),
        Case("patch file: 1024 MiB and 1 byte", dict(module, **{"p.pchtxt": (PCHTXT_HEAD, 1024 * MiB + 1)}),
             lift("{m_nso}", "--patch", "{p_pchtxt}"), 1, too_large("p_pchtxt", 1024)),
    ]


def run(kestrune, args, env=None):
    """Runs the lifter: (exit code, stderr, peak resident MiB, seconds). The
    peak is measured by /usr/bin/time, whose own small process starts the
    lifter: a child forked from this script would start its count at this
    script's size."""
    with tempfile.NamedTemporaryFile("r") as peak_file:
        start = time.monotonic()
        child = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file.name, kestrune] + args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        seconds = time.monotonic() - start
        peak = int(peak_file.read().split()[-1]) / 1024
    code = child.returncode
    return code, child.stderr.decode(errors="replace"), peak, seconds


def table(kestrune, heavy):
    print("| Case | Exit | Message | Peak | Time |")
    print("|---|---|---|---|---|")
    for case in cases():
        if case.heavy and not heavy:
            continue
        with tempfile.TemporaryDirectory() as folder:
            args, _ = case.make(folder)
            code, err, peak, seconds = run(kestrune, args)
        message = err.strip().replace(folder + "/", "").replace("|", "\\|") or "(none)"
        print(f"| {case.name} | {code} | {message} | {peak:.0f} MiB | {seconds:.2f} s |", flush=True)


def seeds(target):
    """Small forms of the cases, at most 128 KiB each, by file name."""
    if target == "fuzz_loader":
        return {
            "hash_count_lies.nso": lying_hash_module(0xffffffff),
            "hash_names_add_up.nso": lying_hash_module(1000),
            "one_name_for_all.elf": elf(2000, name_length=40_000),
            "headers_repeat_one_table.elf": elf(2000, shentsize=0, shnum=65535),
            "headers_repeat_one_segment.elf": elf(1, loads=65535, phentsize=0, load_size=0x4000),
            "relr_repeats.nso": relr_module(TEXT_SIZE // 8 // 64, 1),
            "rela_past_end.nso": rela_module(101),
            "lz4_too_short.nso": nso(module_text(), stored=lz4_long_match(1000), size=255 * 1006, flags=1),
        }
    return {
        "runs_flood.ips": rle_flood(8000),
        "runs_flood_past.ips": rle_flood(8000, 0x102),
        "run_to_segment_end.ips": ips([(0x101, 0xffff, 0)]),
        "ips32.ips": b"IPS32" + bytes(4) + b"\0\0\xff\xff\x01" + b"EEOF",
        "strings.pchtxt": PCHTXT_HEAD + b"@enabled\n" + b"100 \"%s\"\n" % (b"x" * 60000),
    }


def write_seeds(target, folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds(target).items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2], sys.argv[3])
    else:
        table(sys.argv[1], "--all" in sys.argv[2:])

"""Writes Unreal containers for the extraction tests: IoStore tables of
contents (versions 2 and 3) with their payload files, pak containers of
version 11, and the shader blobs inside them. Oodle blocks come from the
test encoder (`oodle-encode`, path in OODLE_ENCODE); LZ4 frames from
Debian's python3-lz4 (run with /usr/bin/python3)."""
import hashlib
import os
import random
import struct
import subprocess
import tempfile

import lz4.block

TOC_MAGIC = b"-==--==--==--==-"
PAK_MAGIC = 0x5A6F12E1
CONTROL_MAGIC = 0x98761234
CODECS = ("kraken", "mermaid", "leviathan", "lzna", "bitknit")
ASM_HEADERS = (b"!!NVvp5.0", b"!!NVfp5.0", b"!!NVgp5.0", b"!!NVcp5.0", b"!!NVtcp5.0", b"!!NVtep5.0")


# ---- Shader blobs and their frames ----

def make_stage(rng, code_size=None, kind=0x100):
    """The (code, control) sections of one stage: code starts with its tag."""
    code_size = code_size or rng.randrange(64, 600, 4)
    code = struct.pack("<I", 0x12345678) + bytes(rng.randrange(4) * 17 for _ in range(code_size - 4))
    control = bytearray(2048)
    struct.pack_into("<III", control, 0, CONTROL_MAGIC, rng.randrange(1 << 32), rng.randrange(1 << 32))
    struct.pack_into("<II", control, 12, 0x120, 0xB)
    struct.pack_into("<II", control, 1796, code_size, kind)
    control[100:140] = bytes(rng.randrange(256) for _ in range(40))
    return code, bytes(control)


def make_blob(code, control, asm=b"!!NVfp5.0\nMOV R0, R1;\nEND\n", pad=b""):
    """A blob: "LSLGS", a header, the code, padding, the control section and
    the assembly text with its zero byte."""
    text = asm + b"\0" if asm else b""
    return b"LSLGS" + bytes(11) + code + pad + control + text


def stage_files(code, control, asm):
    """The stage's name and its three files as the extraction writes them."""
    name = hashlib.sha1(code + control).hexdigest()[:16]
    return name, {".code": code, ".ctrl": control, ".asm": asm}


def stored_frame(blob, tail=7):
    return struct.pack("<i", len(blob)) + blob + struct.pack("<i", len(blob)) + bytes([tail])


def lz4_frame(blob, tail=3):
    packed = lz4.block.compress(blob, store_size=False)
    assert len(packed) < len(blob) < 64 * len(packed)
    return struct.pack("<i", len(packed)) + packed + struct.pack("<i", len(blob)) + bytes([tail])


def filler(rng, size):
    return rng.randbytes(size).replace(b"LSLGS", b"LSLGX")


# ---- Oodle streams ----

def oodle(data, codec, seed=1):
    """An Oodle stream of data: "stored" and "fill" are written here, the
    five codecs by the test encoder."""
    if codec == "stored":
        out = b""
        for at in range(0, len(data), 0x40000):
            out += bytes([0xCC, 6]) + data[at:at + 0x40000]
        return out
    if codec == "fill":
        assert len(data) <= 0x40000 and len(set(data)) == 1
        return bytes([0x8C, 6, 0x07, 0xFF, 0xFF, data[0]])
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "in"), os.path.join(folder, "out")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run([os.environ["OODLE_ENCODE"], codec, source, target, str(seed)], check=True)
        with open(target, "rb") as f:
            return f.read()


# ---- IoStore ----

class Block:
    def __init__(self, method, codec=None):
        self.method = method  # 0 raw, else 1-based method index
        self.codec = codec    # for Oodle blocks: a name of oodle()


def write_iostore(stem, stream, chunks, block_size=0x10000, version=3, blocks=None, methods=("Oodle",),
                  extra_words=2, hashes=None, flags=0, seed=1):
    """Writes stem.utoc and stem.ucas. stream: the uncompressed bytes;
    chunks: (offset, length) per entry, in table order; blocks: a Block per
    compression block (default: cycling through raw and every codec)."""
    count = (len(stream) + block_size - 1) // block_size
    if blocks is None:
        kinds = [Block(0)] + [Block(1, c) for c in ("stored",) + CODECS]
        blocks = [kinds[i % len(kinds)] for i in range(count)]
    ucas = bytearray(filler(random.Random(seed), 16))
    records = b""
    for i in range(count):
        data = stream[i * block_size:(i + 1) * block_size]
        b = blocks[i]
        if b.method == 0:
            stored = data
        elif b.codec == "fill" and len(set(data)) != 1:
            stored = oodle(data, "kraken", seed + i)
        else:
            stored = oodle(data, b.codec or "kraken", seed + i)
        records += (struct.pack("<Q", len(ucas))[:5] + struct.pack("<I", len(stored))[:3] +
                    struct.pack("<I", len(data))[:3] + bytes([b.method]))
        ucas += stored
    entries = len(chunks)
    header = bytearray(144)
    header[0:16] = TOC_MAGIC
    header[16] = version
    struct.pack_into("<IIIIIII", header, 20, 144, entries, count, 12, len(methods), 32, block_size)
    header[80] = flags
    struct.pack_into("<I", header, 84, extra_words)
    words = extra_words if version == 3 else 0
    toc = bytes(header) + bytes(12 * entries)
    toc += b"".join(struct.pack(">Q", o)[3:] + struct.pack(">Q", n)[3:] for o, n in chunks)
    toc += bytes(4 * words) + records
    toc += b"".join(m.encode().ljust(32, b"\0")[:32] for m in methods)
    toc += bytes(40)  # the directory index and the like: not read
    for i, (o, n) in enumerate(chunks):
        digest = hashes[i] if hashes else hashlib.sha1(stream[o:o + n]).digest()
        toc += digest + bytes(13)
    with open(stem + ".utoc", "wb") as f:
        f.write(toc)
    with open(stem + ".ucas", "wb") as f:
        f.write(ucas)


def write_fill_container(stem, chunks, block_count, block_size, ucas_size=None, version=3):
    """A container bomb: every one of block_count blocks is the same 6-byte
    Oodle fill stream (block_size zeros), chunks (offset, length) read them;
    the payload file is padded (sparse) to ucas_size. Returns the table's size."""
    fill = oodle(bytes(1), "fill")
    ucas = filler(random.Random(1), 16) + fill
    record = struct.pack("<Q", 16)[:5] + struct.pack("<I", len(fill))[:3] + struct.pack("<I", block_size)[:3] + b"\1"
    header = bytearray(144)
    header[0:16] = TOC_MAGIC
    header[16] = version
    struct.pack_into("<IIIIIII", header, 20, 144, len(chunks), block_count, 12, 1, 32, block_size)
    toc = bytes(header) + bytes(12 * len(chunks))
    toc += b"".join(struct.pack(">Q", o)[3:] + struct.pack(">Q", n)[3:] for o, n in chunks)
    toc += record * block_count + b"Oodle".ljust(32, b"\0")
    toc += bytes(33 * len(chunks))
    with open(stem + ".utoc", "wb") as f:
        f.write(toc)
    with open(stem + ".ucas", "wb") as f:
        f.write(ucas)
        if ucas_size is not None:
            f.truncate(ucas_size)
    return len(toc)


# ---- Pak ----

def pak_string(text, wide=False):
    if wide:
        return struct.pack("<i", -(len(text) + 1)) + (text + "\0").encode("utf-16-le")
    return struct.pack("<i", len(text) + 1) + text.encode() + b"\0"


def write_pak(path, files, prefix="../../../", methods=("Oodle",), first_index=0, block_code=32, seed=1,
              footer_version=11, pad=0):
    """Writes a version 11 pak. files: (directory, name, data, method,
    codec) with method 0 raw or a 1-based index of methods; pad bytes of
    filler more in front."""
    body = bytearray(filler(random.Random(seed), 32 + pad))
    encoded = b""
    directories = {}
    block_size = 0 if block_code == 0x3F else block_code * 2048
    for directory, name, data, method, codec in files:
        offset = len(body)
        flags = block_code | (1 << 31) | (1 << 30)
        if method == 0:
            body += bytes(53) + data
            entry_fields = b""
            flags |= 1 << 6
        else:
            size = 0x10000 if block_code == 0x3F else block_size
            pieces = [oodle(data[at:at + size], codec, seed + at) for at in range(0, len(data), size)]
            flags |= (len(pieces) << 6) | (method << 23) | (1 << 29)
            body += bytes(57 + 16 * len(pieces)) + b"".join(pieces)
            entry_fields = struct.pack("<I", sum(map(len, pieces)))
            if len(pieces) > 1:
                entry_fields += b"".join(struct.pack("<I", len(p)) for p in pieces)
        explicit = struct.pack("<I", 0x10000) if block_code == 0x3F else b""
        directories.setdefault(directory, []).append((name, len(encoded)))
        encoded += struct.pack("<I", flags) + explicit + struct.pack("<II", offset, len(data)) + entry_fields
    fdi = struct.pack("<i", len(directories))
    for directory, entries in directories.items():
        fdi += pak_string(directory) + struct.pack("<i", len(entries))
        for name, at in entries:
            fdi += pak_string(name, wide=name.endswith(".bin")) + struct.pack("<i", at)
    fdi_offset = len(body)
    body += fdi
    index = pak_string(prefix) + struct.pack("<IQ", 1, 0) + struct.pack("<I", first_index)
    if first_index:
        index += bytes(36)
    index += struct.pack("<IQQ", 1, fdi_offset, len(fdi)) + bytes(20) + struct.pack("<i", len(encoded)) + encoded
    index_offset = len(body)
    body += index
    footer = bytearray(221)
    struct.pack_into("<IIQQ", footer, 17, PAK_MAGIC, footer_version, index_offset, len(index))
    for i, m in enumerate(methods):
        footer[61 + 32 * i:61 + 32 * i + len(m)] = m.encode()
    with open(path, "wb") as f:
        f.write(bytes(body) + bytes(footer))
    return {"index": index_offset, "encoded": index_offset + len(index) - len(encoded), "fdi": fdi_offset,
            "footer": len(body)}


# ---- A game folder ----

def container_stream(rng, pieces, block_size):
    """Lays pieces out as chunks, each starting at a random offset, with an
    all-zero block for a fill quantum; (stream, chunks)."""
    stream, chunks = bytearray(), []
    for piece in pieces:
        stream += filler(rng, rng.randrange(0, 3000))
        chunks.append((len(stream), len(piece)))
        stream += piece
    stream += bytes(-len(stream) % block_size) + bytes(block_size)
    chunks.append((len(stream) - block_size, block_size))
    return bytes(stream), chunks


def block_plan(stream, block_size, codecs):
    kinds = [Block(0), Block(1, "stored")] + [Block(1, c) for c in codecs]
    plan = []
    for i in range(0, len(stream), block_size):
        data = stream[i:i + block_size]
        plan.append(Block(1, "fill") if len(set(data)) == 1 else kinds[len(plan) % len(kinds)])
    return plan


def write_game(folder, codecs=CODECS, seed=7):
    """A game folder: two IoStore containers at two depths (versions 3 and
    2) and one pak with the global shader cache. Returns the counts and the
    stage files the extraction must write."""
    rng = random.Random(seed)
    stages = [make_stage(rng) for _ in range(6)]
    asm = [b"!!NVfp5.0\nMOV R0, R1;\nEND\n", b"!!NVvp5.0\nEND\n", b"", b"!!NVcp5.0\nRET;\n",
           b"!!NVgp5.0\nEMIT;\n", b"!!NVtep5.0\nEND\n"]
    blobs = [make_blob(*stages[i], asm[i]) for i in range(6)]
    other_asm = make_blob(*stages[1], b"!!NVtcp5.0\nother\n")  # same stage as blob 1
    expected = {}
    for i in range(6):
        if i != 4:
            name, files = stage_files(*stages[i], asm[i])
            expected[name] = files
    block_size = 0x4000
    chunk_a = [filler(rng, 500) + stored_frame(blobs[0]) + filler(rng, 300) + lz4_frame(blobs[1]),
               filler(rng, 40000), filler(rng, 100) + stored_frame(blobs[2])]
    chunk_b = [lz4_frame(blobs[3]) + filler(rng, 20) + stored_frame(blobs[0]),
               stored_frame(other_asm) + filler(rng, 17000)]
    paks = os.path.join(folder, "Content", "Paks")
    os.makedirs(os.path.join(paks, "sub", "deeper"), exist_ok=True)
    chunk_count = 0
    for stem, pieces, version in ((os.path.join(paks, "pakchunk0-Switch"), chunk_a, 3),
                                  (os.path.join(paks, "sub", "deeper", "pakchunk1-Switch"), chunk_b, 2)):
        stream, chunks = container_stream(rng, pieces, block_size)
        chunks.insert(1, (0, 0))  # an entry without data
        write_iostore(stem, stream, chunks, block_size, version, block_plan(stream, block_size, codecs), seed=seed)
        chunk_count += len(chunks) - 1
    cache = filler(rng, 70000) + lz4_frame(blobs[5]) + filler(rng, 30000)
    write_pak(os.path.join(paks, "pakchunk0-Switch.pak"),
              [("Engine/", "GlobalShaderCache-SF_GLSL_SWITCH.bin", cache, 1, codecs[0]),
               ("Engine/Config/", "Base.ini", b"[Core]\n", 0, None)], first_index=1)
    # blob 0 twice (one payload); blob 1 and other_asm one stage.
    return {"chunks": chunk_count, "entries": 6, "stages": 5, "files": expected}


if __name__ == "__main__":
    import json
    import sys
    result = write_game(sys.argv[1], tuple(sys.argv[2].split(",")) if len(sys.argv) > 2 else CODECS)
    print(json.dumps({k: v for k, v in result.items() if k != "files"}))

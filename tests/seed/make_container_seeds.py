#!/usr/bin/env python3
"""Writes the seeds of the container readers' fuzz targets from the tests'
container writer: IoStore tables with their payloads for fuzz_iostore (a
u32 LE table length, the table, the payload) and pak containers for
fuzz_pak. Run with /usr/bin/python3 (python3-lz4), OODLE_ENCODE set.

    make_container_seeds.py <seeds folder: holds fuzz_iostore and fuzz_pak>
"""
import os
import random
import struct
import sys
import tempfile

import container_writer as cw

LIMIT = 65536  # the fuzzer's input limit


def iostore_seeds(rng, folder):
    seeds = []
    stream = cw.filler(rng, 9000)
    plans = [
        ("raw_v3", dict(block_size=0x1000, blocks=[cw.Block(0)] * 3)),
        ("raw_v2", dict(block_size=0x1000, version=2, blocks=[cw.Block(0)] * 3)),
        ("codecs", dict(block_size=0x800)),  # raw, stored and every codec in turn
        ("methods", dict(block_size=0x1000, methods=("Zlib", "Oodle"), blocks=[cw.Block(2, "kraken")] * 3)),
    ]
    for name, options in plans:
        stem = os.path.join(folder, name)
        cw.write_iostore(stem, stream, [(0, 3000), (0, 0), (2500, 6000), (8000, 1000)], **options)
        with open(stem + ".utoc", "rb") as f:
            toc = f.read()
        with open(stem + ".ucas", "rb") as f:
            ucas = f.read()
        seeds.append((name, struct.pack("<I", len(toc)) + toc + ucas))
    # A chunk holding a shader blob, as the extraction finds them.
    code, control = cw.make_stage(rng, 64)
    blob = cw.stored_frame(cw.make_blob(code, control))
    stem = os.path.join(folder, "blob")
    cw.write_iostore(stem, blob, [(0, len(blob))], block_size=0x1000, blocks=[cw.Block(1, "kraken")] * 2)
    with open(stem + ".utoc", "rb") as f:
        toc = f.read()
    with open(stem + ".ucas", "rb") as f:
        seeds.append(("blob", struct.pack("<I", len(toc)) + toc + f.read()))
    return seeds


def pak_seeds(rng, folder):
    seeds = []
    cache = cw.filler(rng, 5000)
    plans = [
        ("oodle", dict(files=[("Engine/", "GlobalShaderCache-SF_GLSL_SWITCH.bin", cache, 1, "kraken"),
                              ("Engine/Config/", "Base.ini", b"[Core]\n", 0, None)], block_code=1)),
        ("first_index", dict(files=[("Engine/", "GlobalShaderCache-SF_GLSL_SWITCH.bin", cache, 1, "mermaid")],
                             first_index=1, block_code=1)),
        ("explicit_block", dict(files=[("Engine/", "GlobalShaderCache-SF_GLSL_SWITCH.bin", cache, 1, "leviathan")],
                                block_code=0x3F)),
        ("raw", dict(files=[("Engine/", "GlobalShaderCache-SF_GLSL_SWITCH.bin", cache, 0, None)])),
        ("zlib", dict(files=[("Engine/", "GlobalShaderCache-SF_GLSL_SWITCH.bin", cache, 2, "kraken")],
                      methods=("Oodle", "Zlib"), block_code=1)),
    ]
    for name, options in plans:
        path = os.path.join(folder, name + ".pak")
        cw.write_pak(path, options.pop("files"), **options)
        with open(path, "rb") as f:
            seeds.append((name, f.read()))
    return seeds


def main():
    out = sys.argv[1]
    rng = random.Random(31)
    with tempfile.TemporaryDirectory() as folder:
        for target, seeds in (("fuzz_iostore", iostore_seeds(rng, folder)), ("fuzz_pak", pak_seeds(rng, folder))):
            target_folder = os.path.join(out, target)
            os.makedirs(target_folder, exist_ok=True)
            for old in os.listdir(target_folder):
                os.remove(os.path.join(target_folder, old))
            for name, data in seeds:
                assert len(data) <= LIMIT, (target, name, len(data))
                with open(os.path.join(target_folder, name), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()

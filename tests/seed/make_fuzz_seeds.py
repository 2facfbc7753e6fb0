#!/usr/bin/env python3
"""Writes the fuzz target's seeds: small inputs of each codec encoded with
the tests' own encoder, each prefixed by its decoded size (u32 LE).

    make_fuzz_seeds.py <oodle-encode> <out folder>
"""
import os
import random
import struct
import subprocess
import sys
import tempfile


def sample(rng, size):
    out = bytearray()
    while len(out) < size:
        pick = rng.randrange(10)
        if len(out) > 8 and pick < 6:
            dist = rng.randrange(1, len(out) + 1)
            for _ in range(min(size - len(out), rng.randrange(2, 60))):
                out.append(out[-dist])
        elif pick < 7:
            out += bytes([rng.randrange(256)]) * min(size - len(out), rng.randrange(40))
        else:
            out += bytes(rng.randrange(97, 105) for _ in range(min(size - len(out), rng.randrange(1, 20))))
    return bytes(out)


def main():
    encoder, folder = sys.argv[1], sys.argv[2]
    for old in os.listdir(folder) if os.path.isdir(folder) else []:
        os.remove(os.path.join(folder, old))
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(82)
    with tempfile.TemporaryDirectory() as tmp:
        for codec in ("kraken", "mermaid", "leviathan", "lzna", "bitknit"):
            for i, size in enumerate((40, 300, 3000, 20000, 70000, 140000)):
                data = sample(rng, size)
                src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
                with open(src, "wb") as f:
                    f.write(data)
                subprocess.run([encoder, codec, src, dst, str(i + 1)], check=True)
                with open(dst, "rb") as f:
                    stream = f.read()
                if len(stream) + 4 > 65536:
                    continue  # past the fuzzer's input limit
                with open(os.path.join(folder, f"{codec}_{i}"), "wb") as f:
                    f.write(struct.pack("<I", size) + stream)


if __name__ == "__main__":
    main()

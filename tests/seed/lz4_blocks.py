"""Writes 1,000 LZ4 blocks of Debian's python3-lz4 (run with /usr/bin/python3)
to the file named by argv[1]: per block, the sizes of the data and of the
block (u32 each), then the data and the block."""
import random
import struct
import sys

import lz4.block

rng = random.Random(11)
with open(sys.argv[1], "wb") as out:
    for i in range(1000):
        size = rng.choice((1, 5, 13, 64, 300, 4096, 70000)) + rng.randrange(200)
        alphabet = rng.randrange(1, 256)
        data = bytes(rng.randrange(alphabet) for _ in range(size))
        if i % 3 == 0:  # long runs and repeats: overlapping matches, long lengths
            data = (data[:rng.randrange(1, 9)] * size)[:size] + data
        block = lz4.block.compress(data, store_size=False, mode="high_compression" if i % 2 else "default")
        out.write(struct.pack("<II", len(data), len(block)) + data + block)

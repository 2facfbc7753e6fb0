"""Writes the fixture image: 0x3000 bytes, a name in front, then a counting
pattern, so a byte's value tells its offset."""
import sys

SIZE = 0x3000
data = bytearray(i & 0xFF for i in range(SIZE))
data[0:16] = b"FIXTURE-IMAGE-1\0"
with open(sys.argv[1], "wb") as f:
    f.write(data)

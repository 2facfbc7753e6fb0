"""astc_images.py OUT_DIR: the textures of gpu_present_texture, made at
build time. Two generated 640 x 720 RGBA images ("first", "second") are
written as PNG files, compressed by `astcenc -cl` into ASTC 8x8 blocks
(OUT_DIR/<name>.astc, the file the test decodes with `astcenc -dl` as its
reference) and written as the header OUT_DIR/astc_images.h: the blocks of
each image in raster order, 16 bytes a block, without the file's 16-byte
header."""
import os
import struct
import subprocess
import sys
import zlib

WIDTH, HEIGHT = 640, 720
BLOCK = 8
ASTC_MAGIC = 0x5CA1AB13


def first(x, y):
    """Gradients with a diagonal band: every block holds several colours."""
    band = 255 if (x + y) // 24 % 2 else 0
    return (x * 255 // (WIDTH - 1), y * 255 // (HEIGHT - 1), band, 255)


def second(x, y):
    """Squares of 40 pixels in four colours, opaque as the frame is shown."""
    colours = ((220, 40, 40), (40, 200, 60), (30, 60, 230), (240, 230, 30))
    return (*colours[(x // 40 + 2 * (y // 40)) % 4], 255)


def png(path, pixel):
    rows = b"".join(b"\0" + bytes(c for x in range(WIDTH) for c in pixel(x, y)) for y in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                   chunk(b"IEND", b""))


def blocks(path):
    """The blocks of an .astc file after its header checked."""
    with open(path, "rb") as file:
        data = file.read()
    magic, = struct.unpack_from("<I", data)
    width = int.from_bytes(data[7:10], "little")
    height = int.from_bytes(data[10:13], "little")
    if magic != ASTC_MAGIC or data[4:6] != bytes((BLOCK, BLOCK)) or (width, height) != (WIDTH, HEIGHT):
        sys.exit("%s: not an 8x8 ASTC image of %dx%d" % (path, WIDTH, HEIGHT))
    body = data[16:]
    if len(body) != WIDTH // BLOCK * HEIGHT // BLOCK * 16:
        sys.exit("%s: %d bytes of blocks" % (path, len(body)))
    return body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["/* Written by astc_images.py: ASTC 8x8 blocks of two 640 x 720 images. */", "#pragma once",
             "#include <stdint.h>", "#define ASTC_IMAGE_WIDTH %d" % WIDTH, "#define ASTC_IMAGE_HEIGHT %d" % HEIGHT]
    for name, pixel in (("first", first), ("second", second)):
        image, compressed = os.path.join(out, name + ".png"), os.path.join(out, name + ".astc")
        png(image, pixel)
        subprocess.run(["astcenc", "-cl", image, compressed, "8x8", "-fast", "-silent"], check=True)
        body = blocks(compressed)
        lines.append("static const uint8_t kAstc_%s[%d] __attribute__((aligned(16))) = {" % (name, len(body)))
        lines += [",".join(str(b) for b in body[at:at + 32]) + "," for at in range(0, len(body), 32)]
        lines.append("};")
    with open(os.path.join(out, "astc_images.h"), "w") as file:
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

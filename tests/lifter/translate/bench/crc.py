"""CRC32X and CRC32CX over 1 KiB: qemu, the translated text and a reference.

The instructions compute the bit-reflected CRC-32 (IEEE) and CRC-32C
(Castagnoli) with no inversion before or after, eight bytes at a time, least
significant byte first.
"""
import os
import zlib

import tools

DATA_BYTES = 1024
CRC32X_W0_W0_X2 = 0x9AC24C00   # crc32x w0, w0, x2
CRC32CX_W4_W4_X2 = 0x9AC25C84  # crc32cx w4, w4, x2

GUEST = """
    .text
    .globl _start
_start:
    adrp x1, data
    add x1, x1, :lo12:data
    adrp x5, seeds
    add x5, x5, :lo12:seeds
    ldr w0, [x5]
    ldr w4, [x5, #4]
    mov x3, #{words}
1:  ldr x2, [x1], #8
    .inst 0x{crc32:08x}
    .inst 0x{crc32c:08x}
    subs x3, x3, #1
    b.ne 1b
    str w0, [x5]
    str w4, [x5, #4]
    mov x0, #1
    mov x1, x5
    mov x2, #8
    mov x8, #64
    svc #0
    mov x0, #0
    mov x8, #93
    svc #0
    .data
    .balign 8
seeds: .word 0x{seed32:08x}, 0x{seed32c:08x}
data:  .incbin "{data_path}"
"""

HOST = r"""#include "dudori_runtime.h"
#include <stdio.h>

uint64_t g_module_base = 0;
void dudori_unhandled(GuestContext* c, uint32_t word, uint64_t address) {
  (void)word;
  (void)address;
  c->halted = 1;
}

static void crc32x(GuestContext* c) {
%s}

static void crc32cx(GuestContext* c) {
%s}

int main(int argc, char** argv) {
  static unsigned char data[%d];
  FILE* f = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (!f || fread(data, 1, sizeof data, f) != sizeof data) return 2;
  static GuestContext ctx;
  ctx.x[0] = 0x%xULL;
  ctx.x[4] = 0x%xULL;
  for (size_t i = 0; i < sizeof data; i += 8) {
    uint64_t v = 0;
    for (int b = 7; b >= 0; b--) v = (v << 8) | data[i + b];
    ctx.x[2] = v;
    crc32x(&ctx);
    crc32cx(&ctx);
  }
  if (ctx.halted) return 3;
  printf("%%08llx %%08llx\n", (unsigned long long)ctx.x[0], (unsigned long long)ctx.x[4]);
  return 0;
}
"""


def reference_crc32(seed, data):
    """Reflected CRC-32 without inversion, from zlib's inverted one."""
    return ~zlib.crc32(data, ~seed & 0xFFFFFFFF) & 0xFFFFFFFF


def reference_crc32c(seed, data):
    """Reflected CRC-32C without inversion, bit by bit."""
    crc = seed
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc


def self_test():
    # The standard check values (initial and final inversion) of "123456789".
    check = b"123456789"
    assert reference_crc32(0xFFFFFFFF, check) ^ 0xFFFFFFFF == 0xCBF43926
    assert reference_crc32c(0xFFFFFFFF, check) ^ 0xFFFFFFFF == 0xE3069283


def check(rng, work, header_dir):
    """Runs the three and prints them; returns the number of mismatches."""
    self_test()
    data = bytes(rng.getrandbits(8) for _ in range(DATA_BYTES))
    seed32, seed32c = rng.getrandbits(32), rng.getrandbits(32)
    data_path = os.path.join(work, "crc-data.bin")
    with open(data_path, "wb") as f:
        f.write(data)

    elf = tools.build_guest(GUEST.format(words=DATA_BYTES // 8, crc32=CRC32X_W0_W0_X2,
                                         crc32c=CRC32CX_W4_W4_X2, seed32=seed32, seed32c=seed32c,
                                         data_path=data_path), work, "crc-guest")
    out = os.path.join(work, "crc-guest.out")
    tools.run_guest(elf, out)
    with open(out, "rb") as f:
        raw = f.read()
    qemu = (int.from_bytes(raw[0:4], "little"), int.from_bytes(raw[4:8], "little"))

    (text32, _), (text32c, _) = tools.translate([(CRC32X_W0_W0_X2, 0), (CRC32CX_W4_W4_X2, 0)])
    include = tools.runtime_header(work, header_dir)
    exe = tools.build_host(HOST % (text32, text32c, DATA_BYTES, seed32, seed32c), work, "crc-lifted",
                           include)
    lifted = tuple(int(v, 16) for v in tools.run([exe, data_path], "running the lifted CRC loop").split())

    reference = (reference_crc32(seed32, data), reference_crc32c(seed32c, data))
    mismatches = 0
    for i, name in enumerate(("CRC32X", "CRC32CX")):
        same = qemu[i] == lifted[i] == reference[i]
        mismatches += not same
        print("%s over %d bytes: reference %08x, qemu %08x, lifted %08x%s" % (
            name, DATA_BYTES, reference[i], qemu[i], lifted[i], "" if same else "  DIFFERENT"))
    return mismatches

"""Behaviour of translated texts compiled with the generated runtime header.

With the native floating-point path on, bit 32 of fpcr is the host's inhibit
bit: MSR FPCR replaces only the guest's 32 bits and MRS FPCR never shows it.
"""
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSLATE_WORDS = os.environ["TRANSLATE_WORDS"]
KESTRUNE = os.environ["KESTRUNE"]
HOST_CC = os.environ.get("HOST_CC", "cc")

MSR_FPCR_X1 = 0xd51b4401
MRS_X2_FPCR = 0xd53b4402

PROGRAM = r"""#include "dudori_runtime.h"
#include <stdio.h>
uint64_t g_module_base;
void dudori_unhandled(GuestContext* c, uint32_t w, uint64_t a) { (void)w; (void)a; c->halted = 1; }
static void body(GuestContext* c) {
%s}
int main(void) {
  static GuestContext ctx;
  ctx.fpcr = DUDORI_FPX_INHIBIT | 0x03000000u;
  ctx.x[1] = 0xabcdef0100c00000ULL;
  body(&ctx);
  printf("%%llx %%llx %%d\n", (unsigned long long)ctx.fpcr, (unsigned long long)ctx.x[2], ctx.halted);
  return 0;
}
"""


def translate(words):
    request = "".join("%08x 0\n" % w for w in words)
    out = subprocess.run([TRANSLATE_WORDS], input=request, capture_output=True, text=True,
                         check=True).stdout
    return "".join(l + "\n" for l in out.split("\n") if l and not l.startswith("@@ "))


class FpcrInhibitBit(unittest.TestCase):
    def test_msr_then_mrs_keeps_the_host_bit(self):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([KESTRUNE, "--headers-only", "-o", work], check=True, capture_output=True)
            source = os.path.join(work, "fpcr.c")
            with open(source, "w") as f:
                f.write(PROGRAM % translate([MSR_FPCR_X1, MRS_X2_FPCR]))
            exe = os.path.join(work, "fpcr")
            subprocess.run([HOST_CC, "-std=c11", "-Wall", "-Werror", "-I", work, source, "-o", exe],
                           check=True)
            result = subprocess.run([exe], capture_output=True, text=True, check=True).stdout.split()
        # The inhibit bit survives, the guest's bits are replaced by the low
        # 32 bits of X1, and X2 reads them back without the host bit.
        self.assertEqual(result, ["1%08x" % 0x00c00000, "c00000", "0"])


if __name__ == "__main__":
    unittest.main()

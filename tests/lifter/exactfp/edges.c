/* Cases whose results the architecture fixes: rounding ties, signed zeros,
 * NaN selection, invalid operations, overflow, underflow and flushing. Each
 * is checked against qemu and against the value given here. Operands: a in
 * V1, b in V2, z (the addend) in V3. */
#include "exactfp.h"

/* UP, DOWN and ZERO are values 1, 2 and 3 of the same two-bit rounding field, so a row takes at
   most one of them: UP | DOWN would read as ZERO. A row with none of them rounds to nearest, ties
   to even. FZ and DN are separate bits and can be OR-ed with a mode or with each other. */
#define UP (1u << 22)
#define DOWN (2u << 22)
#define ZERO (3u << 22)
/* Flushing reports differently by side: a flushed denormal operand sets bit 128 of the expected
   FPSR, while a flushed result sets 8 without the inexact bit 16. So 2^-75 * 2^-75 expects 24 with
   FZ clear and 8 with it set, though the result is 0 both times. */
#define FZ (1u << 24)
/* Replaces a propagated NaN by the default one: with operand 0x7f800001 the sum expects 0x7fc00001
   without DN and S_DNAN with it. */
#define DN (1u << 25)

/* Single-precision patterns stand in 64-bit fields with the upper half zero. run_edges compares
   the whole low 64 bits of the destination with them, so a result that leaves something in bits
   32-63 counts as different. */
#define S_ONE 0x3f800000u
#define S_TWO 0x40000000u
#define S_INF 0x7f800000u
#define S_NINF 0xff800000u
/* The result of an invalid operation without a NaN operand, such as infinity minus infinity. A
   signalling NaN operand instead keeps its payload and gains the quiet bit: 0x7f800123 becomes
   0x7fc00123. */
#define S_DNAN 0x7fc00000u
/* An exact cancellation gives +0 except when rounding down, hence the paired 1.5 - 1.5 rows that
   expect 0 and S_NEG0. */
#define S_NEG0 0x80000000u
/* Overflow depends on the mode: S_MAX + S_MAX is S_INF to nearest but stays S_MAX toward zero,
   with FPSR 20 (overflow 4 plus inexact 16) in both. */
#define S_MAX 0x7f7fffffu

/* Fields run form, fpcr, fpsr_in, a, b, z, result, fpsr, is_nzcv. run_edges pairs row i with the
   i-th reference record, so adding or moving a row needs records made in the new order. A form
   name must be known to exactfp_find_form, or the run stops with status 2. One row tells fused
   from separate rounding: (1 + 2^-23) * (1 - 2^-23) - 1 is exactly -2^-46, 0xa8800000, while a
   product rounded first would be 1 and leave 0. */
const ExactFpEdge exactfp_edges[] = {
    /* Addition: ties to even, directed rounding, cancellation, overflow. */
    {"fadd/s", 0, 0, S_ONE, 0x33800000u, 0, S_ONE, 16, 0},       /* 1 + 2^-24 */
    {"fadd/s", UP, 0, S_ONE, 0x33800000u, 0, 0x3f800001u, 16, 0},
    {"fadd/s", 0, 0, S_ONE, 0x34400000u, 0, 0x3f800002u, 16, 0}, /* 1 + 3*2^-24 */
    {"fadd/s", 0, 0, S_INF, S_NINF, 0, S_DNAN, 1, 0},
    {"fsub/s", 0, 0, S_INF, S_INF, 0, S_DNAN, 1, 0},
    {"fsub/s", 0, 0, S_NINF, S_NINF, 0, S_DNAN, 1, 0},
    {"fadd/s", 0, 0, 0, S_NEG0, 0, 0, 0, 0},
    {"fadd/s", DOWN, 0, 0, S_NEG0, 0, S_NEG0, 0, 0},
    {"fadd/s", 0, 0, S_NEG0, S_NEG0, 0, S_NEG0, 0, 0},
    {"fsub/s", 0, 0, 0x3fc00000u, 0x3fc00000u, 0, 0, 0, 0},
    {"fsub/s", DOWN, 0, 0x3fc00000u, 0x3fc00000u, 0, S_NEG0, 0, 0},
    {"fadd/s", 0, 0, S_MAX, S_MAX, 0, S_INF, 20, 0},
    {"fadd/s", ZERO, 0, S_MAX, S_MAX, 0, S_MAX, 20, 0},
    {"fadd/s", 0, 0, 0x00400000u, 0x00400000u, 0, 0x00800000u, 0, 0}, /* denormals to normal */
    {"fadd/s", FZ, 0, 1, 0, 0, 0, 128, 0},                           /* flushed operand */
    {"fadd/s", FZ, 0, 0x80000001u, 0, 0, 0, 128, 0},
    {"fadd/s", FZ, 0, 0x00800001u, 0x80800000u, 0, 0, 8, 0},        /* tiny sum flushed */
    {"fadd/s", FZ, 0, 1, 0x7f800001u, 0, 0x7fc00001u, 129, 0},      /* IDC and IOC */
    {"fadd/s", FZ | DN, 0, 1, 0x7f800001u, 0, S_DNAN, 129, 0},
    {"fadd/d", 0, 0, 0x3ff0000000000000ull, 0x3ca0000000000000ull, 0, 0x3ff0000000000000ull, 16, 0},
    /* Square root. */
    {"fsqrt/s", 0, 0, S_NEG0, 0, 0, S_NEG0, 0, 0},
    {"fsqrt/s", 0, 0, 0xbf800000u, 0, 0, S_DNAN, 1, 0},
    {"fsqrt/s", 0, 0, S_TWO, 0, 0, 0x3fb504f3u, 16, 0},
    {"fsqrt/s", UP, 0, S_TWO, 0, 0, 0x3fb504f4u, 16, 0},
    {"fsqrt/d", 0, 0, 0x4000000000000000ull, 0, 0, 0x3ff6a09e667f3bcdull, 16, 0},
    /* Division. */
    {"fdiv/s", 0, 0, S_ONE, 0, 0, S_INF, 2, 0},
    {"fdiv/s", 0, 0, 0xbf800000u, 0, 0, S_NINF, 2, 0},
    {"fdiv/s", 0, 0, 0, 0, 0, S_DNAN, 1, 0},
    {"fdiv/s", 0, 0, S_INF, S_INF, 0, S_DNAN, 1, 0},
    {"fdiv/s", 0, 0, S_INF, 0, 0, S_INF, 0, 0},
    {"fdiv/s", 0, 0, 0, S_TWO, 0, 0, 0, 0},
    {"fdiv/s", 0, 0, S_ONE, S_NINF, 0, S_NEG0, 0, 0},
    {"fdiv/s", 0, 0, 1, S_TWO, 0, 0, 24, 0}, /* half the smallest denormal: tie to 0 */
    {"fdiv/s", 0, 0, 3, S_TWO, 0, 2, 24, 0}, /* 1.5 of it: tie to 2 */
    {"fdiv/d", 0, 0, 0x3ff0000000000000ull, 0, 0, 0x7ff0000000000000ull, 2, 0},
    /* Products and fused sums. */
    {"fnmul/s", 0, 0, 0x7fc00001u, S_ONE, 0, 0xffc00001u, 0, 0},
    {"fmul/s", 0, 0, 0xbf800000u, 0, 0, S_NEG0, 0, 0},
    {"fmul/s", 0, 0, S_ONE, 0, 0, 0, 0, 0},
    {"fmul/s", 0, 0, S_INF, 0, 0, S_DNAN, 1, 0},
    {"fmul/s", 0, 0, 0x1a000000u, 0x1a000000u, 0, 0, 24, 0},       /* 2^-150: tie to 0 */
    {"fmul/s", FZ, 0, 0x1a000000u, 0x1a000000u, 0, 0, 8, 0},
    {"fmul/s", 0, 0, 0x1c800000u, 0x1c800000u, 0, 0x00000200u, 0, 0}, /* exact denormal */
    {"fmadd/s", 0, 0, S_INF, 0, 0x7fc00005u, S_DNAN, 1, 0},
    {"fmadd/s", 0, 0, 0, 0x40a00000u, S_NEG0, 0, 0, 0},
    {"fmadd/s", DOWN, 0, 0, 0x40a00000u, S_NEG0, S_NEG0, 0, 0},
    {"fmadd/s", 0, 0, S_NEG0, 0x40a00000u, S_NEG0, S_NEG0, 0, 0},
    {"fmadd/s", 0, 0, 0x7f800001u, S_ONE, 0x7f800002u, 0x7fc00002u, 1, 0},
    {"fmadd/s", 0, 0, 0x3f800001u, 0x3f7ffffeu, 0xbf800000u, 0xa8800000u, 0, 0},
    /* Minimum and maximum. */
    {"fmax/s", 0, 0, S_NEG0, 0, 0, 0, 0, 0},
    {"fmax/s", 0, 0, 0, S_NEG0, 0, 0, 0, 0},
    {"fmin/s", 0, 0, S_NEG0, 0, 0, S_NEG0, 0, 0},
    {"fmin/s", 0, 0, 0, S_NEG0, 0, S_NEG0, 0, 0},
    {"fmax/s", 0, 0, 0x7fc00123u, S_ONE, 0, 0x7fc00123u, 0, 0},
    {"fmax/s", DN, 0, 0x7fc00123u, S_ONE, 0, S_DNAN, 0, 0},
    {"fmaxnm/s", 0, 0, 0x7fc00123u, S_ONE, 0, S_ONE, 0, 0},
    {"fmaxnm/s", 0, 0, S_ONE, 0x7fc00123u, 0, S_ONE, 0, 0},
    {"fmaxnm/s", 0, 0, 0x7fc00123u, 0x7fc00456u, 0, 0x7fc00123u, 0, 0},
    {"fmaxnm/s", 0, 0, 0x7f800123u, S_ONE, 0, 0x7fc00123u, 1, 0},
    {"fmax/s", 0, 0, 0x7f800123u, S_ONE, 0, 0x7fc00123u, 1, 0},
    /* Immediates: imm8 0 is 2.0. */
    {"fmovi/s", 0, 0, 0, 0, 0, S_TWO, 0, 0},
    {"fmovi/d", 0, 0, 0, 0, 0, 0x4000000000000000ull, 0, 0},
    /* Compares (NZCV in bits 31-28). */
    {"fcmp/s", 0, 0, 0, S_NEG0, 0, 0x60000000u, 0, 1},
    {"fcmp/s", 0, 0, 0xbf800000u, S_ONE, 0, 0x80000000u, 0, 1},
    {"fcmp/s", 0, 0, S_TWO, S_ONE, 0, 0x20000000u, 0, 1},
    {"fcmp/s", 0, 0, 0x7fc00000u, S_ONE, 0, 0x30000000u, 0, 1},
    {"fcmpe/s", 0, 0, 0x7fc00000u, S_ONE, 0, 0x30000000u, 1, 1},
    {"fcmp/s", 0, 0, 0x7f800001u, S_ONE, 0, 0x30000000u, 1, 1},
    {"fcmpz/s", 0, 0, S_NEG0, 0, 0, 0x60000000u, 0, 1},
    {"fcmp/s", FZ, 0, 1, 0, 0, 0x60000000u, 128, 1},
    {"fcmeq/s", 0, 0, 0x7fc00000u, S_ONE, 0, 0, 0, 0},
    {"fcmge/s", 0, 0, 0x7fc00000u, S_ONE, 0, 0, 1, 0},
    {"fcmgt/s", 0, 0, 0x7fc00000u, S_ONE, 0, 0, 1, 0},
    {"fcmeq/s", 0, 0, 0, S_NEG0, 0, 0xffffffffu, 0, 0},
    {"fcmltz/s", 0, 0, S_NEG0, 0, 0, 0, 0, 0},
    /* Step operations. */
    {"frecps/s", 0, 0, S_TWO, S_ONE, 0, 0, 0, 0},
    {"frecps/s", DOWN, 0, S_TWO, S_ONE, 0, S_NEG0, 0, 0},
    {"frecps/s", 0, 0, S_INF, 0, 0, S_TWO, 0, 0},
    {"frecps/s", 0, 0, 0, S_NINF, 0, S_TWO, 0, 0},
    {"frecps/s", 0, 0, S_INF, S_TWO, 0, S_NINF, 0, 0},
    {"frecps/s", 0, 0, 0x7fc00001u, S_ONE, 0, 0xffc00001u, 0, 0},
    {"frsqrts/s", 0, 0, S_INF, 0, 0, 0x3fc00000u, 0, 0},
    {"frsqrts/s", 0, 0, S_ONE, S_ONE, 0, S_ONE, 0, 0},
    {"frecps/d", 0, 0, 0x7ff0000000000000ull, 0, 0, 0x4000000000000000ull, 0, 0},
    {"frsqrts/d", 0, 0, 0x7ff0000000000000ull, 0, 0, 0x3ff8000000000000ull, 0, 0},
};

/* Computed here because the header declares the array without a size, so sizeof works on it only
   where the initialiser is visible. A new row is counted automatically. */
const unsigned exactfp_edge_count = sizeof exactfp_edges / sizeof exactfp_edges[0];

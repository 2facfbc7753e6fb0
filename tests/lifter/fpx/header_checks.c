/* Checks of the zrv_fpx_ functions of "zr_simd.h", included after the
 * runtime header by the test. With EXPECT_NATIVE 1 each case expects the
 * outcome the fast path's rules give; with EXPECT_NATIVE 0 (native floating
 * point compiled out by DUDORI_NO_NATIVE_FP or -ffast-math) every attempt
 * must return 0 and leave the record unchanged. */
#include <stdio.h>

#ifndef EXPECT_NATIVE
#error EXPECT_NATIVE must be 0 or 1
#endif

static int failures;
static GuestContext ctx, before;

#define CHECK(x)                                                      \
    do {                                                              \
        if (!(x)) {                                                   \
            printf("line %d: failed: %s\n", __LINE__, #x);            \
            failures++;                                               \
        }                                                             \
    } while (0)

static uint64_t fb(float f) { return dudori_fpx_fb(f); }
static uint64_t db(double d) { return dudori_fpx_db(d); }
static uint64_t pair(float lo, float hi) { return fb(lo) | fb(hi) << 32; }

/* A fresh record: FPCR, FPSR and the low and high words of V0 to V3. */
static void setup(uint64_t fpcr, uint64_t fpsr, const uint64_t v[8]) {
    int i;
    memset(&ctx, 0, sizeof ctx);
    ctx.fpcr = fpcr;
    ctx.fpsr = fpsr;
    for (i = 0; i < 4; i++) {
        ctx.vreg[i][0] = v[2 * i];
        ctx.vreg[i][1] = v[2 * i + 1];
    }
    ctx.vreg[7][0] = 0x5555555555555555ULL; /* a destination with old contents */
    ctx.vreg[7][1] = 0xaaaaaaaaaaaaaaaaULL;
    before = ctx;
}

/* The attempt returned `got`; a native build must return `want`, and a
 * build without native floating point 0. A 0 leaves the record unchanged. */
static int outcome(int line, int got, int want) {
    int expected = EXPECT_NATIVE ? want : 0;
    if (got != expected) {
        printf("line %d: attempt returned %d, expected %d\n", line, got, expected);
        failures++;
    } else if (!got && memcmp(&ctx, &before, sizeof ctx) != 0) {
        printf("line %d: a refused attempt changed the record\n", line);
        failures++;
    }
    before = ctx; /* the next attempt starts from here */
    return got != 0;
}
#define TRY(call, want) outcome(__LINE__, (call), (want))

enum { IXC = 16 };

static void scalar_rules(void) {
    const uint64_t v[8] = {fb(1.5f) | 0xdead000000000000ULL, 7, fb(2.25f), 0, 0, 0, 0, 0};
    /* The upper bits of the 32-bit operands are ignored. */
    setup(0, IXC, v);
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FADD, ctx.vreg[7], ctx.vreg[0][0], ctx.vreg[1][0]), 1))
        CHECK(ctx.vreg[7][0] == fb(3.75f) && ctx.vreg[7][1] == 0);
    /* FADD needs IXC already set; FMAX and FCMP only FPCR at its default. */
    setup(0, 0, v);
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FADD, ctx.vreg[7], ctx.vreg[0][0], ctx.vreg[1][0]), 0);
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMAX, ctx.vreg[7], ctx.vreg[0][0], ctx.vreg[1][0]), 1))
        CHECK(ctx.vreg[7][0] == fb(2.25f));
    /* FCMP's test; where it passes, the word's text takes N from the less
     * test and Z from the equal one. Infinities are ordered. */
    setup(0, 0, v);
    if (TRY(zrv_fpx_fcmp32(ZRV_FPX_STATE(&ctx), ctx.vreg[0][0], ctx.vreg[1][0]), 1))
        CHECK(zrv_fpx_lt32(ctx.vreg[0][0], ctx.vreg[1][0]) == 1 && zrv_fpx_eq32(ctx.vreg[0][0], ctx.vreg[1][0]) == 0);
    if (TRY(zrv_fpx_fcmp64(ZRV_FPX_STATE(&ctx), db(-0.0), 0), 1))
        CHECK(zrv_fpx_lt64(db(-0.0), 0) == 0 && zrv_fpx_eq64(db(-0.0), 0) == 1);
    if (TRY(zrv_fpx_fcmp64(ZRV_FPX_STATE(&ctx), db(5.0), db(-1e300)), 1))
        CHECK(zrv_fpx_lt64(db(5.0), db(-1e300)) == 0 && zrv_fpx_eq64(db(5.0), db(-1e300)) == 0);
    if (TRY(zrv_fpx_fcmp64(ZRV_FPX_STATE(&ctx), db(-__builtin_inf()), db(-1e300)), 1))
        CHECK(zrv_fpx_lt64(db(-__builtin_inf()), db(-1e300)) == 1);
    TRY(zrv_fpx_fcmp64(ZRV_FPX_STATE(&ctx), db(1.0), 0x7ff8000000000000ULL), 0);
}

static void signed_zeros_and_nans(void) {
    const uint64_t zeros[8] = {pair(0.0f, -0.0f), 0, pair(-0.0f, 0.0f), 0, 0, 0, 0, 0};
    setup(0, 0, zeros);
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMAX, ctx.vreg[7], fb(0.0f), fb(-0.0f)), 1)) CHECK(ctx.vreg[7][0] == fb(0.0f));
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMIN, ctx.vreg[7], fb(0.0f), fb(-0.0f)), 1)) CHECK(ctx.vreg[7][0] == fb(-0.0f));
    if (TRY(zrv_fpx_s64(ZRV_FPX_STATE(&ctx), ZRV_FMIN, ctx.vreg[7], db(-0.0), db(0.0)), 1)) CHECK(ctx.vreg[7][0] == db(-0.0));
    setup(0, 0, zeros);
    if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FMAX, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1))
        CHECK(ctx.vreg[7][0] == pair(0.0f, 0.0f) && ctx.vreg[7][1] == 0);
    setup(0, 0, zeros);
    if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FMIN, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1)) CHECK(ctx.vreg[7][0] == pair(-0.0f, -0.0f));
    {
        /* A quiet or signalling NaN in any lane refuses the whole operation. */
        const uint64_t nans[8] = {pair(1.0f, 2.0f), 0x7ff8000000000000ULL, pair(1.0f, 2.0f),
                                  pair(3.0f, 4.0f), 0x7f800001ULL, 0, 0, 0};
        setup(0, IXC, nans);
        TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FMAX, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 0);
        TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FCMEQ, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 0);
        TRY(zrv_fpx_v64(ZRV_FPX_STATE(&ctx), ZRV_FCMGT, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 0);
        TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMAX, ctx.vreg[7], ctx.vreg[2][0], fb(1.0f)), 0);
        TRY(zrv_fpx_fcmp32(ZRV_FPX_STATE(&ctx), fb(1.0f), ctx.vreg[2][0]), 0);
        TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FADD, ctx.vreg[7], ctx.vreg[2][0], fb(1.0f)), 0);
        /* Two lanes in use: the NaN in the upper half does not count. */
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FMAX, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1)) CHECK(ctx.vreg[7][0] == pair(1.0f, 2.0f));
    }
}

static void products_and_quotients(void) {
    const uint64_t none[8] = {0};
    setup(0, IXC, none);
    /* At or below the smallest normal magnitude, and overflow: refused. */
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], fb(0x1p-100f), fb(0x1p-30f)), 0);
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], fb(0x1p-63f), fb(-0x1p-63f)), 0);
    TRY(zrv_fpx_s64(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], db(0x1p-511), db(0x1p-511)), 0);
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], fb(0x1p100f), fb(0x1p100f)), 0);
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], fb(0.0f), fb(__builtin_inff())), 0);
    /* Just above the smallest normal, and a zero times a finite number. */
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], fb(0x1.000002p-63f), fb(0x1p-63f)), 1))
        CHECK(ctx.vreg[7][0] == fb(0x1.000002p-126f));
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], fb(-0.0f), fb(0x1p-140f)), 1)) CHECK(ctx.vreg[7][0] == fb(-0.0f));
    if (TRY(zrv_fpx_s64(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], db(3.0), db(0.0)), 1)) CHECK(ctx.vreg[7][0] == db(0.0));
    /* A non-zero by zero and zero by zero are refused; 0 / 5 is kept. */
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FDIV, ctx.vreg[7], fb(1.0f), fb(0.0f)), 0);
    TRY(zrv_fpx_s64(ZRV_FPX_STATE(&ctx), ZRV_FDIV, ctx.vreg[7], db(0.0), db(-0.0)), 0);
    TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FDIV, ctx.vreg[7], fb(0x1p-120f), fb(0x1p10f)), 0);
    if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FDIV, ctx.vreg[7], fb(0.0f), fb(-5.0f)), 1)) CHECK(ctx.vreg[7][0] == fb(-0.0f));
    if (TRY(zrv_fpx_s64(ZRV_FPX_STATE(&ctx), ZRV_FDIV, ctx.vreg[7], db(1.0), db(3.0)), 1)) CHECK(ctx.vreg[7][0] == db(1.0 / 3.0));
}

static void vector_forms(void) {
    {
        /* FADDP V7.2S: the pairs of Vn, then of Vm; the high half cleared. */
        const uint64_t v[8] = {pair(1.0f, 2.0f), pair(100.0f, 200.0f), pair(3.0f, 4.0f),
                               pair(300.0f, 400.0f), 0, 0, 0, 0};
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FADDP, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1))
            CHECK(ctx.vreg[7][0] == pair(3.0f, 7.0f) && ctx.vreg[7][1] == 0);
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FADDP, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 1))
            CHECK(ctx.vreg[7][0] == pair(3.0f, 300.0f) && ctx.vreg[7][1] == pair(7.0f, 700.0f));
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FABD, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 1))
            CHECK(ctx.vreg[7][0] == pair(2.0f, 2.0f) && ctx.vreg[7][1] == pair(200.0f, 200.0f));
    }
    {
        /* Compares with zero: FCMLE is 0 >= a, FCMLT 0 > a. */
        const uint64_t v[8] = {pair(-1.0f, 0.0f), pair(1.0f, -0.0f), 0, 0, 0, 0, 0, 0};
        setup(0, 0, v);
        if (TRY(zrv_fpx_v32z(ZRV_FPX_STATE(&ctx), ZRV_FCMGE, ctx.vreg[7], ctx.vreg[0], 1, 4), 1))
            CHECK(ctx.vreg[7][0] == ~0ULL && ctx.vreg[7][1] == 0xffffffff00000000ULL);
        setup(0, 0, v);
        if (TRY(zrv_fpx_v32z(ZRV_FPX_STATE(&ctx), ZRV_FCMGT, ctx.vreg[7], ctx.vreg[0], 1, 4), 1))
            CHECK(ctx.vreg[7][0] == 0xffffffffULL && ctx.vreg[7][1] == 0);
        setup(0, 0, v);
        if (TRY(zrv_fpx_v32z(ZRV_FPX_STATE(&ctx), ZRV_FCMGT, ctx.vreg[7], ctx.vreg[0], 0, 4), 1))
            CHECK(ctx.vreg[7][0] == 0 && ctx.vreg[7][1] == 0xffffffffULL);
    }
    {
        /* FACGE compares magnitudes; FMUL by element reads the chosen lane. */
        const uint64_t v[8] = {pair(-3.0f, 1.0f), pair(2.0f, 4.0f), pair(2.0f, -1.0f),
                               pair(0.5f, -1.0f), db(1.5),           db(2.0),
                               db(-0.5),          db(4.0)};
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FACGE, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1)) CHECK(ctx.vreg[7][0] == ~0ULL);
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v64x(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], ctx.vreg[3], ctx.vreg[2], 1, 2), 1))
            CHECK(ctx.vreg[7][0] == db(-1.0) && ctx.vreg[7][1] == db(8.0));
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32x(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 3, 4), 1))
            CHECK(ctx.vreg[7][0] == pair(3.0f, -1.0f) && ctx.vreg[7][1] == pair(-2.0f, -4.0f));
        setup(0, IXC, v);
        if (TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], ctx.vreg[0][0], zrv_fpx_lane32(ctx.vreg[1], 1)), 1))
            CHECK(ctx.vreg[7][0] == fb(3.0f) && ctx.vreg[7][1] == 0);
    }
    {
        /* One lane that may not be kept refuses all four. */
        const uint64_t v[8] = {pair(1.0f, 2.0f), pair(3.0f, 0x1p127f), pair(1.0f, 1.0f),
                               pair(1.0f, 0x1p127f), 0, 0, 0, 0};
        setup(0, IXC, v);
        TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FADD, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 0);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FADD, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1)) CHECK(ctx.vreg[7][0] == pair(2.0f, 3.0f));
    }
    {
        /* FRECPS: 2 - a*b. (1 + 2^-12)(1 - 2^-12) makes the double result
         * the single-precision midpoint 1 + 2^-24, exactly, so it narrows
         * by one rounding, to the even 1. */
        const uint64_t midpoint[8] = {pair(0x1.001p0f, 2.0f), 0, pair(0x1.ffep-1f, 0.5f), 0, 0, 0, 0, 0};
        const uint64_t v[8] = {pair(1.5f, 2.0f), pair(1.0f, 3.0f), pair(1.0f, 0.5f), pair(1.0f, 0.25f),
                               0, 0, 0, 0};
        /* (1 + 2^-22)(1.5 - 3 * 2^-23) 2^-23 is 3 * 2^-24 - 6 * 2^-69:
         * 2 - a*b is just above the midpoint 2 - 3 * 2^-24 and rounds to
         * 2 - 2^-23, but in double it rounds onto the midpoint, which then
         * goes to the even 2 - 2^-22. Refused as well. */
        const uint64_t rounded_twice[8] = {pair(0x1.000004p0f, 1.0f), 0, pair(0x1.7ffffap-23f, 1.0f), 0,
                                           0, 0, 0, 0};
        setup(0, IXC, midpoint);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FRECPS, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 1))
            CHECK(ctx.vreg[7][0] == pair(1.0f, 1.0f) && ctx.vreg[7][1] == 0);
        setup(0, IXC, rounded_twice);
        TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FRECPS, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 2), 0);
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FRECPS, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 1))
            CHECK(ctx.vreg[7][0] == pair(0.5f, 1.0f) && ctx.vreg[7][1] == pair(1.0f, 1.25f));
        setup(0, IXC, v);
        if (TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FRSQRTS, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), 1))
            CHECK(ctx.vreg[7][0] == pair(0.75f, 1.0f) && ctx.vreg[7][1] == pair(1.0f, 1.125f));
    }
}

/* Every FPCR bit of the mask, and the host's inhibit bit, closes every path;
 * the other bits do not. */
static void fpcr_mask(void) {
    const uint64_t v[8] = {pair(1.0f, 2.0f), pair(3.0f, 4.0f), pair(5.0f, 6.0f), pair(7.0f, 8.0f),
                           0, 0, 0, 0};
    int bit;
    for (bit = 0; bit <= 32; bit++) {
        uint64_t fpcr = (uint64_t)1 << bit;
        int masked = (fpcr & DUDORI_FPX_FPCR_MASK) != 0;
        setup(fpcr, IXC, v);
        if (masked != (bit <= 2 || (bit >= 8 && bit <= 15) || bit == 19 || (bit >= 22 && bit <= 26) ||
                       bit == 32))
            CHECK(!"the mask is 0x07C8FF07 and bit 32");
        TRY(zrv_fpx_s32(ZRV_FPX_STATE(&ctx), ZRV_FADD, ctx.vreg[7], fb(1.0f), fb(2.0f)), !masked);
        setup(fpcr, IXC, v);
        TRY(zrv_fpx_s64(ZRV_FPX_STATE(&ctx), ZRV_FMIN, ctx.vreg[7], db(1.0), db(2.0)), !masked);
        setup(fpcr, IXC, v);
        TRY(zrv_fpx_fcmp32(ZRV_FPX_STATE(&ctx), fb(1.0f), fb(2.0f)), !masked);
        setup(fpcr, IXC, v);
        TRY(zrv_fpx_v32(ZRV_FPX_STATE(&ctx), ZRV_FMUL, ctx.vreg[7], ctx.vreg[0], ctx.vreg[1], 4), !masked);
        setup(fpcr, IXC, v);
        TRY(zrv_fpx_v64z(ZRV_FPX_STATE(&ctx), ZRV_FCMEQ, ctx.vreg[7], ctx.vreg[0], 0, 2), !masked);
    }
}

/* The fused forms, square roots and conversions, each guard with a case
 * just inside and one just outside. */
static void fused_roots_and_conversions(void) {
    /* V0 = {4, 9, 0, -0}, V1 = {1, 2, -3, 0}, V2 = {1.5, 2^24, -1, the
     * largest single below 2^31}. */
    const uint64_t v[8] = {pair(4.0f, 9.0f), pair(0.0f, -0.0f), pair(1.0f, 2.0f), pair(-3.0f, 0.0f),
                           pair(1.5f, 16777216.0f), pair(-1.0f, 2147483520.0f), 0, 0};
    /* V0 = {2^24, -2^24, 5, 0}, V1 = {2^24 + 1, 0, 0, 0}. */
    const uint64_t w[8] = {0x01000000ULL | (uint64_t)0xff000000u << 32, 5, 0x01000001ULL, 0, 0, 0, 0, 0};
    setup(0, IXC, v);
    if (TRY(zrv_fpx_fma32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(1.5f), fb(2.0f), fb(0.25f)), 1))
        CHECK(ctx.vreg[7][0] == fb(3.25f) && ctx.vreg[7][1] == 0);
    /* A product just above the smallest normal is kept, the smallest normal
     * itself (which may have been tiny before rounding) is not. */
    TRY(zrv_fpx_fma32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(0x1p-63f), fb(0x1p-62f), fb(0.0f)), 1);
    TRY(zrv_fpx_fma32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(0x1p-63f), fb(0x1p-63f), fb(0.0f)), 0);
    if (TRY(zrv_fpx_fma64(ZRV_FPX_STATE(&ctx), ctx.vreg[7], db(1.5), db(2.0), db(0.25)), DUDORI_FPX_FMA64))
        CHECK(ctx.vreg[7][0] == db(3.25));
    /* Midpoints of the double sum where the host has no fused multiply-add:
     * (1 + 2^-12)(1 - 2^-12) + 2^-23 is exactly 1 + 2^-24 and goes to the
     * even 1; 2 - (1 + 2^-22)(1.5 - 3 * 2^-23) 2^-23 lies just above the
     * midpoint 2 - 3 * 2^-24 and rounds to 2 - 2^-23, but its double sum
     * rounds onto the midpoint, which only a fused multiply-add keeps. */
    if (TRY(zrv_fpx_fma32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(0x1.001p0f), fb(0x1.ffep-1f), fb(0x1p-23f)), 1))
        CHECK(ctx.vreg[7][0] == fb(1.0f));
    if (TRY(zrv_fpx_fma32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(-0x1.000004p0f), fb(0x1.7ffffap-23f), fb(2.0f)),
            DUDORI_FPX_FMA64))
        CHECK(ctx.vreg[7][0] == fb(0x1.fffffep0f));
    {
        /* The same two sums on the lanes of FMLA, and on one lane of it. */
        const uint64_t m[8] = {pair(0x1.001p0f, -0x1.000004p0f), 0, pair(0x1.ffep-1f, 0x1.7ffffap-23f), 0,
                               pair(0x1p-23f, 2.0f), 0, 0, 0};
        setup(0, IXC, m);
        if (TRY(zrv_fpx_vfma32(ZRV_FPX_STATE(&ctx), ctx.vreg[2], ctx.vreg[0], ctx.vreg[1], 0, 2), DUDORI_FPX_FMA64))
            CHECK(ctx.vreg[2][0] == pair(1.0f, 0x1.fffffep0f));
        ctx.vreg[0][0] &= 0xffffffffu; /* lane 1 a zero factor: 2 exactly */
        ctx.vreg[2][0] = pair(0x1p-23f, 2.0f);
        before = ctx;
        if (TRY(zrv_fpx_vfma32(ZRV_FPX_STATE(&ctx), ctx.vreg[2], ctx.vreg[0], ctx.vreg[1], 0, 2), 1))
            CHECK(ctx.vreg[2][0] == pair(1.0f, 2.0f));
    }
    setup(0, IXC, v);
    /* FMLS: V1 - V0 * V0 on two lanes. */
    if (TRY(zrv_fpx_vfma32(ZRV_FPX_STATE(&ctx), ctx.vreg[1], ctx.vreg[0], ctx.vreg[0], 1, 2), 1))
        CHECK(ctx.vreg[1][0] == pair(-15.0f, -79.0f) && ctx.vreg[1][1] == 0);
    /* Square roots of zeros of either sign and of positive numbers; -1 not. */
    if (TRY(zrv_fpx_vsqrt32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[0], 2), 1)) CHECK(ctx.vreg[7][0] == pair(2.0f, 3.0f));
    if (TRY(zrv_fpx_sqrt32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(-0.0f)), 1)) CHECK(ctx.vreg[7][0] == fb(-0.0f));
    TRY(zrv_fpx_vsqrt32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[2], 4), 0);
    /* Toward zero: the largest single below 2^31 is in range, 2^31 is not. */
    if (TRY(zrv_fpx_cvtz32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[2], 0, 4), 1))
        CHECK(ctx.vreg[7][0] == (1 | (uint64_t)16777216 << 32) &&
              ctx.vreg[7][1] == ((uint64_t)2147483520u << 32 | 0xffffffffu));
    TRY(zrv_fpx_cvtz32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[2], 1, 4), 0); /* FCVTZU of -1 */
    ctx.vreg[2][1] = pair(-1.0f, 2147483648.0f);
    before = ctx;
    TRY(zrv_fpx_cvtz32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[2], 0, 4), 0);
    /* With IXC clear only whole values convert; 1.5 does not. */
    ctx.fpsr = 0;
    before = ctx;
    TRY(zrv_fpx_fma32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], fb(1.5f), fb(2.0f), fb(0.25f)), 0);
    TRY(zrv_fpx_cvtz32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[2], 0, 2), 0);
    if (TRY(zrv_fpx_cvtz32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[0], 0, 4), 1))
        CHECK(ctx.vreg[7][0] == (4 | (uint64_t)9 << 32) && ctx.vreg[7][1] == 0);
    /* SCVTF: up to 2^24 is exact with IXC clear; 2^24 + 1 needs IXC. */
    setup(0, 0, w);
    if (TRY(zrv_fpx_cvtf32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[0], 0, 2), 1))
        CHECK(ctx.vreg[7][0] == pair(16777216.0f, -16777216.0f));
    TRY(zrv_fpx_cvtf32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[1], 0, 2), 0);
    ctx.fpsr = IXC;
    before = ctx;
    if (TRY(zrv_fpx_cvtf32(ZRV_FPX_STATE(&ctx), ctx.vreg[7], ctx.vreg[1], 0, 2), 1)) CHECK(ctx.vreg[7][0] == fb(16777216.0f));
}

int main(void) {
#if EXPECT_NATIVE
    CHECK(DUDORI_FPX_HOST != 0);
#else
    CHECK(DUDORI_FPX_HOST == 0);
#endif
    CHECK(ZRV_FADD == 0 && ZRV_FRSQRTS == 7 && ZRV_FMAX == 8 && ZRV_FACGT == 14);
    CHECK(!ZRV_FPX_QUIET_OP(ZRV_FRSQRTS) && ZRV_FPX_QUIET_OP(ZRV_FMAX));
    CHECK(sizeof(zrv_f32x4) == 16 && sizeof(zrv_f64x2) == 16 && sizeof(zrv_f64x4) == 32);
    scalar_rules();
    signed_zeros_and_nans();
    products_and_quotients();
    vector_forms();
    fpcr_mask();
    fused_roots_and_conversions();
    if (failures) printf("%d failures\n", failures);
    return failures != 0;
}

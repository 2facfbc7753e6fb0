/* AArch64 program, run under qemu-aarch64: executes every form of fp_forms.h
 * on special and random inputs under the FPCR settings and writes the
 * results with their FPSR as FpRecords.
 * Usage: fp_reference_gen <random cases per form> <seed> <output file> */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fp_forms.h"
#include "fp_reference.h"

/* Produces the reference file by running each form's machine-code stub on chosen operands. main
   seeds rng_state and opens out, then walks the forms in table order, giving FPX forms to fpx_form
   and the rest to conversion_form. Both go through a list of special values first and random
   operands second, and call run for each case, which executes the stub and appends one record to
   out. Seed and file must be ready before the first call to run. One build given the same seed and
   count draws the same inputs. */
extern const uint64_t fp_form_stubs[];
uint64_t fp_run_case(uint64_t stub, uint64_t fpcr, uint64_t a, uint64_t b, uint64_t z,
                     uint64_t* fpsr);

static uint64_t rng_state;

/* The state advances by a constant before it is mixed, so a seed of 0 works as well as any other. */
static uint64_t next64(void) { /* splitmix64 */
    uint64_t z = (rng_state += UINT64_C(0x9e3779b97f4a7c15));
    z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
    return z ^ (z >> 31);
}

/* Gives 0 to n - 1. n must be positive, since 0 would divide by zero. */
static int below(int n) { return (int)(next64() % (uint64_t)n); }

static FILE* out;
static unsigned long written;

static void run(int form, int fbits, uint32_t fpcr, uint64_t a, uint64_t b, uint64_t z) {
    const FpForm* f = &fp_forms[form];
    uint64_t stub = fp_form_stubs[form];
    uint64_t fpsr = 0;
    FpRecord r;
    /* The stubs of a fixed-point form lie side by side, FP_STUB_SIZE bytes each, in order of fbits
       starting from 1. fbits 1 uses the base address itself and fbits 32 the one 31 blocks later. */
    if (f->stubs > 1) stub += (uint64_t)(fbits - 1) * FP_STUB_SIZE;
    /* Clears the unused fields too, so that no stack contents get into the file. */
    memset(&r, 0, sizeof r);
    r.form = (uint16_t)form;
    r.fbits = (uint8_t)fbits;
    r.fpcr = fpcr;
    r.a = a;
    r.b = b;
    r.z = z;
    r.result = fp_run_case(stub, fpcr, a, b, z, &fpsr);
    r.fpsr = (uint32_t)fpsr;
    if (fwrite(&r, sizeof r, 1, out) != 1) {
        perror("write");
        exit(1);
    }
    ++written;
}

/* ---- Floating-point inputs ---- */

typedef struct Format { int frac, bias, ones, width; } Format;

/* frac is the number of fraction bits, bias the exponent bias, ones the exponent field with all
   bits set and width the total size. Any fp_bits other than 64 is taken as 32. */
static Format format_of(int fp_bits) {
    Format f;
    f.frac = fp_bits == 64 ? 52 : 23;
    f.bias = fp_bits == 64 ? 1023 : 127;
    f.ones = fp_bits == 64 ? 2047 : 255;
    f.width = fp_bits;
    return f;
}

static uint64_t frac_mask(Format f) { return (UINT64_C(1) << f.frac) - 1; }

/* Builds a bit pattern from a sign of 0 or 1, a biased exponent and a fraction cut to size. The
   exponent is clamped, so callers may overshoot: below 0 becomes 0, a zero or subnormal, and above
   ones becomes an infinity or NaN. In 32 bits, sign 0, exponent 127 and fraction 0 give
   0x3f800000, which is 1.0. */
static uint64_t make(Format f, int sign, int exp, uint64_t frac) {
    if (exp < 0) exp = 0;
    if (exp > f.ones) exp = f.ones;
    return ((uint64_t)sign << (f.width - 1)) | ((uint64_t)exp << f.frac) | (frac & frac_mask(f));
}

/* Zeros, subnormals, the boundaries of rounding, of the integer ranges, of
 * the estimates' overflow and flush, the largest values, infinities and
 * NaNs, each with both signs. */
static int fp_specials(Format f, uint64_t* v) {
    /* m is the fraction with all bits set. q is its top bit, which marks a NaN as quiet. */
    const uint64_t m = frac_mask(f), q = UINT64_C(1) << (f.frac - 1);
    const int b = f.bias;
    static const int powers[] = {15, 16, 23, 24, 31, 32, 52, 53, 63, 64};
    uint64_t pos[64];
    int n = 0, i, s;
    pos[n++] = 0;
    pos[n++] = 1;
    pos[n++] = m;
    pos[n++] = q;
    /* In 32 bits this subnormal is 2^-128, whose reciprocal 2^128 is just past the largest finite
       value. The next entry is one unit smaller. */
    pos[n++] = q >> 1;
    pos[n++] = (q >> 1) - 1;
    pos[n++] = make(f, 0, 1, 0);
    pos[n++] = make(f, 0, 1, m);
    /* The largest value below 0.5, followed by 0.5 itself, its upper neighbour and the largest
       value below 1. */
    pos[n++] = make(f, 0, b - 2, m);
    pos[n++] = make(f, 0, b - 1, 0);
    pos[n++] = make(f, 0, b - 1, 1);
    pos[n++] = make(f, 0, b - 1, m);
    pos[n++] = make(f, 0, b, 0);
    pos[n++] = make(f, 0, b, 1);
    /* 1.5, then 2.5 and 3.5. Ties to even sends 2.5 to 2 but 3.5 to 4, while ties away from zero
       gives 3 and 4. */
    pos[n++] = make(f, 0, b, q);
    pos[n++] = make(f, 0, b + 1, q >> 1);
    pos[n++] = make(f, 0, b + 1, 3 * (q >> 1));
    /* Each power of two comes with its lower and upper neighbour. 2^31, for example, is the first
       value too large for a signed 32-bit integer, and the one before it still converts. */
    for (i = 0; i < (int)(sizeof powers / sizeof powers[0]); ++i) {
        pos[n++] = make(f, 0, b + powers[i], 0);
        pos[n++] = make(f, 0, b + powers[i] - 1, m);
        pos[n++] = make(f, 0, b + powers[i], 1);
    }
    /* 2^126 in 32 bits, whose reciprocal 2^-126 is the smallest normal number; the next entry lies
       just below it. */
    pos[n++] = make(f, 0, 2 * b - 1, 0);
    pos[n++] = make(f, 0, 2 * b - 2, m);
    pos[n++] = make(f, 0, f.ones - 1, m);
    pos[n++] = make(f, 0, f.ones, 0);
    pos[n++] = make(f, 0, f.ones, q);
    pos[n++] = make(f, 0, f.ones, q | 5);
    /* With the quiet bit clear and a nonzero fraction, this and the next entry are signalling
       NaNs. */
    pos[n++] = make(f, 0, f.ones, 1);
    pos[n++] = make(f, 0, f.ones, 0x2a);
    /* The 55 patterns above become 110 with both signs. That must stay within the 64 slots of pos
       and the 128 slots of the callers' arrays when values are added. */
    for (s = 0; s < 2; ++s)
        for (i = 0; i < n; ++i) v[s * n + i] = pos[i] | ((uint64_t)s << (f.width - 1));
    return 2 * n;
}

/* A value whose fraction ends exactly at the bit worth one half (a tie of
 * rounding to an integer), or one unit away from it. */
static uint64_t near_tie(Format f) {
    int k = below(f.frac);
    /* With exponent k the fraction has frac - k bits below the units, and this is the highest of
       them. For k = 1 in 32 bits it is bit 21, which turns 2.0 into 2.5. */
    int half_bit = f.frac - k - 1;
    uint64_t frac = next64() & frac_mask(f) & ~((UINT64_C(2) << half_bit) - 1);
    uint64_t value = make(f, below(2), f.bias + k, frac | (UINT64_C(1) << half_bit));
    /* Adds -1, 0 or 1 to the bit pattern, which moves to the neighbouring value. The half bit is
       set, so the subtraction cannot borrow from the exponent. */
    return value + (uint64_t)(below(3) - 1);
}

static uint64_t random_fp(Format f, int kind, int int_bits, int fbits) {
    const int sign = below(2);
    switch (kind) {
    case 0:
        return next64() & ((f.width == 64) ? ~UINT64_C(0) : UINT64_C(0xffffffff));
    case 1:
        return make(f, sign, f.bias - 70 + below(141), next64());
    case 2:
        return near_tie(f);
    case 3:
        return make(f, sign, 0, next64());
    case 4: { /* the edges of the integer range at this scale */
        const int shape = below(3);
        uint64_t frac = shape == 0 ? 0 : shape == 1 ? frac_mask(f) : next64();
        /* Exponents around the limit of the integer type after scaling. With 32 bits and fbits 4
           the middle one is 2^27, because 2^27 times 2^4 is 2^31. */
        return make(f, sign, f.bias + int_bits - 1 - fbits + below(3) - 1, frac);
    }
    default:
        /* below(f.ones) stops short of the all-ones exponent, so this kind yields finite values
           only. */
        return make(f, sign, below(f.ones), next64());
    }
}

/* ---- Integer inputs ---- */

static uint64_t random_int(int int_bits, int fp_frac) {
    /* Picking the position of the leading bit first makes small and large magnitudes equally
       likely; plain random words are nearly all large. */
    const int top = below(int_bits);
    uint64_t v = next64();
    switch (below(4)) {
    case 0:
        return v;
    case 1:
        v = (UINT64_C(1) << top) | (v & ((UINT64_C(1) << top) - 1));
        return below(2) ? v : 0 - v;
    default: { /* a remainder of exactly one half, or one away from it */
        /* The number of low bits that do not fit the significand. With top 30 and 23 fraction
           bits, cut is 7, so half a unit is 64 and the dropped remainder becomes 63, 64 or 65. */
        int cut = top - fp_frac;
        /* Here the number fits exactly and has no tie to aim at, as with any 32-bit integer going
           to 64-bit floating point. */
        if (cut < 1) return v;
        v = (UINT64_C(1) << top) | (v & ((UINT64_C(1) << top) - 1));
        v &= ~((UINT64_C(1) << cut) - 1);
        v |= UINT64_C(1) << (cut - 1);
        v += (uint64_t)(below(3) - 1);
        return below(2) ? v : 0 - v;
    }
    }
}

static int int_specials(uint64_t* v) {
    /* Includes range limits and rounding ties. 0x1000001 is 2^24 + 1, halfway between two 32-bit
       floats, and goes down to 2^24 under ties to even, while 0x1000003 goes up to 0x1000004. */
    static const uint64_t values[] = {
        0, 1, 2, 3, ~UINT64_C(0), ~UINT64_C(1), UINT64_C(0x7fffffff), UINT64_C(0x80000000),
        UINT64_C(0xffffffff), UINT64_C(0x80000001), UINT64_C(0xfffffffe),
        UINT64_C(0x7fffffffffffffff), UINT64_C(0x8000000000000000), UINT64_C(0x8000000000000001),
        UINT64_C(0xffffff), UINT64_C(0x1000001), UINT64_C(0x1000003), UINT64_C(0x3000001),
        UINT64_C(0x1fffffff), UINT64_C(0x20000000000001), UINT64_C(0x20000000000003),
        UINT64_C(0x1fffffffffffff), UINT64_C(0xffffffff00000001), UINT64_C(0xfffffffffffff801),
        UINT64_C(0x8000008000000000), UINT64_C(0x8000000000000400), UINT64_C(0x7fffff8000000000)};
    int n = (int)(sizeof values / sizeof values[0]);
    memcpy(v, values, sizeof values);
    return n;
}

/* ---- Forms ---- */

static int fbits_of(const FpForm* f, int i) { return f->stubs > 1 ? 1 + i % f->stubs : 0; }

static void conversion_form(int form, int random_cases) {
    const FpForm* f = &fp_forms[form];
    const Format fmt = format_of(f->fp_bits);
    const int from_int = f->kind == FP_FROM_INT || f->kind == FP_FROM_FIXED;
    uint64_t specials[128];
    int n = from_int ? int_specials(specials) : fp_specials(fmt, specials);
    int i, cfg, k = 0;
    /* k keeps counting across both loops, so fixed-point forms also step through their fbits. With
       64 stubs the first special value takes fbits 1 to 16 and the second 17 to 32. */
    for (i = 0; i < n; ++i)
        for (cfg = 0; cfg < 16; ++cfg, ++k)
            run(form, fbits_of(f, k), FP_FPCR_CONFIG(cfg), specials[i], 0, 0);
    for (i = 0; i < random_cases; ++i, ++k) {
        /* Chosen before the operand, because random_fp needs it to place values at the edge of the
           scaled integer range. */
        const int fbits = fbits_of(f, k);
        uint64_t a;
        /* Estimates have no integer range, so the next branch leaves out kind 4 for them. */
        if (from_int) a = random_int(f->int_bits, fmt.frac);
        else if (f->kind == FP_ESTIMATE) a = random_fp(fmt, below(2) ? 5 : below(4), 0, 0);
        else a = random_fp(fmt, below(6), f->int_bits, fbits);
        run(form, fbits, FP_FPCR_CONFIG(below(16)), a, 0, 0);
    }
}

/* Operands of the native attempts: the classes that decide whether a host
 * result can be kept (tiny, huge, cancelling, exact halves). */
static void fpx_operands(const FpForm* f, Format fmt, uint64_t* a, uint64_t* b, uint64_t* z) {
    const int kind = below(7);
    const int e = fmt.bias;
    switch (kind) {
    case 0:
        *a = random_fp(fmt, 0, 0, 0);
        *b = random_fp(fmt, 0, 0, 0);
        *z = random_fp(fmt, 0, 0, 0);
        break;
    /* In 32 bits the exponent fields are 1 to 63 and 64 to 126, so the product's field falls
       between about -62 and 62. That covers both sides of the step into subnormals. */
    case 1: /* tiny results */
        *a = make(fmt, below(2), 1 + below(e / 2), next64());
        *b = make(fmt, below(2), e - e / 2 + below(e / 2), next64());
        *z = make(fmt, below(2), below(40), next64());
        break;
    /* In 32 bits the product's exponent field runs from about 192 to 316, and finite values end at
       254, so some products overflow and others just fit. */
    case 2: /* huge results */
        *a = make(fmt, below(2), fmt.ones - 1 - below(e / 2), next64());
        *b = make(fmt, below(2), e + below(e / 2), next64());
        *z = make(fmt, below(2), fmt.ones - 1 - below(8), next64());
        break;
    case 3: { /* short significands: products and sums on exact halves */
        /* Keeps the top 12 fraction bits, 13 with the implicit one. A product then has at most 26
           significant bits against the 24 of a 32-bit float, so exact halves come up often. */
        const uint64_t keep = ~((UINT64_C(1) << (fmt.frac - 12)) - 1);
        *a = make(fmt, below(2), e - 2 + below(5), next64() & keep);
        *b = make(fmt, below(2), e - 2 + below(5), next64() & keep);
        *z = below(2) ? 0 : make(fmt, below(2), e - 30 - below(40), next64());
        break;
    }
    case 4: { /* cancellation */
        *a = make(fmt, below(2), e - 20 + below(40), next64());
        *b = *a ^ (next64() & 0xff) ^ ((uint64_t)below(2) << (fmt.width - 1));
        /* z becomes the negated rounded product moved by up to two units, so a*b + z cancels down
           to little more than the product's rounding error. The multiplication runs in the
           operands' own type, and the 32-bit sum keeps the upper half of z clear. */
        if (fmt.width == 32) {
            float x, y, p;
            uint32_t w = (uint32_t)*a, v = (uint32_t)*b, r;
            memcpy(&x, &w, 4);
            memcpy(&y, &v, 4);
            p = -(x * y);
            memcpy(&r, &p, 4);
            *z = r + (uint32_t)(below(5) - 2);
        } else {
            double x, y, p;
            memcpy(&x, a, 8);
            memcpy(&y, b, 8);
            p = -(x * y);
            memcpy(z, &p, 8);
            *z += (uint64_t)(below(5) - 2);
        }
        break;
    }
    case 5: /* near one, where 2 - a*b and 3 - a*b stay normal */
        *a = make(fmt, below(2), e - 1 + below(2), next64());
        *b = make(fmt, below(2), e - 1 + below(3), next64());
        *z = make(fmt, below(2), e - 1 + below(3), next64());
        break;
    default:
        *a = random_fp(fmt, 1, 0, 0);
        *b = random_fp(fmt, 1, 0, 0);
        *z = random_fp(fmt, 1, 0, 0);
        break;
    }
    /* Clears the sign in three draws of four. The rest keep theirs, so negative operands, whose
       root is a NaN, still occur. */
    if (f->op == FPX_SQRT && below(4)) *a &= ~(UINT64_C(1) << (fmt.width - 1));
}

static void fpx_form(int form, int random_cases) {
    const FpForm* f = &fp_forms[form];
    const Format fmt = format_of(f->fp_bits);
    uint64_t specials[128];
    int n = fp_specials(fmt, specials), i, j;
    /* With 110 special values, the step of 3 pairs each a with 37 values of b, about 4000 cases
       instead of 12100. A square root ignores b, so its step of n runs each a once. */
    for (i = 0; i < n; ++i)
        for (j = 0; j < n; j += (f->op == FPX_SQRT ? n : 3))
            run(form, 0, 0, specials[i], specials[j], specials[(i + j) % n]);
    for (i = 0; i < random_cases; ++i) {
        uint64_t a, b, z;
        fpx_operands(f, fmt, &a, &b, &z);
        run(form, 0, 0, a, b, z);
    }
}

int main(int argc, char** argv) {
    int random_cases, form;
    if (argc != 4) {
        fprintf(stderr, "usage: %s <random cases per form> <seed> <output>\n", argv[0]);
        return 2;
    }
    random_cases = atoi(argv[1]);
    /* Base 0 accepts the seed in decimal or, with a 0x prefix, in hexadecimal. */
    rng_state = strtoull(argv[2], NULL, 0);
    out = fopen(argv[3], "wb");
    if (!out) {
        perror(argv[3]);
        return 1;
    }
    for (form = 0; form < FP_FORM_COUNT; ++form) {
        if (fp_forms[form].kind == FP_FPX) fpx_form(form, random_cases);
        else conversion_form(form, random_cases);
    }
    /* Buffered records may reach the disk only here, so a full disk can show up as a failed close
       after every fwrite succeeded. */
    if (fclose(out) != 0) {
        perror(argv[3]);
        return 1;
    }
    printf("%lu cases, %d forms\n", written, FP_FORM_COUNT);
    return 0;
}

/* Runs of floating-point words with no other word between them, as the
   lifter computes them together and tests them once: every lane of every
   word in turn meets a NaN, an infinity, a subnormal, a zero, an overflow or
   an underflow, under FPCR modes with FPSR.IXC clear and set. Loads and
   stores of SIMD&FP registers, single and in pairs, compares and words
   that move lanes stand inside the runs too, and loads after stores at another base register, whose bytes
   may meet the stores'. Each case prints the registers the runs write, what
   they store and FPSR. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct {
  uint32_t s[8][4]; /* q1-q8 as single lanes */
} Input;

static const uint32_t kSpecial[] = {
    0x7fc00000u, 0x7fa00001u, 0xffc00123u,  /* quiet, signalling, negative NaN */
    0x7f800000u, 0xff800000u,               /* infinities */
    0x00000001u, 0x00400000u, 0x80012345u,  /* subnormals */
    0x00000000u, 0x80000000u,               /* zeros */
    0x7f7fffffu, 0x00800000u, 0x5f000000u, 0x20000000u, /* largest, smallest normal, 2^63, 2^-63 */
    0x3f800000u, 0xbfc00000u, 0x3eaaaaabu,  /* 1, -1.5, 1/3 */
};

static uint64_t g_state = 0x9e3779b97f4a7c15ull;

static uint32_t next(void) {
  g_state = g_state * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)(g_state >> 32);
}

/* An ordinary value between 2^-15 and 2^17 in magnitude. */
static uint32_t ordinary(void) {
  const uint32_t r = next();
  return (r & 0x80000000u) | ((0x70u + r % 0x20u) << 23) | (next() & 0x7fffffu);
}

/* Half the cases hold ordinary values alone (their runs are kept whole
   where the gate is open), the others one or two special values in any
   register and lane. */
static void fill(Input* in) {
  for (int r = 0; r < 8; r++)
    for (int l = 0; l < 4; l++) in->s[r][l] = ordinary();
  const uint32_t k = next() % 4;
  for (uint32_t i = 0; i < k / 2 + (k & 1); i++) {
    const uint32_t at = next();
    in->s[at % 8][(at >> 3) % 4] = kSpecial[(at >> 5) % (sizeof kSpecial / sizeof kSpecial[0])];
  }
}

static uint64_t fpsr_read(void) {
  uint64_t v;
  __asm__ volatile("mrs %0, fpsr" : "=r"(v));
  return v;
}

static void fp_set(uint64_t fpcr, uint64_t fpsr) {
  __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, %1" ::"r"(fpcr), "r"(fpsr));
}

#define OUT 18
/* q1-q8 from the input, and the registers both runs write. */
#define LOAD_INPUTS "ldp q1, q2, [%0]\n\tldp q3, q4, [%0, #32]\n\tldp q5, q6, [%0, #64]\n\tldp q7, q8, [%0, #96]\n\t"
#define LOW_VECTORS                                                                                              \
  "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16", \
      "v17", "v18"

/* Single-precision vector words: by vector and by element, two and four
   lanes, results read again inside the run; a register loaded in the
   middle, and stored there before it changes. */
static void vector_single(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul v0.4s, v1.4s, v2.4s\n\t"
      "fmla v0.4s, v3.4s, v4.s[1]\n\t"
      "fadd v9.4s, v0.4s, v5.4s\n\t"
      "ldr q17, [%0, #48]\n\t"
      "fmls v9.4s, v6.4s, v7.4s\n\t"
      "fsub v10.2s, v9.2s, v8.2s\n\t"
      "fmul v11.4s, v9.4s, v17.s[3]\n\t"
      "ldr s18, [%0, #20]\n\t"
      "fmul v12.4s, v2.4s, v2.4s\n\t"
      "fsqrt v12.4s, v12.4s\n\t"
      "str q12, [%1, #128]\n\t"
      "fdiv v13.4s, v12.4s, v3.4s\n\t"
      "str s13, [%1, #144]\n\t"
      "fmul v12.4s, v12.4s, v18.s[0]\n\t"
      "fabd v14.4s, v13.4s, v0.4s\n\t"
      "fmax v15.4s, v14.4s, v4.4s\n\t"
      "faddp v16.4s, v15.4s, v11.4s\n\t"
      "fmla v8.2s, v16.2s, v5.2s\n\t"
      "stp q0, q9, [%1]\n\tstp q10, q11, [%1, #32]\n\tstp q12, q13, [%1, #64]\n\t"
      "stp q14, q8, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "memory");
}

/* The same lanes as doubles, and scalar words of both sizes. */
static void double_and_scalar(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul v0.2d, v1.2d, v2.2d\n\t"
      "fmla v0.2d, v3.2d, v4.d[1]\n\t"
      "fadd v9.2d, v0.2d, v5.2d\n\t"
      "fmls v9.2d, v6.2d, v7.2d\n\t"
      "fmul v10.2d, v9.2d, v9.2d\n\t"
      "fsqrt v10.2d, v10.2d\n\t"
      "fmadd s11, s1, s2, s3\n\t"
      "fnmsub s12, s11, s4, s5\n\t"
      "fmul s13, s12, s6\n\t"
      "fdiv s14, s13, s7\n\t"
      "fmul s15, s14, s14\n\t"
      "fsqrt s15, s15\n\t"
      "fmsub d16, d1, d2, d3\n\t"
      "fnmadd d17, d16, d4, d5\n\t"
      "ldr d24, [%0, #8]\n\t"
      "fsub d18, d17, d24\n\t"
      "fdiv d19, d18, d7\n\t"
      "str d19, [%1, #128]\n\t"
      "fmin d20, d19, d8\n\t"
      "fmul s21, s13, v2.s[2]\n\t"
      "fmla s21, s12, v3.s[1]\n\t"
      "fmul d22, d20, v3.d[1]\n\t"
      "fadd s23, s15, s21\n\t"
      "stp q0, q9, [%1]\n\tstp q10, q11, [%1, #32]\n\tstp q12, q15, [%1, #64]\n\t"
      "stp q19, q23, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "v23", "v24", "memory");
}

/* Vector words that only move lanes (DUP, INS, EXT, ZIP1, MOVI and the
   scalar MOV from an element) inside runs, with loads and stores at
   negative offsets from a base register; the moved lanes meet products with
   zero factors, scalar and vector. */
static void moves_and_offsets(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "add x9, %0, #64\n\t"
      "add x10, %1, #160\n\t"
      "movi v11.2d, #0\n\t"
      "fmul v0.4s, v1.4s, v2.4s\n\t"
      "dup v9.4s, v0.s[2]\n\t"
      "ldur q17, [x9, #-16]\n\t"
      "fmla v9.4s, v17.4s, v3.s[0]\n\t"
      "mov d10, v9.d[1]\n\t"
      "ldur d18, [x9, #-40]\n\t"
      "fadd d10, d10, d18\n\t"
      "movi d16, #0\n\t"
      "fmul d16, d16, d10\n\t"
      "mov v11.s[1], v0.s[3]\n\t"
      "ext v12.16b, v9.16b, v0.16b, #4\n\t"
      "fmul v12.4s, v12.4s, v11.4s\n\t"
      "stur q12, [x10, #-24]\n\t"
      "zip1 v13.4s, v12.4s, v9.4s\n\t"
      "fsub v13.4s, v13.4s, v5.4s\n\t"
      "fmul d14, d10, d16\n\t"
      "stur s13, [x10, #-4]\n\t"
      "stp q0, q9, [%1]\n\tstp q10, q11, [%1, #32]\n\tstp q12, q13, [%1, #64]\n\t"
      "stp q14, q16, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "x9", "x10", "memory");
}

/* Results that later words of the run take whole into sums, fused
   products, products and roots, and results they take in part or not at
   all: two of four lanes, one lane by element, a divisor, a maximum, a
   result overwritten before it is read, single lanes read as a double, a
   sum in front of the first scalar product of its precision. A NaN or an
   infinity in any lane of any of them must still send the run to its words
   one by one. */
static void consumed_results(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fadd s27, s8, s1\n\t"
      "fmul v0.4s, v1.4s, v2.4s\n\t"
      "fadd v9.4s, v0.4s, v3.4s\n\t"
      "fmla v9.4s, v4.4s, v5.4s\n\t"
      "fsqrt v9.4s, v9.4s\n\t"
      "fmul v10.4s, v1.4s, v6.4s\n\t"
      "fadd v11.2s, v10.2s, v7.2s\n\t"
      "fmul v12.4s, v2.4s, v7.4s\n\t"
      "fmul v13.4s, v8.4s, v12.s[1]\n\t"
      "fmul v14.4s, v3.4s, v8.4s\n\t"
      "fdiv v15.4s, v5.4s, v14.4s\n\t"
      "fmul v16.4s, v4.4s, v6.4s\n\t"
      "fmax v17.4s, v16.4s, v1.4s\n\t"
      "fmul v18.4s, v5.4s, v8.4s\n\t"
      "fsub v18.4s, v1.4s, v2.4s\n\t"
      "fadd v19.4s, v18.4s, v3.4s\n\t"
      "fmul d20, d1, d2\n\t"
      "fadd d20, d20, d3\n\t"
      "fmul s21, s4, s5\n\t"
      "fadd v22.4s, v21.4s, v6.4s\n\t"
      "fmul v23.2d, v1.2d, v2.2d\n\t"
      "fadd d24, d23, d7\n\t"
      "fmul s25, s6, s7\n\t"
      "fadd d26, d25, d8\n\t"
      "stp q9, q11, [%1]\n\tstp q13, q15, [%1, #32]\n\tstp q17, q19, [%1, #64]\n\t"
      "stp q20, q22, [%1, #96]\n\tstp q24, q26, [%1, #128]\n\tstp q10, q12, [%1, #160]\n\t"
      "str q27, [%1, #192]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "memory");
}

/* Results that later words take in part only, each from inputs of its own,
   so that a special value in the other lanes reaches no other result; the
   run's first product has two lanes. */
static void partly_consumed(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul v16.2s, v6.2s, v7.2s\n\t"
      "fmul v10.4s, v1.4s, v2.4s\n\t"
      "fadd v11.2s, v10.2s, v3.2s\n\t"
      "fmul v12.4s, v4.4s, v5.4s\n\t"
      "fmul v13.4s, v6.4s, v12.s[1]\n\t"
      "fmul v14.4s, v7.4s, v8.4s\n\t"
      "fdiv v15.4s, v3.4s, v14.4s\n\t"
      "stp q10, q11, [%1]\n\tstp q12, q13, [%1, #32]\n\tstp q14, q15, [%1, #64]\n\tstr q16, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "memory");
}

/* A run's first product whose result no later word takes, from factors
   2^56 times the inputs (their exponents raised by an integer add), so that
   about half the cases overflow in some lane: the product's own term must
   still reach the run's test. */
static void first_product(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "movi v30.4s, #0x1c, lsl #24\n\t"
      "add v20.4s, v1.4s, v30.4s\n\t"
      "add v21.4s, v2.4s, v30.4s\n\t"
      "fmul v16.4s, v20.4s, v21.4s\n\t"
      "fadd v17.4s, v3.4s, v4.4s\n\t"
      "stp q16, q17, [%1]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v20", "v21", "v30", "memory");
}

/* Squares, whose magnitudes the run takes as they are (underflowing,
   overflowing and NaN where a lane pair is subnormal, large or a NaN), and
   roots that later words take whole: of a sum of squares into a product
   (as a distance's cube), of an input (a NaN where it is negative) into a
   product, one read only as a divisor and one that no word reads, whose
   own terms must stay. */
static void squares_and_roots(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul d9, d1, d1\n\t"
      "fmul d10, d2, d2\n\t"
      "fadd d11, d9, d10\n\t"
      "fsqrt d12, d11\n\t"
      "fmul d13, d11, d12\n\t"
      "fdiv d14, d3, d13\n\t"
      "fsqrt d15, d4\n\t"
      "fmul d16, d15, d5\n\t"
      "fsqrt d17, d6\n\t"
      "fdiv d18, d7, d17\n\t"
      "fmul s19, s8, s8\n\t"
      "fsqrt s20, s19\n\t"
      "fadd s21, s20, s1\n\t"
      "fmul s22, s5, s5\n\t"
      "fsub s22, s22, s6\n\t"
      "fsqrt d23, d7\n\t"
      "stp q9, q10, [%1]\n\tstp q11, q12, [%1, #32]\n\tstp q13, q14, [%1, #64]\n\t"
      "stp q15, q16, [%1, #96]\n\tstp q17, q18, [%1, #128]\n\tstp q19, q20, [%1, #160]\n\t"
      "stp q21, q22, [%1, #192]\n\tstr q23, [%1, #224]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "v23", "memory");
}

/* Products after words that name their minimum first: a difference that
   the product takes whole (which then gives the minimum its magnitudes),
   a sum and a root whose own terms stay (a NaN or an infinity in them must
   still end the run), each in front of a product of its precision and
   shape. */
static void first_changes(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fsub d9, d1, d2\n\t"
      "fmul d10, d9, d3\n\t"
      "fadd v11.4s, v1.4s, v2.4s\n\t"
      "fmul v12.4s, v6.4s, v7.4s\n\t"
      "fsqrt s13, s8\n\t"
      "fmul s14, s6, s7\n\t"
      "fsub v15.2d, v4.2d, v5.2d\n\t"
      "fmul v16.2d, v15.2d, v7.2d\n\t"
      "stp q10, q11, [%1]\n\tstp q12, q13, [%1, #32]\n\tstp q14, q16, [%1, #64]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "memory");
}

/* Stores, then loads at a base register `apart` bytes away: the loads'
   bytes [0, 28) meet the stores' [-4, 24) from -31 to 23 (one byte in;
   apart at -32 and 24); each of them widens the range before it at one
   end. At the stores' own base a load beside them and, after the second
   stores, one into the first. Then results (of q5-q8, which `probe` makes
   overflow) read before they are overwritten only as a divisor (of zeros,
   whose quotients are zeros), by a single-precision word (a double), by a
   word on two lanes (four) and by element (another lane). A D and an S
   register loaded in a run and kept as they are (NaNs among them). */
static void stores_then_loads(const Input* in, uint32_t out[OUT][4], long apart) {
  uint8_t scratch[112];
  memset(scratch, 0x5a, sizeof scratch); /* no byte as the stores leave it */
  __asm__ volatile(
      LOAD_INPUTS
      "add x10, %1, %2\n\t"
      "fmul v0.2d, v1.2d, v2.2d\n\t"
      "fadd d9, d3, d4\n\t"
      "str q0, [%1]\n\t"
      "str d9, [%1, #16]\n\t"
      "stur s9, [%1, #-4]\n\t"
      "ldr d12, [%1, #24]\n\t"
      "fsub d12, d12, d2\n\t"
      "ldr d11, [x10, #16]\n\t"
      "ldr q10, [x10]\n\t"
      "ldr s23, [x10, #24]\n\t"
      "fmul v10.2d, v10.2d, v3.2d\n\t"
      "fadd d11, d11, d4\n\t"
      "fadd s23, s23, s1\n\t"
      "str q10, [x10]\n\t"
      "str d11, [x10, #16]\n\t"
      "str s23, [x10, #24]\n\t"
      "ldr s13, [%1, #12]\n\t"
      "ldr d24, [%0, #40]\n\t"
      "ldr s25, [%0, #84]\n\t"
      "fmul s13, s13, s1\n\t"
      "movi v22.2d, #0\n\t"
      "fmul v14.2d, v5.2d, v6.2d\n\t"
      "fdiv v15.2d, v22.2d, v14.2d\n\t"
      "fmul v14.2d, v1.2d, v2.2d\n\t"
      "fmul d16, d7, d7\n\t"
      "fadd s17, s16, s1\n\t"
      "fmul d16, d1, d2\n\t"
      "fmul v18.4s, v8.4s, v8.4s\n\t"
      "fadd v19.2s, v18.2s, v1.2s\n\t"
      "fmul v18.4s, v1.4s, v2.4s\n\t"
      "fmul v20.2d, v6.2d, v6.2d\n\t"
      "fmul v21.2d, v1.2d, v20.d[1]\n\t"
      "fmul v20.2d, v1.2d, v2.2d\n\t"
      "stp q0, q9, [%3]\n\tstp q10, q11, [%3, #32]\n\tstp q12, q13, [%3, #64]\n\t"
      "stp q15, q17, [%3, #96]\n\tstp q19, q21, [%3, #128]\n\tstp q24, q25, [%3, #160]\n\t"
      :
      : "r"(in), "r"(scratch + 40), "r"(apart), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "v23", "v24", "v25", "x10", "memory");
  memcpy(out[12], scratch + 16, 96);
}

/* Products by one value, a quotient (as a distance's inverse cube), of
   factors whose magnitudes the run's minimum holds: a scalar product by it
   either way round and a vector one by its lane. Probes make such a product
   underflow (scalar 0, vector 1) or overflow (2) while its factors and the
   quotient are normal, and the quotient a zero (3), an infinity (4) or a
   NaN (5). */
static void products_by_one_value(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul d9, d1, d2\n\t"
      "fmul d10, d3, d4\n\t"
      "fmul v11.2d, v5.2d, v6.2d\n\t"
      "fdiv d12, d7, d8\n\t"
      "fmul d13, d9, d12\n\t"
      "fmul d14, d12, d10\n\t"
      "fmul v15.2d, v11.2d, v12.d[0]\n\t"
      "fsub d16, d13, d14\n\t"
      "stp q9, q10, [%1]\n\tstp q11, q12, [%1, #32]\n\tstp q13, q14, [%1, #64]\n\tstp q15, q16, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "memory");
}

static void by_one_value_probe(Input* in, int probe) {
  const double tiny = 0x1p-300, small = 0x1p-450, huge = 0x1p500, big = 0x1p400, one = 1.0, zero = 0.0;
  const double large = 0x1p200, nan = __builtin_nan("");
  if (probe == 0) memcpy(in->s[0], &tiny, 8), memcpy(in->s[1], &tiny, 8);
  if (probe == 1) memcpy(in->s[4] + 2, &tiny, 8), memcpy(in->s[5] + 2, &tiny, 8);
  if (probe <= 1) memcpy(in->s[6], &small, 8), memcpy(in->s[7], &one, 8);
  if (probe == 2) memcpy(in->s[2], &huge, 8), memcpy(in->s[3], &big, 8), memcpy(in->s[6], &large, 8);
  if (probe == 2) memcpy(in->s[7], &one, 8);
  if (probe == 3) memcpy(in->s[6], &zero, 8);
  if (probe == 4) memcpy(in->s[7], &zero, 8);
  if (probe == 5) memcpy(in->s[6], &nan, 8);
}

/* The input with one product that overflows where only a divisor (0), a
   single-precision word (1), a word on two of its four lanes (2) or
   another lane (3) reads it. */
static void overflowing(Input* in, int probe) {
  const double huge = 1e300, big = 1e10, large = 1e200;
  if (probe == 0) memcpy(in->s[4], &huge, 8), memcpy(in->s[5], &big, 8);
  if (probe == 1) memcpy(in->s[6], &huge, 8);
  if (probe == 2) in->s[7][3] = 0x7e967699u; /* 1e38 */
  if (probe == 3) memcpy(in->s[5], &large, 8);
}

/* Integers converted inside runs: SCVTF and UCVTF from W and X registers
   and from S and D registers, between products and sums of their results,
   then conversions back into general registers, which go on with the run
   (stored where it is kept). The integers are the
   inputs' bits shifted right by varying amounts: some convert exactly,
   some round. */
static void conversions(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "ldp w9, w10, [%0, #16]\n\t"
      "ldr x11, [%0, #40]\n\t"
      "and w12, w9, #31\n\t"
      "asr w9, w9, w12\n\t"
      "lsr x11, x11, x12\n\t"
      "fmul s0, s1, s2\n\t"
      "scvtf s9, w9\n\t"
      "fmadd s10, s9, s3, s0\n\t"
      "ucvtf d11, x11\n\t"
      "fmul d12, d11, d4\n\t"
      "scvtf s13, s5\n\t"
      "fadd s14, s13, s10\n\t"
      "ucvtf d15, d6\n\t"
      "fdiv d16, d15, d12\n\t"
      "ucvtf s17, w10\n\t"
      "scvtf d18, x11\n\t"
      "fmul d18, d18, d16\n\t"
      "fcvtzs w13, s14\n\t"
      "fcvtzu x14, d16\n\t"
      "stp q0, q9, [%1]\n\tstp q10, q11, [%1, #32]\n\tstp q12, q13, [%1, #64]\n\t"
      "stp q14, q15, [%1, #96]\n\tstp q16, q17, [%1, #128]\n\tstr q18, [%1, #160]\n\t"
      "stp x13, x14, [%1, #176]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "x9", "x10", "x11", "x12", "x13", "x14", "memory");
}

/* Integer words inside runs: an ADD of a base after the run's last access
   through it, a bitfield move and a MADD of registers the rest of the run
   does not name, post- and pre-indexed loads and a post-indexed store,
   whose steps a kept run makes after its stores, and an ADDS, whose flags
   it makes too. A word that names a stepped register again (a pre-indexed
   load, a conversion of a shifted copy's source) ends the run; the next run
   reads the stepped registers. The general registers are printed too (the
   bases as offsets). */
static void integer_words(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "mov x9, %0\n\t"
      "mov x11, %0\n\t"
      "add x12, %1, #192\n\t"
      "add x15, %0, #64\n\t"
      "ldp w10, w16, [%0, #20]\n\t"
      "fmul v0.4s, v1.4s, v2.4s\n\t"
      "ldp s17, s18, [x9, #8]\n\t"
      "add x9, x9, #48\n\t"
      "fmadd s19, s17, s3, s4\n\t"
      "ldr q20, [x11], #32\n\t"
      "ubfx x13, x10, #4, #8\n\t"
      "fmla v0.4s, v20.4s, v5.s[1]\n\t"
      "madd w16, w16, w10, w13\n\t"
      "str q0, [x12], #16\n\t"
      "ldr s25, [x15, #4]!\n\t"
      "fmul s21, s19, s18\n\t"
      "fmadd s21, s25, s21, s6\n\t"
      "ldr q22, [x11, #-16]!\n\t"
      "fadd v23.4s, v22.4s, v0.4s\n\t"
      "lsl x14, x13, #3\n\t"
      "fmul v24.4s, v23.4s, v23.4s\n\t"
      "stp s21, s19, [x12, #-8]\n\t"
      "fmul s24, s24, s21\n\t"
      "scvtf s26, w14\n\t"
      "fmul s26, s26, s7\n\t"
      "adds x10, x10, x16\n\t"
      "fadd s27, s26, s8\n\t"
      "fmul s27, s27, s27\n\t"
      "sub x9, x9, %0\n\tsub x11, x11, %0\n\tsub x12, x12, %1\n\tsub x15, x15, %0\n\t"
      "stp q0, q19, [%1]\n\tstp q20, q21, [%1, #32]\n\tstp q22, q23, [%1, #64]\n\t"
      "stp q24, q25, [%1, #96]\n\tstp q26, q27, [%1, #128]\n\t"
      "stp x9, x11, [%1, #160]\n\tstp x12, x13, [%1, #176]\n\tstp x14, x15, [%1, #224]\n\t"
      "stp x16, x10, [%1, #240]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "x9", "x10", "x11", "x12",
        "x13", "x14", "x15", "x16", "cc", "memory");
}

/* Integer words between the loads that start a run and its first attempt,
   as a matrix row's inner loop has them (`ldr d1; mov x2, x19; ldr d0;
   fmul`): a copy of a base the next loads read, and a shift in front of the
   next run's first attempt. A word that would go on with a run but reads a
   register written in front of its first attempt (before the attempt and
   after it) starts the run again behind those words. The general registers
   are printed too (as offsets). */
static void integers_in_front(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      "mov x9, %0\n\t"
      "add x10, %0, #32\n\t"
      "add x13, %0, #8\n\t"
      "add x14, %0, #16\n\t"
      "ldr d17, [x9, #16]\n\t"
      "mov x11, x9\n\t"
      "ldr d18, [x9, #24]\n\t"
      "fmul d19, d17, d18\n\t"
      "fmul d26, d19, d17\n\t"
      "ldr d20, [x10, #8]\n\t"
      "add x13, x11, #40\n\t"
      "ldr d22, [x13]\n\t"
      "lsl x12, x11, #2\n\t"
      "fadd d21, d19, d20\n\t"
      "ldr d23, [x11, #88]\n\t"
      "fdiv d24, d22, d23\n\t"
      "fsub d25, d24, d21\n\t"
      "stp q17, q18, [%1]\n\tstp q19, q20, [%1, #32]\n\tstp q21, q22, [%1, #64]\n\t"
      "stp q23, q24, [%1, #96]\n\tstp q25, q26, [%1, #128]\n\t"
      "csel x15, x9, x9, eq\n\t"
      "ldr d27, [x9, #32]\n\t"
      "add x14, x9, #64\n\t"
      "ldr d30, [x14, #8]\n\t"
      "fmul d28, d27, d27\n\t"
      "fmul d29, d28, d30\n\t"
      "stp d27, d28, [%1, #192]\n\tstp d29, d30, [%1, #208]\n\t"
      "csel x15, x9, x9, eq\n\t"
      "ldr d27, [x9, #48]\n\t"
      "add x15, x9, #80\n\t"
      "fmul d28, d27, d27\n\t"
      "fmul d29, d28, d27\n\t"
      "ldr d30, [x15, #8]\n\t"
      "fadd d31, d29, d30\n\t"
      "stp d27, d28, [%1, #224]\n\tstp d29, d31, [%1, #240]\n\t"
      "sub x10, x10, %0\n\tsub x11, x11, %0\n\tsub x12, x12, %0, lsl #2\n\tsub x13, x13, %0\n\t"
      "sub x14, x14, %0\n\tsub x15, x15, %0\n\t"
      "stp x10, x11, [%1, #160]\n\tstp x12, x13, [%1, #176]\n\tstp x14, x15, [%1, #256]\n\t"
      :
      : "r"(in), "r"(out)
      : "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31",
        "x9", "x10", "x11", "x12", "x13", "x14", "x15", "cc", "memory");
}

/* A base's ADRP made again in front of each load through it inside a run,
   as compilers write loads of constants, and a register set to the same
   constant twice and then to another, which a later conversion reads: the
   repeats change nothing, the other constant ends the run. */
static const double kConstants[2] = {1.5, -2.25};

static void constants_again(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "adrp x15, %2\n\t"
      "fmul d0, d1, d2\n\t"
      "ldr d21, [x15, #:lo12:%2]\n\t"
      "adrp x15, %2\n\t"
      "fmul d9, d21, d3\n\t"
      "ldr d22, [x15, #:lo12:%2+8]\n\t"
      "fadd d10, d22, d9\n\t"
      "mov x16, #5\n\t"
      "mov x16, #5\n\t"
      "scvtf d11, x16\n\t"
      "fmul d11, d11, d10\n\t"
      "mov x16, #7\n\t"
      "scvtf d12, x16\n\t"
      "fmul d12, d12, d4\n\t"
      "stp q0, q9, [%1]\n\tstp q10, q11, [%1, #32]\n\tstp q12, q21, [%1, #64]\n\t"
      "str q22, [%1, #96]\n\tstr x16, [%1, #112]\n\t"
      :
      : "r"(in), "r"(out), "S"(kConstants)
      : LOW_VECTORS, "v21", "v22", "x15", "x16", "memory");
}

/* Scalar products and fused products with a zero factor inside a run, as
   an affine transform's last row makes them, next to factors that are
   infinities, NaNs or subnormals or products that overflowed or underflowed
   before them; a quotient of zero by a power that overflows or underflows,
   which only the quotient takes. */
static void zero_factors(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "movi d9, #0\n\t"
      "fmul s10, s1, s2\n\t"
      "fmul s11, s10, s9\n\t"
      "fmadd s12, s9, s3, s4\n\t"
      "fmadd s13, s10, s9, s12\n\t"
      "fmul s14, s5, s6\n\t"
      "fmul s15, s14, s14\n\t"
      "fmadd s16, s15, s9, s7\n\t"
      "fmul d17, d1, d9\n\t"
      "fmadd d18, d2, d9, d3\n\t"
      "fmul d19, d17, d4\n\t"
      "fmul s22, s8, s8\n\t"
      "fmul s22, s22, s22\n\t"
      "fmul s22, s22, s22\n\t"
      "fmul s22, s22, s22\n\t"
      "fmul s22, s22, s22\n\t"
      "fdiv s20, s9, s22\n\t"
      "fmul s21, s9, s8\n\t"
      "stp q10, q11, [%1]\n\tstp q12, q13, [%1, #32]\n\tstp q14, q15, [%1, #64]\n\t"
      "stp q16, q17, [%1, #96]\n\tstp q18, q19, [%1, #128]\n\tstp q20, q21, [%1, #160]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "memory");
}

/* Scalar double quotients inside a run of differences that may cancel to
   zero, as Newton steps' residues do: as the run's first product, by an
   input (an infinity, a zero, a NaN, a subnormal or an ordinary value) and
   by a product of the run that may overflow, whose own test only the
   quotient takes; of an input by a root, of a square by its root and of a
   product by one of its factors. `zero_dividend_probe` makes the
   differences zeros and puts the divisors into the inputs. */
static void zero_dividends(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fsub d20, d1, d8\n\t"
      "fdiv d9, d20, d2\n\t"
      "fmul d10, d3, d4\n\t"
      "fsub d21, d5, d6\n\t"
      "fdiv d11, d21, d10\n\t"
      "fsqrt d12, d6\n\t"
      "fdiv d13, d7, d12\n\t"
      "fmul d14, d12, d12\n\t"
      "fdiv d15, d14, d12\n\t"
      "fmul d16, d1, d8\n\t"
      "fdiv d17, d16, d8\n\t"
      "fadd d18, d9, d11\n\t"
      "stp q9, q11, [%1]\n\tstp q12, q13, [%1, #32]\n\tstp q14, q15, [%1, #64]\n\t"
      "stp q16, q17, [%1, #96]\n\tstp q18, q20, [%1, #128]\n\tstr q21, [%1, #160]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v20", "v21", "memory");
}

static void zero_dividend_probe(Input* in, int probe) {
  static const uint64_t kDivisors[] = {
      0x7ff0000000000000ull, 0xfff0000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull,
      0x7ff8000000000000ull, 0x0000000000000001ull, 0x0010000000000000ull, 0x3ff0000000000000ull,
  };
  const uint64_t huge = 0x7e37e43c8800759cull; /* 1e300 */
  const uint64_t divisor = kDivisors[next() % (sizeof kDivisors / sizeof kDivisors[0])];
  /* Equal values, whose difference is zero (a NaN for infinities). */
  if (probe == 0) memcpy(in->s[7], in->s[0], 8), memcpy(in->s[1], &divisor, 8);
  /* The product overflows or not: 1e300 times the input's value. */
  if (probe == 1) memcpy(in->s[5], in->s[4], 8), memcpy(in->s[2], &huge, 8);
  if (probe == 2) memcpy(in->s[5], &divisor, 8), memcpy(in->s[4], &divisor, 8);
  if (probe == 3) memcpy(in->s[0], &divisor, 8), memcpy(in->s[7], &divisor, 8);
}

/* Pairs of D and S registers loaded and stored inside runs (LDP, STP): a
   pair loaded from bytes a pair stored just before at the same base (the
   run ends in front of it), and one loaded at another base after a store,
   `apart` bytes from the stored ones, which may meet them. */
static void pairs(const Input* in, uint32_t out[OUT][4], long apart) {
  uint64_t scratch[4] = {0};
  __asm__ volatile(
      "ldp d1, d2, [%0]\n\t"
      "fmul d3, d1, d2\n\t"
      "ldp s4, s5, [%0, #40]\n\t"
      "fadd d6, d3, d1\n\t"
      "fdiv s7, s4, s5\n\t"
      "stp d6, d3, [%2]\n\t"
      "fsub d9, d6, d2\n\t"
      "ldp d10, d11, [%2, #8]\n\t"
      "fmul d12, d10, d11\n\t"
      "stp s7, s4, [%1, #64]\n\t"
      "ldp d13, d14, [%3]\n\t"
      "fadd d15, d13, d14\n\t"
      "fmul d16, d15, d9\n\t"
      "stp d15, d16, [%1, #96]\n\t"
      "str d12, [%1, #112]\n\t"
      "stp q9, q6, [%1]\n\tstp q3, q7, [%1, #32]\n\t"
      :
      : "r"(in), "r"(out), "r"(scratch), "r"((const char*)out + 64 + apart)
      : LOW_VECTORS, "memory");
}

/* Compares inside runs: FCMP and FCMPE of results and inputs (a NaN there
   ends the run; FCMPE's raises IOC), one against zero, the flags of the
   last one read by a conditional select and a branch after the run and by
   MRS NZCV, and two in one run, the first one's flags overwritten. */
static void compares(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul d9, d1, d2\n\t"
      "fcmp d9, d3\n\t"
      "fadd d10, d9, d4\n\t"
      "fcmpe s5, s6\n\t"
      "fsub d11, d10, d7\n\t"
      "mrs x9, nzcv\n\t"
      "csel x10, x9, xzr, gt\n\t"
      "b.vs 1f\n\t"
      "orr x10, x10, #1\n\t"
      "1:\n\t"
      "stp x9, x10, [%1, #64]\n\t"
      "fdiv s12, s1, s2\n\t"
      "fcmp d11, #0.0\n\t"
      "fmul s13, s12, s3\n\t"
      "mrs x11, nzcv\n\t"
      "str x11, [%1, #80]\n\t"
      "stp q9, q10, [%1]\n\tstp q11, q12, [%1, #32]\n\tstr q13, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "x9", "x10", "x11", "cc", "memory");
}

/* Single precision at the edges of what a run takes without its words:
   factors, dividends and fused products' addends zero or at least 2^-40,
   divisors below 2^63. Fused products whose addends are earlier products
   and sums, which nearly cancel (a product added and taken away again
   leaves its rounding error, on the grid of its factors' last bits), their
   squares, quotients by them and by values about 2^63, by vector and by
   element, and a lane moved to a scalar; a product's rounding error that
   no later word takes. `grid_probe` puts such values into the inputs. */
static void grids(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul s9, s1, s2\n\t"
      "fmadd s10, s3, s4, s9\n\t"
      "fmsub s11, s3, s4, s10\n\t"
      "fmadd s12, s5, s6, s11\n\t"
      "fmul s13, s12, s12\n\t"
      "fmadd s14, s12, s7, s13\n\t"
      "fdiv s15, s12, s8\n\t"
      "fdiv s16, s1, s11\n\t"
      "fmul s17, s15, v2.s[3]\n\t"
      "fmul v18.4s, v1.4s, v2.4s\n\t"
      "fmla v18.4s, v3.4s, v4.s[2]\n\t"
      "fmls v18.4s, v3.4s, v4.s[2]\n\t"
      "fmla v18.4s, v5.4s, v6.4s\n\t"
      "fmul v19.4s, v18.4s, v18.4s\n\t"
      "fdiv v20.4s, v18.4s, v8.4s\n\t"
      "mov s21, v18.s[1]\n\t"
      "fmadd s21, s21, s5, s6\n\t"
      "fadd s22, s1, s2\n\t"
      "fmul s22, s22, s3\n\t"
      "fmsub s24, s3, s4, s10\n\t"
      "fnmul s23, s12, s7\n\t"
      "stp q9, q10, [%1]\n\tstp q11, q12, [%1, #32]\n\tstp q13, q14, [%1, #64]\n\t"
      "stp q15, q16, [%1, #96]\n\tstp q17, q18, [%1, #128]\n\tstp q19, q20, [%1, #160]\n\t"
      "stp q21, q22, [%1, #192]\n\tstp q23, q24, [%1, #224]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "v22", "v23", "v24", "memory");
}

/* A single of magnitude 2^e with a random sign and last bits. */
static uint32_t near_power(int e) { return (next() & 0x80000001u) | (uint32_t)(127 + e) << 23 | (next() & 0x7u); }

static void grid_probe(Input* in, int probe) {
  static const uint32_t kEdges[] = {
      0x2b800000u, 0x2b7fffffu, 0xab800001u, /* 2^-40, below it, above it */
      0x5f000000u, 0xdeffffffu, 0x5f000001u, /* 2^63, below it, above it */
      0x20000000u, 0x1f800000u, 0x0d000000u, 0x00800000u, 0x00000000u, 0x80000000u,
  };
  for (int l = 0; l < 4; l++) {
    if (probe == 0) in->s[next() % 8][next() % 4] = kEdges[next() % (sizeof kEdges / sizeof kEdges[0])];
    /* Factors near 2^-40, whose products' last bits are worth 2^-126, or
       the first four near 2^-55, where a nearly cancelling sum of such
       products can underflow. */
    if (probe == 1 || probe == 2)
      for (int r = 0; r < (probe == 2 ? 4 : 6); r++) in->s[r][l] = near_power(probe == 2 ? -55 : -40);
    if (probe == 3) in->s[7][l] = kEdges[3 + next() % 3];
  }
  /* A zero first product: the fused product then leaves its own rounding
     error alone. */
  if (probe == 2 && next() % 2) in->s[0][0] = 0;
  /* An addend that the product it meets nearly cancels. */
  if (probe == 4) {
    float p;
    in->s[0][0] = near_power(-40);
    in->s[1][0] = near_power(-39);
    memcpy(&p, &in->s[0][0], 4);
    float q;
    memcpy(&q, &in->s[1][0], 4);
    p = -p * q;
    memcpy(&in->s[5][0], &p, 4);
    in->s[5][0] += next() % 3; /* the product, the next single or the one after */
    in->s[4][0] = 0x3f800000u;
    in->s[2][0] = 0;
  }
}

/* Vector products and fused products on factors the run loads itself, by
   element and lane by lane, on two and four lanes: chains of them, a chain's
   result by a scalar the run made, sums and squares of their results and a
   lane moved to a scalar, which take their factors' band tests instead of
   their magnitudes; a factor from before the run keeps its minimum. */
static void vector_grids(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul s20, s1, s2\n\t"
      "ldr q9, [%0, #16]\n\t"
      "ldr q10, [%0, #32]\n\t"
      "ldr q11, [%0, #48]\n\t"
      "ldr q12, [%0, #64]\n\t"
      "fmul v13.4s, v9.4s, v10.s[1]\n\t"
      "fmla v13.4s, v11.4s, v10.s[0]\n\t"
      "fmls v13.4s, v12.4s, v10.s[2]\n\t"
      "fmul v14.4s, v13.4s, v20.s[0]\n\t"
      "fmla v14.4s, v9.4s, v11.4s\n\t"
      "fmul v15.2s, v11.2s, v12.2s\n\t"
      "fmla v15.2s, v9.2s, v12.s[3]\n\t"
      "fadd v16.4s, v13.4s, v9.4s\n\t"
      "fmul v17.4s, v16.4s, v16.4s\n\t"
      "mov s18, v13.s[2]\n\t"
      "fmadd s19, s18, s18, s20\n\t"
      "fmul v21.4s, v9.4s, v1.4s\n\t"
      "stp q13, q14, [%1]\n\tstp q15, q16, [%1, #32]\n\tstp q17, q19, [%1, #64]\n\tstr q21, [%1, #96]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "memory");
}

/* The loaded factors (q2 to q5) at the band's edges in any lane (0), near
   2^-40 (1), near 2^-55, where products of products and squares underflow
   (2), or the first product of a chain's lane 0 nearly cancelled by the
   second (3). */
static void vector_grid_probe(Input* in, int probe) {
  static const uint32_t kEdges[] = {0x2b800000u, 0x2b7fffffu, 0xab800001u, 0x20000000u, 0x1f800000u,
                                    0x00800000u, 0x00000000u, 0x80000000u, 0x5f000000u, 0x7f000000u};
  for (int l = 0; l < 4; l++) {
    if (probe == 0) in->s[1 + next() % 4][next() % 4] = kEdges[next() % (sizeof kEdges / sizeof kEdges[0])];
    if (probe == 1 || probe == 2)
      for (int r = 1; r < 5; r++) in->s[r][l] = near_power(probe == 2 ? -55 : -40);
  }
  if (probe == 3) {
    float a, b, p;
    in->s[1][0] = near_power(-40);
    in->s[2][1] = near_power(-39);
    memcpy(&a, &in->s[1][0], 4);
    memcpy(&b, &in->s[2][1], 4);
    p = -a * b;
    memcpy(&in->s[3][0], &p, 4);
    in->s[3][0] += next() % 3;
    in->s[2][0] = 0x3f800000u;
    in->s[4][0] = 0;
  }
}

/* Factors whose partner is an integer's conversion, which take the band
   test of the grid of 2^-126 alone (zero or at least 2^-103): a small
   factor by a whole number, as a plain and a fused product, such a product
   later a factor itself (its small factor's test then at 2^-40) or a fused
   product's addend (s12, whose fused product then takes the test itself),
   a small factor again with a partner that is no whole number but tested
   already (s8), and a vector product by a conversion's lane whose low lanes
   meet another loaded factor too. */
static void whole_partners(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      "ldp w9, w10, [%0]\n\t"
      LOAD_INPUTS
      "scvtf s9, w9\n\t"
      "ucvtf s10, w10\n\t"
      "ldr q19, [%0, #64]\n\t"
      "ldr q21, [%0, #80]\n\t"
      "fmul s11, s9, s3\n\t"
      "fmadd s12, s10, s4, s5\n\t"
      "fmul s13, s11, s6\n\t"
      "fmadd s14, s9, s7, s12\n\t"
      "fmul s15, s14, s8\n\t"
      "fmul s16, s10, s2\n\t"
      "fmul s17, s2, s8\n\t"
      "fmul v18.4s, v19.4s, v9.s[0]\n\t"
      "fmul v20.2s, v19.2s, v21.2s\n\t"
      "stp q11, q12, [%1]\n\tstp q13, q14, [%1, #32]\n\tstp q15, q16, [%1, #64]\n\t"
      "stp q17, q18, [%1, #96]\n\tstr q20, [%1, #128]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v19", "v20", "v21", "x9", "x10", "memory");
}

/* The integers (w9, w10) and small factors at the test's edge (2^-103,
   below and above it, subnormals, zero), near 2^-40 for the partners that
   are no whole number (0); a product by a whole number near 2^-100 taken
   by a factor near 2^-40 (1), or the addend of a fused product whose own
   product is zero (2), the small factor again by a partner near 2^-40 (3),
   where the products underflow; the vector's lanes near 2^-100 by a factor
   near 2^-40 in the low lanes (4); factors between 2^-101 and 2^-41 where
   only a whole number takes them, where the run is kept (5). */
static void whole_probe(Input* in, int probe) {
  static const uint32_t kIntegers[] = {0, 1, 0xffffffffu, 3, 0x7fffffffu, 0x80000000u, 12345};
  static const uint32_t kSmall[] = {0x0c000000u, 0x0bffffffu, 0x8c000001u, 0x0d800000u, 0x00000001u,
                                    0x00400000u, 0x00000000u, 0x2b800000u, 0x2b7fffffu};
  static const uint32_t kPartners[] = {0x2b800000u, 0x2b7fffffu, 0xab800001u, 0x3f800000u};
  const size_t integers = sizeof kIntegers / sizeof kIntegers[0], small = sizeof kSmall / sizeof kSmall[0];
  in->s[0][0] = kIntegers[next() % integers];
  in->s[0][1] = kIntegers[next() % integers];
  if (probe == 0) {
    static const int kSmallFactors[] = {1, 2, 3, 6}; /* s2, s3, s4, s7 */
    for (int i = 0; i < 4; i++) in->s[kSmallFactors[i]][0] = kSmall[next() % small];
    for (int l = 0; l < 4; l++) in->s[4][l] = kSmall[next() % small];
    in->s[5][0] = kPartners[next() % 4];
    in->s[7][0] = kPartners[next() % 4];
  }
  if (probe == 1) {
    in->s[0][0] = 1;
    in->s[2][0] = near_power(-100);
    in->s[5][0] = near_power(-40);
  }
  if (probe == 2) {
    in->s[0][0] = 0;
    in->s[0][1] = 1 + next() % 5;
    in->s[3][0] = near_power(-100);
    in->s[4][0] = 0;
    in->s[7][0] = near_power(-40);
  }
  if (probe == 3) {
    in->s[1][0] = near_power(-100);
    in->s[7][0] = near_power(-40);
  }
  if (probe == 4)
    for (int l = 0; l < 4; l++) {
      in->s[4][l] = l < 2 ? near_power(-100) : kSmall[next() % small];
      in->s[5][l] = near_power(-40);
    }
  if (probe == 5) {
    in->s[6][0] = near_power(-41 - (int)(next() % 61));
    in->s[4][2] = near_power(-41 - (int)(next() % 61));
    in->s[4][3] = near_power(-41 - (int)(next() % 61));
  }
}

/* A point moved by scalar fused products and stored, its base register
   stepped between the stores (which ends the run), then taken through a
   matrix the next run loads, by its coordinates as elements (one from
   before both runs, in lane 2), as a transform's columns times a point,
   and a vector from before both runs by a coordinate: each element's lane,
   and no other, takes the band test, so that a tiny coordinate in lane 2
   beside an ordinary lane 0 fails it, and so does each lane of the vector
   from before. */
static void elements_from_before(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "add x10, %1, #224\n\t"
      "fmadd s20, s1, s2, s3\n\t"
      "fmadd s21, s4, s2, s5\n\t"
      "fmsub s22, s6, s2, s7\n\t"
      "stp s20, s21, [x10]\n\t"
      "add x10, x10, #16\n\t"
      "str s22, [x10, #-8]\n\t"
      "ldr q9, [%0, #16]\n\t"
      "ldr q10, [%0, #48]\n\t"
      "fmul v13.4s, v9.4s, v20.s[0]\n\t"
      "ldr q11, [%0, #80]\n\t"
      "ldr q12, [%0, #112]\n\t"
      "fmla v13.4s, v10.4s, v21.s[0]\n\t"
      "fmla v13.4s, v11.4s, v22.s[0]\n\t"
      "fmls v13.4s, v12.4s, v7.s[2]\n\t"
      "fadd v14.4s, v13.4s, v12.4s\n\t"
      "fmul v15.2s, v10.2s, v7.s[2]\n\t"
      "fmul v18.4s, v3.4s, v21.s[0]\n\t"
      "mov s16, v14.s[1]\n\t"
      "fmul s16, s16, s16\n\t"
      "fmadd s17, s14, s14, s16\n\t"
      "fsqrt s17, s17\n\t"
      "stp q13, q14, [%1]\n\tstp q15, q16, [%1, #32]\n\tstp q17, q20, [%1, #64]\n\t"
      "stp q21, q22, [%1, #96]\n\tstr q18, [%1, #128]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "v20", "v21", "v22", "x10", "memory");
}

/* The point's coordinates (made from q1 to q7's lane 0), the element from
   before the runs (q7's lane 2) and the loaded columns (q2, q4, q6, q8) at
   the band's edges (0), near 2^-40, whose products' last bits are worth
   2^-126 or less (1), tiny in q7's lane 2 alone, lane 0 ordinary (2),
   near 2^-70 in the columns, whose products by ordinary coordinates
   underflow (3), or tiny in a lane of q3 but its first (4). */
static void element_probe(Input* in, int probe) {
  static const uint32_t kEdges[] = {0x2b800000u, 0x2b7fffffu, 0xab800001u, 0x20000000u, 0x1f800000u,
                                    0x00800000u, 0x00000001u, 0x00000000u, 0x80000000u, 0x7f000000u};
  static const int kLoaded[] = {1, 3, 5, 7};
  if (probe == 0)
    for (int i = 0; i < 2; i++) {
      const uint32_t edge = kEdges[next() % (sizeof kEdges / sizeof kEdges[0])];
      if (next() % 2)
        in->s[kLoaded[next() % 4]][next() % 4] = edge;
      else if (next() % 3)
        in->s[next() % 7][0] = edge;
      else
        in->s[6][2] = edge;
    }
  if (probe == 1) {
    for (int r = 0; r < 7; r++) in->s[r][0] = near_power(-40);
    in->s[6][2] = near_power(-40);
    for (int l = 0; l < 4; l++) in->s[kLoaded[next() % 4]][l] = near_power(-40);
  }
  if (probe == 2) in->s[6][2] = near_power(-100 - (int)(next() % 26));
  if (probe == 3)
    for (int l = 0; l < 4; l++) in->s[kLoaded[next() % 4]][l] = near_power(-70 - (int)(next() % 40));
  if (probe == 4) in->s[2][1 + next() % 3] = near_power(-100 - (int)(next() % 26));
}

/* Chains of scalar single fused products, each result taken whole by the
   next word as its addend, a factor or both, and only the chains' last
   results stored: a NaN, an infinity or an overflow in the middle of a
   chain reaches the run's test through the words after it alone. */
static void fused_chains(const Input* in, uint32_t out[OUT][4]) {
  __asm__ volatile(
      LOAD_INPUTS
      "fmul s9, s1, s2\n\t"
      "fmadd s9, s3, s4, s9\n\t"
      "fmsub s9, s5, s6, s9\n\t"
      "fnmadd s10, s9, s7, s8\n\t"
      "fmadd s11, s2, s10, s1\n\t"
      "fmul s12, s3, s5\n\t"
      "fnmsub s12, s4, s6, s12\n\t"
      "fmadd s13, s12, s12, s7\n\t"
      "fadd s14, s7, s8\n\t"
      "fmadd s15, s1, s14, s14\n\t"
      "fmul s16, s4, v2.s[1]\n\t"
      "fmadd s16, s16, s8, s3\n\t"
      "fdiv s17, s6, s2\n\t"
      "fmsub s17, s17, s5, s17\n\t"
      "stp q11, q13, [%1]\n\tstp q15, q16, [%1, #32]\n\tstr q17, [%1, #64]\n\t"
      :
      : "r"(in), "r"(out)
      : LOW_VECTORS, "memory");
}

/* One result in the middle of a chain that overflows: the first product
   (0), the second chain's product (1), the sum both factor and addend (2),
   the quotient (3). */
static void fused_probe(Input* in, int probe) {
  const uint32_t huge = 0x7e800000u; /* 2^126 */
  if (probe == 0) in->s[0][0] = huge, in->s[1][0] = 0x42000000u;
  if (probe == 1) in->s[2][0] = huge, in->s[4][0] = 0xc1000000u;
  if (probe == 2) in->s[6][0] = 0x7f7fffffu, in->s[7][0] = 0x7f7fffffu;
  if (probe == 3) in->s[5][0] = huge, in->s[1][0] = 0x00800000u;
}

static void print_case(int n, const char* name, uint32_t out[OUT][4], uint64_t fpsr) {
  uint64_t sum = 0xcbf29ce484222325ull;
  for (int r = 0; r < OUT; r++)
    for (int l = 0; l < 4; l++) sum = (sum ^ out[r][l]) * 0x100000001b3ull;
  printf("%d %s %016llx %08llx\n", n, name, (unsigned long long)sum, (unsigned long long)fpsr);
}

int main(void) {
  /* FPCR: round to nearest, FZ, DN, round up, toward zero. */
  static const uint64_t kModes[] = {0, 1u << 24, 1u << 25, 1u << 22, 3u << 22};
  uint32_t out[OUT][4];
  for (int n = 0; n < 400; n++) {
    Input in;
    fill(&in);
    /* Most cases run with the default FPCR and IXC already set, where the
       runs are taken natively. */
    const uint64_t fpcr = n % 4 == 3 ? kModes[1 + (n / 4) % 4] : 0;
    const uint64_t fpsr = n % 8 == 5 ? 0 : 0x10;
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    vector_single(&in, out);
    print_case(n, "single", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    double_and_scalar(&in, out);
    print_case(n, "double", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    moves_and_offsets(&in, out);
    print_case(n, "moves", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    consumed_results(&in, out);
    print_case(n, "consumed", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    partly_consumed(&in, out);
    print_case(n, "partly", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    first_product(&in, out);
    print_case(n, "first", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    squares_and_roots(&in, out);
    print_case(n, "squares", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    first_changes(&in, out);
    print_case(n, "changes", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    zero_factors(&in, out);
    print_case(n, "zeros", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    conversions(&in, out);
    print_case(n, "conversions", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    integer_words(&in, out);
    print_case(n, "integers", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    constants_again(&in, out);
    print_case(n, "constants-again", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    integers_in_front(&in, out);
    print_case(n, "in-front", out, fpsr_read());
    {
      Input probed = in;
      if (n % 3 != 2) grid_probe(&probed, n % 5);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      grids(&probed, out);
      print_case(n, "grids", out, fpsr_read());
    }
    {
      Input probed = in;
      if (n % 3 != 2) vector_grid_probe(&probed, n % 4);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      vector_grids(&probed, out);
      print_case(n, "vector-grids", out, fpsr_read());
    }
    {
      Input probed = in;
      if (n % 6 != 5) element_probe(&probed, n % 6);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      elements_from_before(&probed, out);
      print_case(n, "elements", out, fpsr_read());
    }
    {
      Input probed = in;
      if (n % 7 != 6) whole_probe(&probed, n % 7);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      whole_partners(&probed, out);
      print_case(n, "whole", out, fpsr_read());
    }
    {
      Input probed = in;
      if (n % 3 == 0) fused_probe(&probed, (n / 3) % 4);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      fused_chains(&probed, out);
      print_case(n, "fused", out, fpsr_read());
    }
    {
      Input probed = in;
      if (n % 2 == 0) by_one_value_probe(&probed, (n / 2) % 6);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      products_by_one_value(&probed, out);
      print_case(n, "by-one", out, fpsr_read());
    }
    {
      Input probed = in;
      if (n % 5 != 4) zero_dividend_probe(&probed, n % 4);
      memset(out, 0, sizeof out);
      fp_set(fpcr, fpsr);
      zero_dividends(&probed, out);
      print_case(n, "zero-dividends", out, fpsr_read());
    }
    static const long kApart[] = {-40, -32, -31, -17, -16, -15, -8, -1, 0, 1, 8, 15, 16, 17, 23, 24, 44};
    if (n % 4 == 0) overflowing(&in, (n / 4) % 4);
    {
      static const uint64_t kNaNs[] = {0x7ff0000000000001ull, 0xfff8000000000123ull, 0x7ff4000000000000ull};
      memcpy(in.s[2] + 2, &kNaNs[n % 3], 8);
      in.s[5][1] = kSpecial[n % (sizeof kSpecial / sizeof kSpecial[0])];
    }
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    stores_then_loads(&in, out, kApart[n % (sizeof kApart / sizeof kApart[0])]);
    print_case(n, "stores", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    pairs(&in, out, kApart[(n / 3) % (sizeof kApart / sizeof kApart[0])]);
    print_case(n, "pairs", out, fpsr_read());
    memset(out, 0, sizeof out);
    fp_set(fpcr, fpsr);
    compares(&in, out);
    print_case(n, "compares", out, fpsr_read());
  }
  fp_set(0, 0);
  return 0;
}

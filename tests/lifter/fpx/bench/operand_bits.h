/* The pieces the operand generators of the floating-point benches share
 * (this one and tests/lifter/exactfp): a splitmix64 stream and the bit
 * layout of single and double values. Integer arithmetic only, so the
 * AArch64 reference and the host checker draw the same operands. */
#ifndef OPERAND_BITS_H
#define OPERAND_BITS_H

#include <stdint.h>

typedef struct Rng {
  uint64_t s;
} Rng;

static inline uint64_t next64(Rng* r) { /* splitmix64 */
  uint64_t z = (r->s += UINT64_C(0x9e3779b97f4a7c15));
  z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
  z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
  return z ^ (z >> 31);
}

static inline unsigned below(Rng* r, unsigned n) { return (unsigned)(next64(r) % n); }
static inline int chance(Rng* r, unsigned percent) { return below(r, 100) < percent; }

typedef struct Fmt {
  int f, bias, ones, width;
} Fmt;

static inline Fmt format_of(int is_double) {
  Fmt f;
  f.f = is_double ? 52 : 23;
  f.bias = is_double ? 1023 : 127;
  f.ones = is_double ? 2047 : 255;
  f.width = is_double ? 64 : 32;
  return f;
}

static inline uint64_t frac_mask(Fmt f) { return (UINT64_C(1) << f.f) - 1; }
static inline uint64_t sign_bit(Fmt f) { return UINT64_C(1) << (f.width - 1); }
static inline int exp_of(Fmt f, uint64_t v) { return (int)((v >> f.f) & (uint64_t)f.ones); }

static inline uint64_t pack(Fmt f, uint64_t sign, int exp, uint64_t frac) {
  if (exp < 0) exp = 0;
  if (exp > f.ones) exp = f.ones;
  return (sign ? sign_bit(f) : 0) | ((uint64_t)exp << f.f) | (frac & frac_mask(f));
}

#endif

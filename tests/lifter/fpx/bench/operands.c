/* Deterministic inputs of the fast-path bench, the same on the AArch64
 * reference and on the host, from integer arithmetic only. Lanes mix
 * normal values with the classes where the native path must refuse or
 * where host and guest could differ: signed zeros, infinities, quiet and
 * signalling NaNs, subnormals, the smallest and largest normals, products
 * and quotients at the underflow and overflow edges, sums that cancel and
 * the reciprocal-step operands whose double result is a single-precision
 * midpoint. */
#include "fpx.h"
#include "operand_bits.h"

static uint64_t random_frac(Fmt f, Rng* r) {
  switch (below(r, 5)) {
    case 0: return 0;
    case 1: return frac_mask(f);
    case 2: return next64(r) & 7;
    default: return next64(r) & frac_mask(f);
  }
}

/* A normal value of moderate size: exponent within 20 of the bias. Draws
 * happen one per statement, so both sides make them in the same order. */
static uint64_t normal(Fmt f, Rng* r) {
  uint64_t s = next64(r) & 1;
  int exp = f.bias - 20 + (int)below(r, 41);
  return pack(f, s, exp, next64(r) & frac_mask(f));
}

static uint64_t special(Fmt f, Rng* r) {
  uint64_t s = next64(r) & 1, quiet = UINT64_C(1) << (f.f - 1), payload;
  int exp;
  switch (below(r, 12)) {
    case 0: return pack(f, s, 0, 0);
    case 1: return pack(f, s, f.ones, 0);
    case 2: return pack(f, s, f.ones, quiet | (next64(r) & frac_mask(f)));
    case 3:
      payload = next64(r) & (quiet - 1);
      return pack(f, s, f.ones, payload ? payload : 1);
    case 4: return pack(f, s, 0, next64(r) & frac_mask(f));
    case 5: return pack(f, s, 1, random_frac(f, r));
    case 6: return pack(f, s, f.ones - 1, random_frac(f, r));
    case 7: return pack(f, s, f.bias, 0);
    case 8: exp = f.bias + (int)below(r, 2); break;
    case 9: exp = 1 + (int)below(r, (unsigned)f.ones - 1); break;
    default: return next64(r) & (sign_bit(f) | (sign_bit(f) - 1));
  }
  return pack(f, s, exp, random_frac(f, r));
}

/* b for a given a: equal, negated, a few units away, or with an exponent
 * that puts a*b or a/b at the underflow or overflow edge. */
static uint64_t related(Fmt f, uint64_t a, Rng* r) {
  uint64_t s = next64(r) & 1, magnitude = a & (sign_bit(f) - 1), step;
  int ea = exp_of(f, a), target;
  switch (below(r, 6)) {
    case 0: return a;
    case 1: return a ^ sign_bit(f);
    case 2: /* a few units in the last place away, either sign */
      step = below(r, 9);
      magnitude = magnitude + 4 >= step ? magnitude + 4 - step : magnitude;
      return magnitude | ((a & sign_bit(f)) ^ (s ? sign_bit(f) : 0));
    case 3: /* product near the smallest normal */
      target = (int)below(r, 5) - 1;
      return pack(f, s, target - ea + f.bias, random_frac(f, r));
    case 4: /* product near the overflow */
      target = f.ones - 3 + (int)below(r, 5);
      return pack(f, s, target - ea + f.bias, random_frac(f, r));
    default: /* quotient near the smallest normal */
      target = (int)below(r, 5) - 1;
      return pack(f, s, ea - target + f.bias, random_frac(f, r));
  }
}

/* Single-precision significands m1, m2 (fraction fields, exponent 0) whose
 * product is odd * 2^j + t with 0 < |t| < 2^(j - 29): scaled so that the
 * product is near an odd multiple of 2^-24 or 2^-23, 2 - a*b or
 * (3 - a*b) / 2 rounded to double lands exactly halfway between two
 * singles although the exact value does not. */
static const struct {
  uint32_t frac_a, frac_b;
  int j;
} kDoubleRounding[] = {
    {0x15bca8, 0x2420ba, 45}, {0x08221b, 0x34876f, 45}, {0x0bfa3e, 0x124f29, 44},
    {0x05b516, 0x192b9a, 44}, {0x275996, 0x2b5461, 44}, {0x01c279, 0x5cf65d, 44},
    {0x07199a, 0x086ea9, 43}, {0x039f9b, 0x0c092c, 43}, {0x07f8d1, 0x25ae66, 43},
    {0x16013e, 0x162e8b, 43}, {0x01d905, 0x4d0a48, 43}, {0x20198d, 0x264bd8, 43},
};

/* One lane pair (a, b) for an edge set. */
static void edge_pair(Fmt f, Rng* r, uint64_t* a, uint64_t* b) {
  unsigned pick = below(r, 100);
  *a = chance(r, 50) ? normal(f, r) : special(f, r);
  if (pick < 35) {
    *b = related(f, *a, r);
  } else if (pick < 40 && f.width == 32) {
    /* (1 + 2^-k)(1 - 2^-k): 2 - a*b is 1 + 2^-2k, a midpoint for k = 12. */
    int k = 10 + (int)below(r, 4);
    *a = pack(f, 0, f.bias, UINT64_C(1) << (f.f - k));
    *b = pack(f, 0, f.bias - 1, frac_mask(f) & ~((UINT64_C(1) << (f.f - k + 1)) - 1));
  } else if (pick < 48 && f.width == 32) {
    unsigned i = below(r, sizeof kDoubleRounding / sizeof kDoubleRounding[0]);
    int scale = 22 - kDoubleRounding[i].j + (int)below(r, 2); /* 2^-24 or 2^-23 */
    *a = pack(f, 0, f.bias, kDoubleRounding[i].frac_a);
    *b = pack(f, next64(r) & 1, f.bias + scale, kDoubleRounding[i].frac_b);
  } else {
    *b = chance(r, 50) ? normal(f, r) : special(f, r);
  }
}

/* An integer for the conversions from one, in a lane of `width` bits: a
 * small one, which converts exactly, or one next to the largest magnitude
 * that does (2^24 into a single, 2^53 into a double), of either sign. */
static uint64_t integer_operand(unsigned width, int into_double, Rng* r) {
  const uint64_t edge = UINT64_C(1) << (into_double ? 53 : 24);
  uint64_t v = chance(r, 50) ? (next64(r) & 0xfffff) : edge - 2 + below(r, 5);
  if (chance(r, 50)) v = 0 - v;
  return width == 32 ? v & 0xffffffffu : v;
}

/* A value next to an end of the integers' ranges, where a conversion to
 * an integer starts to saturate: around 2^31, 2^32, 2^63 and 2^64, and
 * between 1/2 and 1, of either sign. */
static uint64_t range_edge(Fmt f, Rng* r) {
  static const int kExponents[] = {-1, 30, 31, 32, 62, 63, 64};
  const uint64_t fractions[] = {0, 1, frac_mask(f), UINT64_C(1) << (f.f > 32 ? f.f - 32 : 0)};
  const int exp = kExponents[below(r, sizeof kExponents / sizeof kExponents[0])];
  const uint64_t fraction = fractions[below(r, 4)];
  return pack(f, next64(r) & 1, f.bias + exp, fraction);
}

/* Replaces some lanes of the registers by integers and by values at the
 * ends of the integers' ranges. */
static void integer_lanes(const FpxWord* w, Rng* r, FpxState* in) {
  const unsigned width = w->is_double || w->conversion == 2 ? 64 : 32;
  unsigned reg, lane;
  for (reg = 0; reg < 4; reg++) {
    for (lane = 0; lane < 128 / width; lane++) {
      uint64_t x, *half;
      if (!chance(r, 40)) continue;
      x = chance(r, 50) ? integer_operand(width, w->is_double, r) : range_edge(format_of(w->is_double), r);
      half = &in->v[reg][width == 64 ? lane : lane / 2];
      if (width == 64) {
        *half = x;
      } else {
        const unsigned shift = 32 * (lane % 2);
        *half = (*half & ~(UINT64_C(0xffffffff) << shift)) | x << shift;
      }
    }
  }
}

static const uint32_t kMaskedQemu[] = {
    1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 15, 1u << 19, 1u << 22, 2u << 22,
    3u << 22, 1u << 24, 1u << 25, 1u << 26,
};
static const uint64_t kMaskedHost[] = {1, 2, 4, UINT64_C(1) << 32, 1u << 13, 1u << 14};

static uint64_t masked_bit(Rng* r, enum FpxTarget target) {
  unsigned qemu_count = sizeof kMaskedQemu / sizeof kMaskedQemu[0];
  unsigned host_count = sizeof kMaskedHost / sizeof kMaskedHost[0];
  if (target == FPX_FOR_HOST && chance(r, 30)) return kMaskedHost[below(r, host_count)];
  return kMaskedQemu[below(r, qemu_count)];
}

enum FpxSetKind fpx_set_kind(unsigned set) {
  static const enum FpxSetKind kinds[8] = {FPX_EDGE,   FPX_EDGE,      FPX_EDGE,  FPX_NORMAL,
                                           FPX_NORMAL, FPX_NORMAL,    FPX_IXC_CLEAR, FPX_MASKED};
  return kinds[set % 8];
}

void fpx_make_input(uint64_t seed, unsigned word, unsigned set, enum FpxTarget target,
                    FpxState* in) {
  const FpxWord* w = &fpx_words[word];
  const Fmt f = format_of(w->is_double);
  const enum FpxSetKind kind = fpx_set_kind(set);
  const unsigned lanes = w->is_double ? 2 : 4;
  uint64_t values[4][4];
  unsigned reg, lane, pair;
  Rng r;
  r.s = seed ^ ((uint64_t)word << 40) ^ ((uint64_t)set * UINT64_C(0x2545f4914f6cdd1d));
  next64(&r);
  /* Lanes of V1 and V2, and of V0 and V3, in pairs, so that both operands
   * of a lane are related when the word reads V1 and V2 (the registers of
   * most words) or V0 and V3. */
  for (pair = 0; pair < 2; pair++) {
    const unsigned first = pair ? 0 : 1, second = pair ? 3 : 2;
    for (lane = 0; lane < lanes; lane++) {
      uint64_t a, b;
      if (kind == FPX_EDGE) {
        edge_pair(f, &r, &a, &b);
      } else {
        a = normal(f, &r);
        b = normal(f, &r);
      }
      if (chance(&r, 50)) {
        values[first][lane] = a;
        values[second][lane] = b;
      } else {
        values[first][lane] = b;
        values[second][lane] = a;
      }
    }
  }
  /* Square roots of negative numbers never run natively: the normal-range
   * sets give them positive operands. */
  if (w->root && kind != FPX_EDGE)
    for (reg = 0; reg < 4; reg++)
      for (lane = 0; lane < lanes; lane++) values[reg][lane] &= sign_bit(f) - 1;
  for (reg = 0; reg < 4; reg++) {
    if (w->is_double) {
      in->v[reg][0] = values[reg][0];
      in->v[reg][1] = values[reg][1];
    } else {
      in->v[reg][0] = values[reg][0] | values[reg][1] << 32;
      in->v[reg][1] = values[reg][2] | values[reg][3] << 32;
    }
  }
  if (w->conversion) integer_lanes(w, &r, in);
  in->nzcv = (next64(&r) & 15) << 28;
  in->fpsr = next64(&r) & UINT64_C(0x0800008f); /* flags other than IXC */
  if (chance(&r, 50)) in->fpsr = 0;
  switch (kind) {
    case FPX_EDGE:
      in->fpcr = chance(&r, 60) ? 0 : masked_bit(&r, target);
      if (chance(&r, 60)) in->fpsr |= 16;
      break;
    case FPX_NORMAL: in->fpcr = 0; in->fpsr |= 16; break;
    case FPX_IXC_CLEAR: in->fpcr = 0; break;
    default: in->fpcr = masked_bit(&r, target); in->fpsr |= 16; break;
  }
  /* Bits of FPCR outside the mask change nothing. */
  if (chance(&r, 10)) in->fpcr |= UINT64_C(1) << (3 + below(&r, 5));
}

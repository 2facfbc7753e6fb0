/* Deterministic operand sets: the same on the AArch64 reference program and
 * on the host checker, from integer arithmetic only (and never two draws in
 * one argument list, whose order C leaves open). Operands mix the
 * special classes (signed zeros, infinities, quiet and signalling NaNs with
 * payloads, subnormals, the smallest and largest normals, values next to 1)
 * with random values and with pairs related so that sums cancel, products
 * and quotients reach the overflow and underflow boundaries and fused
 * sums cancel their product. */
#include <string.h>

#include "exactfp.h"
#include "../fpx/bench/operand_bits.h"

/* A small positive integer k (below 2^24) as a floating-point value. */
static uint64_t from_integer(Fmt f, uint64_t k) {
  int e = 63 - __builtin_clzll(k);
  return pack(f, 0, f.bias + e, (k << (f.f - e)) & frac_mask(f));
}

static uint64_t random_frac(Fmt f, Rng* r) {
  switch (below(r, 6)) {
    case 0: return 0;
    case 1: return frac_mask(f);                                 /* all ones: rounding carries */
    case 2: return next64(r) & 7;                                /* low bits only */
    case 3: return (frac_mask(f) ^ (frac_mask(f) >> 3)) | 1;     /* top bits and the last */
    default: return next64(r) & frac_mask(f);
  }
}

/* One value of a special class, with a random sign. */
static uint64_t special(Fmt f, Rng* r) {
  uint64_t s = next64(r) & 1, quiet = UINT64_C(1) << (f.f - 1), payload;
  int exp;
  switch (below(r, 20)) {
    case 0: return pack(f, s, 0, 0);
    case 1: return pack(f, s, f.ones, 0);
    case 2: return pack(f, s, f.ones, quiet | (next64(r) & frac_mask(f)));
    case 3:
      payload = next64(r) & (quiet - 1);
      return pack(f, s, f.ones, payload ? payload : 1);
    case 4: return pack(f, s, 0, 1);
    case 5: return pack(f, s, 0, frac_mask(f));
    case 6: return pack(f, s, 0, next64(r) & frac_mask(f));
    case 7: return pack(f, s, 1, 0);
    case 8: return pack(f, s, f.ones - 1, frac_mask(f));
    case 9: return pack(f, s, f.bias, 0);
    case 10: return chance(r, 50) ? pack(f, s, f.bias, 1) : pack(f, s, f.bias - 1, frac_mask(f));
    case 11: return from_integer(f, 1 + below(r, 16)) | (s ? sign_bit(f) : 0);
    case 12: return pack(f, s, 1 + (int)below(r, (unsigned)f.ones - 1), 0);
    case 13: exp = f.ones - 1 - (int)below(r, 3); break;
    case 14: exp = 1 + (int)below(r, 3); break;
    case 15: return pack(f, s, f.ones, quiet);
    case 16: return next64(r) & (sign_bit(f) | (sign_bit(f) - 1));
    default: exp = 1 + (int)below(r, (unsigned)f.ones - 1); break;
  }
  return pack(f, s, exp, random_frac(f, r));
}

/* A finite value, mostly of moderate size. */
static uint64_t random_finite(Fmt f, Rng* r) {
  uint64_t s = next64(r) & 1;
  int exp = chance(r, 60) ? f.bias - 30 + (int)below(r, 61) : 1 + (int)below(r, (unsigned)f.ones - 1);
  return pack(f, s, exp, random_frac(f, r));
}

static uint64_t any_value(Fmt f, Rng* r) {
  unsigned pick = below(r, 100);
  if (pick < 40) return special(f, r);
  if (pick < 88) return random_finite(f, r);
  return next64(r) & (sign_bit(f) | (sign_bit(f) - 1));
}

/* v changed by a few units in the last place, maybe with its sign flipped. */
static uint64_t nearby(Fmt f, uint64_t v, Rng* r) {
  uint64_t magnitude = v & (sign_bit(f) - 1), step = below(r, 4);
  if (chance(r, 50) && magnitude >= step) magnitude -= step;
  else if (magnitude + step < ((uint64_t)f.ones << f.f)) magnitude += step;
  return magnitude | ((v & sign_bit(f)) ^ (chance(r, 50) ? sign_bit(f) : 0));
}

/* A value whose biased exponent is `exp` (clamped to the finite range). */
static uint64_t with_exponent(Fmt f, int exp, Rng* r) {
  uint64_t s = next64(r) & 1;
  if (exp < 0) exp = 0;
  if (exp > f.ones - 1) exp = f.ones - 1;
  return pack(f, s, exp, random_frac(f, r));
}

/* An exponent near the edges of the result range: deep and shallow
 * underflow, the normal edge, or overflow. */
static int edge_exponent(Fmt f, Rng* r) {
  switch (below(r, 4)) {
    case 0: return -(int)below(r, (unsigned)f.f + 4);
    case 1: return 1 - (int)below(r, 3);
    case 2: return f.ones - 1 + (int)below(r, 3);
    default: return (int)below(r, (unsigned)f.ones + 1);
  }
}

/* The product a*b truncated to the format with its sign, or a zero when it
 * is not finite and normal; a and b must be finite. */
static uint64_t approx_product(Fmt f, uint64_t a, uint64_t b) {
  int ea = exp_of(f, a), eb = exp_of(f, b), top, exp;
  uint64_t ma = (a & frac_mask(f)) | (ea ? UINT64_C(1) << f.f : 0);
  uint64_t mb = (b & frac_mask(f)) | (eb ? UINT64_C(1) << f.f : 0);
  uint64_t a0 = ma & 0xffffffffu, a1 = ma >> 32, b0 = mb & 0xffffffffu, b1 = mb >> 32;
  uint64_t lo = a0 * b0, x = a0 * b1, y = a1 * b0, hi = a1 * b1 + (x >> 32) + (y >> 32), t = lo;
  uint64_t sig, sign = (a ^ b) & sign_bit(f);
  lo += x << 32;
  hi += lo < t;
  t = lo;
  lo += y << 32;
  hi += lo < t;
  if (!hi && !lo) return sign;
  top = hi ? 64 + 63 - __builtin_clzll(hi) : 63 - __builtin_clzll(lo);
  /* value = (hi:lo) * 2^(max(ea,1) + max(eb,1) - 2 bias - 2 f) */
  exp = top + (ea ? ea : 1) + (eb ? eb : 1) - f.bias - 2 * f.f;
  if (exp < 1 || exp > f.ones - 1) return sign;
  if (top - f.f >= 64) sig = hi >> (top - f.f - 64);
  else if (top - f.f > 0) sig = (lo >> (top - f.f)) | (hi << (64 - (top - f.f)));
  else sig = lo << (f.f - top);
  return sign | ((uint64_t)exp << f.f) | (sig & frac_mask(f));
}

static int is_finite(Fmt f, uint64_t v) { return exp_of(f, v) != f.ones; }

static void make_operands(Fmt f, int kind, Rng* r, uint64_t* a, uint64_t* b, uint64_t* z) {
  *a = any_value(f, r);
  *b = any_value(f, r);
  *z = any_value(f, r);
  switch (kind) {
    case EXACTFP_ADD:
      if (chance(r, 25)) *b = nearby(f, *a, r);
      else if (chance(r, 30)) *b = with_exponent(f, exp_of(f, *a) - (int)below(r, (unsigned)f.f + 5), r);
      break;
    case EXACTFP_MUL:
    case EXACTFP_FMA:
      if (chance(r, 30)) *b = with_exponent(f, edge_exponent(f, r) - exp_of(f, *a) + f.bias, r);
      if (kind == EXACTFP_FMA && is_finite(f, *a) && is_finite(f, *b)) {
        unsigned pick = below(r, 100);
        uint64_t p = approx_product(f, *a, *b);
        if (pick < 35) *z = nearby(f, p ^ sign_bit(f), r);
        else if (pick < 45) *z = p;
        else if (pick < 60) *z = with_exponent(f, exp_of(f, p) - 30 + (int)below(r, 60), r);
      }
      break;
    case EXACTFP_DIV:
      if (chance(r, 20)) *b = nearby(f, *a, r);
      else if (chance(r, 25)) *b = with_exponent(f, exp_of(f, *a) - edge_exponent(f, r) + f.bias, r);
      else if (chance(r, 15)) {
        *a = from_integer(f, 1 + below(r, 1000));
        *b = from_integer(f, 1 + below(r, 16));
      }
      break;
    case EXACTFP_SQRT:
      if (chance(r, 20)) {
        uint64_t k = 1 + below(r, 4095);
        *a = from_integer(f, k * k);
      } else if (chance(r, 60)) {
        *a &= sign_bit(f) - 1;
      }
      break;
    case EXACTFP_SELECT:
      if (chance(r, 20)) *b = *a;
      else if (chance(r, 15)) *b = *a ^ sign_bit(f);
      else if (chance(r, 15)) *b = nearby(f, *a, r);
      break;
    case EXACTFP_STEP:
      /* a*b near 2 or 3 cancels against the constant. */
      if (chance(r, 40)) *b = with_exponent(f, 2 * f.bias - exp_of(f, *a) + (int)below(r, 2), r);
      break;
    default: break;
  }
}

uint32_t exactfp_fpcr(unsigned setting) {
  return ((setting & 3u) << 22) | ((setting & 4u) ? 1u << 24 : 0) | ((setting & 8u) ? 1u << 25 : 0);
}

void exactfp_make_input(uint64_t seed, unsigned form, unsigned set, unsigned setting,
                        ExactFpState* in) {
  const ExactFpForm* fm = &exactfp_forms[form];
  Fmt f = format_of(fm->is_double);
  Rng r, flags;
  uint64_t op[3];
  int i;
  r.s = seed ^ ((uint64_t)form << 48) ^ ((uint64_t)set * UINT64_C(0x2545f4914f6cdd1d));
  next64(&r);
  make_operands(f, fm->kind, &r, &op[0], &op[1], &op[2]);
  for (i = 0; i < 4; i++) {
    in->v[i][0] = next64(&r);
    in->v[i][1] = next64(&r);
  }
  for (i = 0; i < 3; i++) {
    /* Single precision keeps random bits above the value. */
    in->v[i + 1][0] = fm->is_double ? op[i] : (in->v[i + 1][0] & ~UINT64_C(0xffffffff)) | op[i];
  }
  flags.s = r.s ^ ((uint64_t)setting << 56);
  switch (below(&flags, 4)) {
    case 0: in->fpsr = 0; break;
    case 1: in->fpsr = 16; break; /* IXC alone opens the native path */
    case 2: in->fpsr = 16 | (next64(&flags) & 0x0800009f); break;
    default: in->fpsr = next64(&flags) & 0x0800009f; break;
  }
  in->nzcv = (next64(&flags) & 15) << 28;
}

int exactfp_find_form(const char* name) {
  unsigned i;
  for (i = 0; i < exactfp_form_count; i++)
    if (strcmp(exactfp_forms[i].name, name) == 0) return (int)i;
  return -1;
}

void exactfp_edge_input(const ExactFpEdge* edge, ExactFpState* in) {
  memset(in, 0, sizeof *in);
  in->v[0][0] = UINT64_C(0x5555555555555555);
  in->v[0][1] = UINT64_C(0xaaaaaaaaaaaaaaaa);
  in->v[1][0] = edge->a;
  in->v[2][0] = edge->b;
  in->v[3][0] = edge->z;
  in->fpsr = edge->fpsr_in;
  in->nzcv = 0;
}

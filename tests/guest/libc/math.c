/* The library's floating-point functions, in plain C without fused
   multiply-adds (the bench builds this same file natively and compares the
   bits). */
#pragma GCC optimize("fp-contract=off")
#include <math.h>
#include <stdint.h>

static uint64_t bits_of(double x) {
  uint64_t b;
  __builtin_memcpy(&b, &x, 8);
  return b;
}

static double from_bits(uint64_t b) {
  double x;
  __builtin_memcpy(&x, &b, 8);
  return x;
}

/* The compiler's own square root would test for errno and call sqrt. */
double sqrt(double x) {
#if defined(__aarch64__)
  __asm__("fsqrt %d0, %d1" : "=w"(x) : "w"(x));
#elif defined(__x86_64__)
  __asm__("sqrtsd %1, %0" : "=x"(x) : "x"(x));
#else
#error "no square root for this processor"
#endif
  return x;
}

float sqrtf(float x) {
#if defined(__aarch64__)
  __asm__("fsqrt %s0, %s1" : "=w"(x) : "w"(x));
#else
  __asm__("sqrtss %1, %0" : "=x"(x) : "x"(x));
#endif
  return x;
}

double fabs(double x) { return from_bits(bits_of(x) & ~(1ULL << 63)); }

/* An estimate from the exponent divided by three, then Newton's steps. */
double cbrt(double x) {
  uint64_t b = bits_of(x), sign = b & (1ULL << 63), magnitude = b & ~(1ULL << 63);
  if (magnitude == 0 || magnitude >= 0x7ff0000000000000ULL) return x + x;
  double a = from_bits(magnitude), scale = 1.0;
  if (magnitude < 0x0010000000000000ULL) { /* subnormal: 2^54 then 2^-18 */
    a *= 0x1p54;
    scale = 0x1p-18;
  }
  double t = from_bits(bits_of(a) / 3 + (682ULL << 52));
  for (int i = 0; i < 4; i++) t = t - (t * t * t - a) / (3.0 * t * t);
  t = t + (a / (t * t) - t) / 3.0;
  return from_bits(bits_of(t * scale) | sign);
}

/* sin and cos of r, |r| <= pi/4, by their Taylor series. */
static double sin_small(double r) {
  double z = r * r;
  double p = 0x1.952c77030ad4ap-49;
  p = p * z - 0x1.ae7f3e733b81fp-41;
  p = p * z + 0x1.6124613a86d09p-33;
  p = p * z - 0x1.ae64567f544e4p-26;
  p = p * z + 0x1.71de3a556c734p-19;
  p = p * z - 0x1.a01a01a01a01ap-13;
  p = p * z + 0x1.1111111111111p-7;
  p = p * z - 0x1.5555555555555p-3;
  return r + r * z * p;
}

static double cos_small(double r) {
  double z = r * r;
  double p = -0x1.6827863b97d97p-53;
  p = p * z + 0x1.ae7f3e733b81fp-45;
  p = p * z - 0x1.93974a8c07c9dp-37;
  p = p * z + 0x1.1eed8eff8d898p-29;
  p = p * z - 0x1.27e4fb7789f5cp-22;
  p = p * z + 0x1.a01a01a01a01ap-16;
  p = p * z - 0x1.6c16c16c16c17p-10;
  p = p * z + 0x1.5555555555555p-5;
  return 1.0 - 0.5 * z + z * z * p;
}

/* x less a whole number k of quarter turns (pi/2 in three parts of which
   k times the first two are exact for |x| below 2^20). */
double cos(double x) {
  if (!(fabs(x) < 0x1p20)) return x != x || fabs(x) == HUGE_VAL ? (x - x) / (x - x) : 0.0;
  double q = x * 0x1.45f306dc9c883p-1;
  double k = (double)(int64_t)(q < 0 ? q - 0.5 : q + 0.5);
  double r = x - k * 0x1.921fb54400000p+0;
  r = r - k * 0x1.0b4611a600000p-34;
  r = r - k * 0x1.3198a2e037073p-69;
  switch ((int64_t)k & 3) {
    case 0: return cos_small(r);
    case 1: return -sin_small(r);
    case 2: return -cos_small(r);
    default: return sin_small(r);
  }
}

/* asin(t) for |t| <= 0.5 by its series. */
static double asin_small(double t) {
  static const double coefficient[] = {
      0x1.5555555555555p-3, 0x1.3333333333333p-4, 0x1.6db6db6db6db7p-5, 0x1.f1c71c71c71c7p-6,
      0x1.6e8ba2e8ba2e9p-6, 0x1.1c4ec4ec4ec4fp-6, 0x1.c99999999999ap-7, 0x1.7a87878787878p-7,
      0x1.3fde50d79435ep-7, 0x1.12ef3cf3cf3cfp-7, 0x1.df3bd37a6f4dfp-8, 0x1.a6863d70a3d71p-8,
      0x1.782dda12f684cp-8, 0x1.51ba308d3dcb1p-8, 0x1.31683bdef7bdfp-8, 0x1.15ee9d45d1746p-8,
      0x1.fcaf8fb6db6dbp-9, 0x1.d3d2a8e0dd67dp-9, 0x1.b026f57b13b14p-9, 0x1.90cb77f60c7cep-9,
      0x1.750de64d7d05fp-9, 0x1.5c5f56efaaaabp-9, 0x1.464c0950f7d47p-9, 0x1.3275586c5f2f0p-9,
      0x1.208d3570ae5a6p-9, 0x1.1052bc5fa960ap-9};
  double z = t * t, p = 0.0;
  for (int i = (int)(sizeof coefficient / sizeof coefficient[0]) - 1; i >= 0; i--) p = p * z + coefficient[i];
  return t + t * z * p;
}

/* Through asin, by half angles beyond one half. */
double acos(double x) {
  const double half_pi_hi = 0x1.921fb54442d18p+0, half_pi_lo = 0x1.1a62633145c07p-54;
  if (x != x) return x + x;
  if (fabs(x) > 1.0) return (x - x) / (x - x);
  if (fabs(x) <= 0.5) return half_pi_hi - (asin_small(x) - half_pi_lo);
  if (x > 0) return 2.0 * asin_small(sqrt((1.0 - x) * 0.5));
  return 2.0 * (half_pi_hi - asin_small(sqrt((1.0 + x) * 0.5))) + 2.0 * half_pi_lo;
}

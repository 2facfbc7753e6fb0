/* Floating point with libm: the real roots of many cubics a x^3 + b x^2 +
   c x + d (random coefficients), by the trigonometric method where there
   are three (acos, cos) and Cardano's where there is one (cbrt, sqrt),
   each root polished by a Newton step; the checksum takes every root's
   bits. The test C library's libm runs in both builds (natively too), so
   both print the same bits. */
#include <math.h>
#include <string.h>

#include "bench.h"

static double unit(uint64_t* state) {
  return (double)(int64_t)(bench_random(state) >> 11) / 9007199254740992.0 - 0.5;
}

/* Fills roots and returns how many there are (1 or 3). */
static int solve(double a, double b, double c, double d, double* roots) {
  double A = b / a, B = c / a, C = d / a;
  double third = A / 3.0;
  double p = B - A * third, q = 2.0 * third * third * third - third * B + C;
  double p3 = p / 3.0, q2 = q / 2.0;
  double discriminant = q2 * q2 + p3 * p3 * p3;
  int count;
  if (discriminant < 0) {
    double r = sqrt(-p3), phi = acos(-q2 / (r * r * r));
    for (int k = 0; k < 3; k++) roots[k] = 2.0 * r * cos((phi + 2.0 * M_PI * k) / 3.0) - third;
    count = 3;
  } else {
    double s = sqrt(discriminant);
    roots[0] = cbrt(-q2 + s) + cbrt(-q2 - s) - third;
    count = 1;
  }
  for (int k = 0; k < count; k++) {
    double x = roots[k], f = ((a * x + b) * x + c) * x + d, slope = (3.0 * a * x + 2.0 * b) * x + c;
    if (slope != 0.0) roots[k] = x - f / slope;
  }
  return count;
}

int main(int argc, char** argv) {
  long cubics = bench_size(argc, argv, 1500000, 1L << 30);
  uint64_t state = 0xa54ff53a5f1d36f1ULL, sum = 0;
  long three = 0;
  for (long i = 0; i < cubics; i++) {
    double roots[3], a = unit(&state) + (i & 1 ? 0.75 : -0.75);
    double b = unit(&state) * 4.0, c = unit(&state) * 3.0, d = unit(&state);
    int count = solve(a, b, c, d, roots);
    three += count == 3;
    for (int k = 0; k < count; k++) {
      uint64_t bits;
      memcpy(&bits, &roots[k], 8);
      sum = bench_mix(sum, bits);
    }
  }
  printf("cubic %ld %ld %016llx\n", cubics, three, (unsigned long long)sum);
  return 0;
}

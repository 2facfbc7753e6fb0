/* Floating point: double-precision matrix multiply, C = A * B, in the
   i-k-j order, repeated with B changing between rounds. */
#include <string.h>

#include "bench.h"

static void multiply(const double* a, const double* b, double* c, long n) {
  memset(c, 0, (size_t)(n * n) * sizeof(double));
  for (long i = 0; i < n; i++)
    for (long k = 0; k < n; k++) {
      double aik = a[i * n + k];
      for (long j = 0; j < n; j++) c[i * n + j] += aik * b[k * n + j];
    }
}

#define LARGEST 400

static double a[LARGEST * LARGEST], b[LARGEST * LARGEST], c[LARGEST * LARGEST];

int main(int argc, char** argv) {
  long n = bench_size(argc, argv, LARGEST, LARGEST);
  uint64_t state = 0xabcdef;
  for (long i = 0; i < n * n; i++) {
    /* Full 53-bit fractions: products of short ones would all be exact,
       which real data rarely is (and would keep FPSR.IXC clear). */
    a[i] = (double)(int64_t)(bench_random(&state) >> 11) / 9007199254740992.0 - 0.5;
    b[i] = (double)(int64_t)(bench_random(&state) >> 11) / 9007199254740992.0 - 0.5;
  }
  uint64_t sum = 0;
  for (int round = 0; round < 4; round++) {
    multiply(a, b, c, n);
    for (long i = 0; i < n * n; i += 7) {
      uint64_t bits;
      memcpy(&bits, &c[i], 8);
      sum = bench_mix(sum, bits);
    }
    b[round] += 1.0;
  }
  printf("matmul %ld %016llx\n", n, (unsigned long long)sum);
  return 0;
}

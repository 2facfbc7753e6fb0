/* Vectorised loop: single-precision y = a * x + y over arrays, repeated.
   Built with -O3 (and -ffp-contract=off, like every kernel) the compiler
   turns the loop into vector multiplies and adds. */
#include <string.h>

#include "bench.h"

#define N 4096

static float x[N], y[N];

__attribute__((noinline)) static void saxpy(float a, const float* restrict xs, float* restrict ys, int n) {
  for (int i = 0; i < n; i++) ys[i] = a * xs[i] + ys[i];
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 200000, 1L << 40);
  uint64_t state = 0x5a5a;
  for (int i = 0; i < N; i++) {
    /* Full 24-bit fractions and a factor that is no power of two: with
       short values every product and sum would be exact, which real data
       rarely is (and would keep FPSR.IXC clear). */
    x[i] = (float)(int)(bench_random(&state) >> 40) / 16777216.0f - 0.5f;
    y[i] = (float)(int)(bench_random(&state) >> 40) / 16777216.0f - 0.5f;
  }
  for (long r = 0; r < rounds; r++) saxpy((r & 1) ? 0.3f : -0.3f, x, y, N);
  uint64_t sum = 0;
  for (int i = 0; i < N; i++) {
    uint32_t b;
    memcpy(&b, &y[i], 4);
    sum = bench_mix(sum, b);
  }
  printf("vec_saxpy %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

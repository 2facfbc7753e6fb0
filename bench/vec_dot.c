/* Vectorised loop: dot products of 16-bit integers into 32-bit sums
   (widening multiplies and adds, a reduction at the end). */
#include "bench.h"

#define N 8192

static int16_t a[N], b[N];

__attribute__((noinline)) static int32_t dot(const int16_t* restrict xs, const int16_t* restrict ys, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; i++) sum += xs[i] * ys[i];
  return sum;
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 200000, 1L << 40);
  uint64_t state = 0xd07;
  for (int i = 0; i < N; i++) {
    a[i] = (int16_t)(bench_random(&state) >> 48);
    b[i] = (int16_t)(bench_random(&state) >> 48);
  }
  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    /* One element changes each round, so no round repeats the last. */
    a[r % N] += 1;
    sum = bench_mix(sum, (uint32_t)dot(a, b, N));
  }
  printf("vec_dot %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

/* Vectorised loops over bytes: saturating add, minimum and maximum, the
   sum of absolute differences, and a count of bytes above a threshold. */
#include "bench.h"

#define N 16384

static uint8_t p[N], q[N], out[N];

__attribute__((noinline)) static void saturating_add(const uint8_t* restrict a, const uint8_t* restrict b,
                                                     uint8_t* restrict o, int n) {
  for (int i = 0; i < n; i++) {
    unsigned s = a[i] + b[i];
    o[i] = s > 255 ? 255 : (uint8_t)s;
  }
}

__attribute__((noinline)) static void min_max(uint8_t* restrict a, uint8_t* restrict b, int n) {
  for (int i = 0; i < n; i++) {
    uint8_t lo = a[i] < b[i] ? a[i] : b[i];
    uint8_t hi = a[i] < b[i] ? b[i] : a[i];
    a[i] = lo;
    b[i] = hi;
  }
}

__attribute__((noinline)) static uint32_t sum_abs_diff(const uint8_t* restrict a, const uint8_t* restrict b, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; i++) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum;
}

__attribute__((noinline)) static uint32_t count_above(const uint8_t* a, int n, uint8_t threshold) {
  uint32_t count = 0;
  for (int i = 0; i < n; i++) count += a[i] > threshold;
  return count;
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 40000, 1L << 40);
  uint64_t state = 0xb17e5;
  for (int i = 0; i < N; i++) {
    p[i] = (uint8_t)(bench_random(&state) >> 56);
    q[i] = (uint8_t)(bench_random(&state) >> 56);
  }
  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    saturating_add(p, q, out, N);
    sum = bench_mix(sum, sum_abs_diff(out, p, N));
    sum = bench_mix(sum, count_above(out, N, (uint8_t)r));
    if ((r & 15) == 0) {
      min_max(p, q, N);
      /* Keep the data from settling: shuffle one array by a step. */
      for (int i = 0; i < N; i++) p[i] = (uint8_t)(p[i] * 5 + r);
    }
  }
  printf("vec_bytes %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

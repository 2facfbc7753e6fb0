/* Floating point: statistics over integer samples. Each round draws 32-bit
   and 64-bit integers (signed and unsigned), converts them to double and
   takes their mean, variance, skewness and extremes (Welford's running
   moments), the covariance of two series, a histogram (each sample's
   bucket converted back to an integer) and a moving average over a window
   of 16; every conversion between integers and doubles is in the loops. */
#include <string.h>

#include "bench.h"

#define SAMPLES 4096
#define BUCKETS 64
#define WINDOW 16

static int32_t small[SAMPLES];
static uint32_t small_unsigned[SAMPLES];
static int64_t wide[SAMPLES];
static uint64_t wide_unsigned[SAMPLES];
static long histogram[BUCKETS];

typedef struct {
  double mean, m2, m3, low, high;
  long count;
} Moments;

static void add(Moments* m, double v) {
  long n = m->count + 1;
  double delta = v - m->mean, delta_n = delta / (double)n, term = delta * delta_n * (double)(n - 1);
  m->mean += delta_n;
  m->m3 += term * delta_n * (double)(n - 2) - 3.0 * delta_n * m->m2;
  m->m2 += term;
  if (v < m->low) m->low = v;
  if (v > m->high) m->high = v;
  m->count = n;
}

static void draw(uint64_t* state, int round) {
  for (int i = 0; i < SAMPLES; i++) {
    uint64_t r = bench_random(state);
    /* Sums of two draws lean towards the middle, as measurements do. */
    small[i] = (int32_t)(r >> 33) - (int32_t)((r & 0xffffffff) >> 1) + round;
    small_unsigned[i] = (uint32_t)(r >> 20) & 0xfffff;
    wide[i] = (int64_t)bench_random(state) >> (i & 15);
    wide_unsigned[i] = bench_random(state) >> (i & 7);
  }
}

__attribute__((noinline)) static uint64_t analyse(void) {
  Moments a = {0, 0, 0, 1e300, -1e300, 0}, b = a, c = a, d = a;
  double mean_x = 0, mean_y = 0, co = 0;
  for (int i = 0; i < SAMPLES; i++) {
    double x = (double)small[i], y = (double)small_unsigned[i];
    add(&a, x);
    add(&b, y);
    add(&c, (double)wide[i] * 0x1p-40);
    add(&d, (double)wide_unsigned[i] * 0x1p-44);
    double dx = x - mean_x;
    mean_x += dx / (double)(i + 1);
    mean_y += (y - mean_y) / (double)(i + 1);
    co += dx * (y - mean_y);
  }
  memset(histogram, 0, sizeof histogram);
  double span = a.high - a.low, scale = span > 0 ? (double)BUCKETS / span : 0.0;
  for (int i = 0; i < SAMPLES; i++) {
    int bucket = (int)(((double)small[i] - a.low) * scale);
    histogram[bucket < BUCKETS ? bucket : BUCKETS - 1]++;
  }
  double window = 0, smooth = 0;
  long crossings = 0;
  for (int i = 0; i < SAMPLES; i++) {
    window += (double)small_unsigned[i];
    if (i >= WINDOW) window -= (double)small_unsigned[i - WINDOW];
    double average = window / WINDOW;
    long rounded = (long)average;
    unsigned long level = (unsigned long)(average * 0.001);
    smooth += (double)(rounded - (long)level);
    if ((double)small_unsigned[i] > average) crossings++;
  }
  const Moments* all[4] = {&a, &b, &c, &d};
  uint64_t sum = 0;
  for (int k = 0; k < 4; k++) {
    double values[5] = {all[k]->mean, all[k]->m2 / (double)(all[k]->count - 1),
                        all[k]->m3 / (double)all[k]->count, all[k]->low, all[k]->high};
    for (int v = 0; v < 5; v++) {
      uint64_t bits;
      memcpy(&bits, &values[v], 8);
      sum = bench_mix(sum, bits);
    }
  }
  uint64_t bits;
  memcpy(&bits, &co, 8);
  sum = bench_mix(sum, bits);
  memcpy(&bits, &smooth, 8);
  sum = bench_mix(sum, bits);
  for (int k = 0; k < BUCKETS; k++) sum = bench_mix(sum, (uint64_t)histogram[k]);
  return bench_mix(sum, (uint64_t)crossings);
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 2500, 1L << 30);
  uint64_t state = 0xbb67ae8584caa73bULL, sum = 0;
  for (long r = 0; r < rounds; r++) {
    draw(&state, (int)r);
    sum = bench_mix(sum, analyse());
  }
  printf("stats %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

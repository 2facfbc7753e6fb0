/* Bit sets as an engine keeps them: a slot allocator that finds free slots
   in a bitmap by counting trailing zeros, size classes from the highest set
   bit, entity queries that walk the set bits of component masks, and the
   bit-reversed index order of an FFT's first pass. */
#include "bench.h"

#if defined(__aarch64__)
#include <arm_acle.h>
#endif

#define WORDS 1024 /* 65,536 slots */
static uint64_t g_used[WORDS];
static uint32_t g_owner[WORDS * 64];
static uint64_t g_masks[4][WORDS];

/* The first free slot at or after word `from`, marked used; -1 when full. */
static int take_slot(int from) {
  for (int k = 0; k < WORDS; k++) {
    const int w = (from + k) % WORDS;
    if (~g_used[w]) {
      const int bit = __builtin_ctzll(~g_used[w]);
      g_used[w] |= 1ull << bit;
      return w * 64 + bit;
    }
  }
  return -1;
}

static int size_class(uint64_t bytes) { return bytes <= 16 ? 0 : 64 - __builtin_clzll(bytes - 1) - 4; }

/* The entities whose masks have every component in `need` and none of `skip`. */
static uint64_t query(int need, int skip, uint64_t sum) {
  for (int w = 0; w < WORDS; w++) {
    uint64_t set = g_used[w];
    for (int m = 0; m < 4; m++) {
      if (need >> m & 1) set &= g_masks[m][w];
      if (skip >> m & 1) set &= ~g_masks[m][w];
    }
    while (set) {
      const int slot = w * 64 + __builtin_ctzll(set);
      set &= set - 1;
      sum = bench_mix(sum, g_owner[slot]);
    }
  }
  return sum;
}

/* The AArch64 build reverses with its instruction, as an engine's
   intrinsic does; the host with the usual swaps. */
static uint32_t reverse_bits(uint32_t v, int bits) {
#if defined(__aarch64__)
  v = __rbit(v);
#else
  v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
  v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
  v = (v >> 4 & 0x0f0f0f0fu) | (v & 0x0f0f0f0fu) << 4;
  v = __builtin_bswap32(v);
#endif
  return v >> (32 - bits);
}

int main(int argc, char** argv) {
  const long rounds = bench_size(argc, argv, 500, 100000);
  uint64_t state = 0x853c49e6748fea9bULL, sum = 0;
  for (long round = 0; round < rounds; round++) {
    for (int w = 0; w < WORDS; w++) g_used[w] = bench_random(&state) & bench_random(&state);
    for (int m = 0; m < 4; m++)
      for (int w = 0; w < WORDS; w++) g_masks[m][w] = bench_random(&state) | bench_random(&state);
    for (int i = 0; i < 20000; i++) {
      const uint64_t r = bench_random(&state);
      const int slot = take_slot((int)(r % WORDS));
      if (slot < 0) break;
      g_owner[slot] = (uint32_t)r;
      sum = bench_mix(sum, (uint64_t)slot << 8 | (uint64_t)size_class(r >> 40));
      if (r & 1) g_used[(r >> 8) % WORDS] &= ~(1ull << (r >> 20 & 63));
    }
    for (int q = 0; q < 16; q++) sum = query(q, ~q & 0xf & (q * 5), sum);
    for (uint32_t i = 0; i < 4096; i++) sum = bench_mix(sum, reverse_bits(i, 12) ^ (uint64_t)__builtin_popcountll(sum));
  }
  printf("bitsets %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

/* SHA-256 over one buffer, again and again (each digest feeding the next
   buffer's first bytes): the 64-round compression of 32-bit rotations,
   shifts, choices and majorities. The round constants and the initial hash
   are computed from the primes' cube and square roots; the digest of "abc"
   is checked against the standard's. */
#include <string.h>

#include "bench.h"

typedef unsigned __int128 u128;

static uint32_t k[64], initial[8];

/* The largest r with r^power <= n (power 2 or 3, r below 2^40). */
static uint64_t integer_root(u128 n, int power) {
  uint64_t low = 0, high = 1ULL << 40;
  while (high - low > 1) {
    uint64_t mid = low + (high - low) / 2;
    u128 p = (u128)mid * mid;
    if (power == 3) p *= mid;
    if (p <= n) low = mid;
    else high = mid;
  }
  return low;
}

static void make_constants(void) {
  int found = 0;
  for (uint64_t p = 2; found < 64; p++) {
    int prime = 1;
    for (uint64_t d = 2; d * d <= p; d++)
      if (p % d == 0) prime = 0;
    if (!prime) continue;
    /* The first 32 bits of the fractional part of the root. */
    k[found] = (uint32_t)integer_root((u128)p << 96, 3);
    if (found < 8) initial[found] = (uint32_t)integer_root((u128)p << 64, 2);
    found++;
  }
}

static uint32_t ror(uint32_t x, int r) { return (x >> r) | (x << (32 - r)); }

static void compress(uint32_t h[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++)
    w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
           block[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = hh + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
    uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
}

/* The digest of n bytes (the padding in a last block or two of its own). */
static void sha256(const uint8_t* data, size_t n, uint8_t digest[32]) {
  uint32_t h[8];
  memcpy(h, initial, sizeof h);
  size_t whole = n / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) compress(h, data + i);
  uint8_t tail[128] = {0};
  size_t rest = n - whole;
  memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  size_t tail_size = rest + 9 <= 64 ? 64 : 128;
  uint64_t bits = (uint64_t)n * 8;
  for (int i = 0; i < 8; i++) tail[tail_size - 1 - i] = (uint8_t)(bits >> (8 * i));
  for (size_t i = 0; i < tail_size; i += 64) compress(h, tail + i);
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 4; j++) digest[4 * i + j] = (uint8_t)(h[i] >> (24 - 8 * j));
}

static uint8_t buffer[1 << 20];

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 60, 1000);
  make_constants();
  static const uint8_t abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                  0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                  0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  uint8_t digest[32];
  sha256((const uint8_t*)"abc", 3, digest);
  if (memcmp(digest, abc, 32) != 0) {
    printf("sha256 check digest wrong\n");
    return 1;
  }
  uint64_t state = 0x5a256;
  for (size_t i = 0; i < sizeof buffer; i++) buffer[i] = (uint8_t)(bench_random(&state) >> 56);
  for (long r = 0; r < rounds; r++) {
    sha256(buffer, sizeof buffer - (size_t)r % 61, digest);
    memcpy(buffer, digest, 32);
  }
  uint64_t sum = 0;
  for (int i = 0; i < 32; i += 8) {
    uint64_t word;
    memcpy(&word, digest + i, 8);
    sum = bench_mix(sum, word);
  }
  printf("sha256 %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

/* Hashing: FNV-1a over every byte and a multiply-rotate hash of 8-byte
   words (in the manner of xxHash's 64-bit rounds) over one buffer. */
#include <string.h>

#include "bench.h"

#define PRIME1 0x9E3779B185EBCA87ULL
#define PRIME2 0xC2B2AE3D27D4EB4FULL

static uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

static uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 0x100000001B3ULL;
  }
  return h;
}

static uint64_t round64(uint64_t acc, uint64_t lane) {
  /* Unsigned arithmetic wraps modulo 2^64, which the hash relies on here and in its seeds. */
  acc += lane * PRIME2;
  acc = rotl(acc, 31);
  return acc * PRIME1;
}

static uint64_t word_hash(const uint8_t* p, size_t n, uint64_t seed) {
  uint64_t v[4] = {seed + PRIME1 + PRIME2, seed + PRIME2, seed, seed - PRIME1};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; k++) {
      uint64_t lane;
      /* Copying the bytes allows any alignment of p; the lane's value follows the machine's byte
         order. */
      memcpy(&lane, p + i + 8 * k, 8);
      v[k] = round64(v[k], lane);
    }
  }
  uint64_t h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
  /* Folds in the up to 31 bytes that fill no whole stripe. An input under 32 bytes skips the loop
     above and goes through here alone. */
  for (; i < n; i++) h = rotl(h ^ (p[i] * PRIME1), 11) * PRIME2;
  h ^= h >> 33;
  h *= PRIME2;
  return h ^ (h >> 29);
}

static uint8_t buffer[4 << 20];

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 200, 1000);
  size_t n = sizeof buffer;
  uint64_t state = 0xfeedface;
  for (size_t i = 0; i < n; i++) buffer[i] = (uint8_t)(bench_random(&state) >> 56);

  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    /* Each round hashes a slightly different buffer. */
    buffer[(size_t)r * 7919 % n] ^= (uint8_t)r;
    sum = bench_mix(sum, fnv1a(buffer, n / 4, 0xcbf29ce484222325ULL));
    /* Dropping r bytes varies the tail: round 0 has none, round 1 leaves 31 bytes. The limit of
       1000 rounds keeps the length far above zero. */
    sum = bench_mix(sum, word_hash(buffer, n - (size_t)r, (uint64_t)r));
  }
  printf("hash %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}

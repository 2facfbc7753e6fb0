/* memcpy and memset as plain C loops, and as 32-byte block moves, built
 * with -O3: the vectorizer turns them into Q-register loads and stores,
 * pairs of Q registers and structure stores. */
#include <stddef.h>
#include <stdint.h>

#include "copy_fill.h"

void* copy_bytes(void* restrict d, const void* restrict s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  for (size_t i = 0; i < n; ++i) dp[i] = sp[i];
  return d;
}

void* fill_bytes(void* d, int c, size_t n) {
  unsigned char* dp = d;
  for (size_t i = 0; i < n; ++i) dp[i] = (unsigned char)c;
  return d;
}

typedef struct {
  uint64_t w[4];
} Block;

/* Whole 32-byte blocks through unaligned block copies, then the tail. */
void* copy_blocks(void* restrict d, const void* restrict s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  for (; n >= 32; n -= 32, dp += 32, sp += 32) {
    Block b;
    __builtin_memcpy(&b, sp, 32);
    __builtin_memcpy(dp, &b, 32);
  }
  for (size_t i = 0; i < n; ++i) dp[i] = sp[i];
  return d;
}

void* fill_blocks(void* d, int c, size_t n) {
  unsigned char* dp = d;
  uint64_t v = 0x0101010101010101ULL * (unsigned char)c;
  Block b = {{v, v, v, v}};
  for (; n >= 32; n -= 32, dp += 32) __builtin_memcpy(dp, &b, 32);
  for (size_t i = 0; i < n; ++i) dp[i] = (unsigned char)c;
  return d;
}

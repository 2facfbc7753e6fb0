/* Integer C: hashing, sorting and bit tricks whose results are printed, so
   that every data-processing form the compiler picks is checked by the
   output. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned fnv1a(const char *s) {
  unsigned h = 2166136261u;
  while (*s) h = (h ^ (unsigned char)*s++) * 16777619u;
  return h;
}

static unsigned long long mix64(unsigned long long x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  return x ^ (x >> 33);
}

static unsigned long long rng_state = 0x9e3779b97f4a7c15ull;
static unsigned long long next_random(void) {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

static int compare_ints(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  return (x > y) - (x < y);
}

static void insertion_sort(long long *v, int n) {
  for (int i = 1; i < n; i++) {
    long long key = v[i];
    int j = i - 1;
    while (j >= 0 && v[j] > key) { v[j + 1] = v[j]; j--; }
    v[j + 1] = key;
  }
}

static void bit_tricks(unsigned long long x) {
  unsigned w = (unsigned)x;
  printf("%d %d %d %d ", __builtin_popcountll(x), __builtin_clzll(x | 1), __builtin_ctzll(x | (1ull << 63)),
         __builtin_parityll(x));
  printf("%llx %x %llx ", (unsigned long long)__builtin_bswap64(x), __builtin_bswap32(w), (x << 13) | (x >> 51));
  printf("%x %d %lld\n", (w >> 7) & 0x3ff, (int)(signed char)w, (long long)x >> 17);
}

static void arithmetic(long long a, long long b) {
  unsigned long long ua = (unsigned long long)a, ub = (unsigned long long)b | 1;
  long long q = b ? a / b : 0, r = b ? a % b : 0;
  unsigned __int128 wide = (unsigned __int128)ua * ub;
  printf("%lld %lld %llu %llu %llx %llx ", q, r, ua / ub, ua % ub, (unsigned long long)(wide >> 64),
         (unsigned long long)wide);
  printf("%d %d %lld\n", a < b, (unsigned)a > (unsigned)b, a > b ? a - b : b * 3);
}

int main(void) {
  printf("%u %u %llx\n", fnv1a("hello world"), fnv1a(""), mix64(42));
  int ints[100];
  long long longs[40];
  for (int i = 0; i < 100; i++) ints[i] = (int)(next_random() >> 40) - (1 << 23);
  for (int i = 0; i < 40; i++) longs[i] = (long long)next_random();
  qsort(ints, 100, sizeof ints[0], compare_ints);
  insertion_sort(longs, 40);
  unsigned h = 0;
  for (int i = 0; i < 100; i++) h = h * 31 + (unsigned)ints[i];
  printf("%d %d %u %lld %lld\n", ints[0], ints[99], h, longs[0], longs[39]);
  for (int i = 0; i < 8; i++) bit_tricks(next_random() >> (i * 7));
  arithmetic(-9223372036854775807ll - 1, -1);
  arithmetic(1234567890123ll, -97);
  arithmetic((long long)next_random(), (long long)next_random() >> 20);
  arithmetic(77, 0);
  return 0;
}

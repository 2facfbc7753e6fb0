/* Montgomery multiplication with 64-bit odd moduli: modular powers in
   Montgomery form (each product a 64 x 64 -> 128-bit multiply, the high and
   low halves, and the reduction's two more), as a strong-probable-prime
   test runs them; the primes found and the powers go into the checksum. */
#include "bench.h"

typedef unsigned __int128 u128;

typedef struct {
  uint64_t n;      /* the odd modulus */
  uint64_t n_inv;  /* -n^-1 mod 2^64 */
  uint64_t r2;     /* 2^128 mod n */
} Modulus;

/* -n^-1 mod 2^64 by Newton's iteration (each step doubles the good bits). */
static uint64_t negated_inverse(uint64_t n) {
  uint64_t x = n;  /* right to 3 bits for odd n */
  for (int i = 0; i < 5; i++) x *= 2 - n * x;
  return 0 - x;
}

/* a * b * 2^-64 mod n, for a, b below n. */
static uint64_t mont_mul(const Modulus* m, uint64_t a, uint64_t b) {
  u128 t = (u128)a * b;
  uint64_t q = (uint64_t)t * m->n_inv;
  u128 s = t + (u128)q * m->n;
  uint64_t carry = s < t;
  uint64_t high = (uint64_t)(s >> 64);
  if (carry || high >= m->n) high -= m->n;
  return high;
}

static Modulus make_modulus(uint64_t n) {
  Modulus m = {n, negated_inverse(n), 0};
  uint64_t r = (uint64_t)(((u128)1 << 64) % n);
  m.r2 = (uint64_t)(((u128)r * r) % n);
  return m;
}

static uint64_t to_mont(const Modulus* m, uint64_t a) { return mont_mul(m, a % m->n, m->r2); }

/* base^e mod n, in Montgomery form in and out. */
static uint64_t mont_pow(const Modulus* m, uint64_t base, uint64_t e, uint64_t one) {
  uint64_t result = one;
  while (e) {
    if (e & 1) result = mont_mul(m, result, base);
    base = mont_mul(m, base, base);
    e >>= 1;
  }
  return result;
}

/* A strong probable prime to the given bases (n odd, above the bases). */
static int probable_prime(const Modulus* m, const uint64_t* bases, int count, uint64_t* mixed) {
  uint64_t d = m->n - 1;
  int s = 0;
  while ((d & 1) == 0) d >>= 1, s++;
  uint64_t one = to_mont(m, 1), minus_one = to_mont(m, m->n - 1);
  for (int b = 0; b < count; b++) {
    uint64_t x = mont_pow(m, to_mont(m, bases[b]), d, one);
    *mixed = bench_mix(*mixed, x);
    if (x == one || x == minus_one) continue;
    int witness = 1;
    for (int r = 1; r < s && witness; r++) {
      x = mont_mul(m, x, x);
      if (x == minus_one) witness = 0;
    }
    if (witness) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  long count = bench_size(argc, argv, 300000, 10000000);
  static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  uint64_t state = 0x6d6f6e74;
  uint64_t sum = 0, mixed = 0;
  long primes = 0;
  for (long i = 0; i < count; i++) {
    uint64_t n = bench_random(&state) | 0x8000000000000001ULL;
    Modulus m = make_modulus(n);
    if (probable_prime(&m, bases, 12, &mixed)) {
      primes++;
      sum = bench_mix(sum, n);
    }
  }
  /* 2^64 - 59 is the largest 64-bit prime; 2^64 - 57 is not prime. */
  Modulus p = make_modulus(0xFFFFFFFFFFFFFFC5ULL), q = make_modulus(0xFFFFFFFFFFFFFFC7ULL);
  if (!probable_prime(&p, bases, 12, &mixed) || probable_prime(&q, bases, 12, &mixed)) {
    printf("mont64 check wrong\n");
    return 1;
  }
  printf("mont64 %ld %ld %016llx %016llx\n", count, primes, (unsigned long long)sum, (unsigned long long)mixed);
  return 0;
}

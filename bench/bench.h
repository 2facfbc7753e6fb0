/* Shared by the benchmark kernels: the work size from the command line and
   a deterministic pseudo-random generator, so that every build of a kernel
   (native, AArch64 under qemu, lifted) computes the same checksum. */
#ifndef BENCH_H
#define BENCH_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* The first argument, when given, replaces the kernel's default size, up
   to `largest` (the kernels keep their data in static arrays: the test C
   library's heap is small). */
static inline long bench_size(int argc, char** argv, long fallback, long largest) {
  long n = argc > 1 ? atol(argv[1]) : fallback;
  if (n <= 0 || n > largest) {
    printf("size must be a number from 1 to %ld\n", largest);
    exit(2);
  }
  return n;
}

/* xorshift64*: fast, and the same sequence everywhere. */
static inline uint64_t bench_random(uint64_t* state) {
  uint64_t x = *state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  *state = x;
  return x * 0x2545F4914F6CDD1DULL;
}


/* Mixes one value into a running 64-bit checksum. */
static inline uint64_t bench_mix(uint64_t sum, uint64_t value) {
  sum ^= value + 0x9E3779B97F4A7C15ULL + (sum << 6) + (sum >> 2);
  return sum;
}

#endif

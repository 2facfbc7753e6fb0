/* Branches on floating-point compares inside loops the lifter tests once
   against the memory window and inside loops it does not: the largest and
   least of a strided array, a count below a bound, a search that stops at
   the first value beyond one, and a loop whose own condition is a compare
   of singles. NaNs and signed zeros among the values. Prints the results'
   bits. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define COUNT 3000
typedef struct { float x; double y; } Pair;
static Pair pairs[COUNT];

static uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

static uint64_t Bits64(double d) {
  uint64_t u;
  memcpy(&u, &d, 8);
  return u;
}

__attribute__((noinline)) static void Extremes(float* most, float* least, int* below, double bound) {
  float hi = -INFINITY, lo = INFINITY;
  int n = 0;
  for (int i = 0; i < COUNT; i += 3) {
    if (pairs[i].x > hi) hi = pairs[i].x;
    if (pairs[i].x <= lo) lo = pairs[i].x;
    if (pairs[i].y < bound) n++;
  }
  *most = hi;
  *least = lo;
  *below = n;
}

__attribute__((noinline)) static int FirstBeyond(double limit) {
  for (int i = 0; i < COUNT; i++)
    if (!(pairs[i].y <= limit)) return i;  // a NaN stops it too
  return -1;
}

__attribute__((noinline)) static int Steps(float from, float to, float step) {
  int n = 0;
  for (float x = from; x < to && n < 100000; x += step) n++;
  return n;
}

int main(void) {
  uint32_t r = 11;
  for (int i = 0; i < COUNT; i++) {
    r = r * 1664525u + 1013904223u;
    pairs[i].x = (float)(int32_t)r / 65536.0f;
    pairs[i].y = (double)(r >> 4) / 268435456.0;
  }
  pairs[300].x = -0.0f;
  pairs[600].x = NAN;
  pairs[1200].y = NAN;
  for (int round = 0; round < 3; round++) {
    float most, least;
    int below;
    Extremes(&most, &least, &below, 0.25 * (round + 1));
    printf("%08x %08x %d %d %d\n", Bits(most), Bits(least), below, FirstBeyond(0.9 + 0.04 * round),
           Steps(-1.0f, 1.0f + (float)round, 0.01f));
    pairs[round * 3].x = (float)round * 1e6f;
  }
  printf("%016llx\n", (unsigned long long)Bits64(pairs[5].y));
  return 0;
}

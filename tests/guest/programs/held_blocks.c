/* Single-precision results of one stretch of arithmetic held across a
   strided loop of its own (a loop the lifter tests once against the memory
   window), which reads one of them, and read again behind it; and the
   least and largest of two such results (NaNs, signed zeros and tiny
   values among them). Prints the results' bits. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define RECORDS 4000
typedef struct { float x, y, pad[4]; } Record;
static Record records[RECORDS];

static uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

__attribute__((noinline)) static void Frame(const float* w, int frame, float out[4]) {
  float a = w[0] * w[1] + w[2], b = w[3] * w[0] - w[1] * (float)frame;
  float c = a * b + w[2] * 0.5f, d = a - b * w[3];
  float sum = 0.0f;
  for (int i = 0; i < RECORDS; i += 13) sum += records[i].x * a + records[i].y;
  out[0] = a * sum;
  out[1] = b + sum * c;
  out[2] = c - d;
  out[3] = d * a + b;
}

/* The least and the largest of two results of one stretch, and the least
   scaled again: compares and selects between held singles. */
__attribute__((noinline)) static void Bounds(const float* v, float out[3]) {
  const float a = v[0] * v[1], b = v[2] + v[3];
  const float least = a < b ? a : b, most = a > b ? a : b;
  out[0] = least;
  out[1] = most;
  out[2] = least * v[1] + most;
}

int main(void) {
  uint32_t r = 7;
  for (int i = 0; i < RECORDS; i++) {
    r = r * 1664525u + 1013904223u;
    records[i].x = (float)(r >> 8) / 16777216.0f - 0.5f;
    records[i].y = (float)(r & 0xffff) / 65536.0f;
  }
  const float weights[4] = {0.25f, 1.5f, -3.0f, 0.125f};
  for (int frame = 0; frame < 4; frame++) {
    float out[4];
    Frame(weights, frame, out);
    printf("%d %08x %08x %08x %08x\n", frame, Bits(out[0]), Bits(out[1]), Bits(out[2]), Bits(out[3]));
    records[frame].x += out[2];
  }
  const float cases[][4] = {{1.5f, 2.0f, 0.25f, 4.0f},  {-0.0f, 1.0f, 0.0f, 0.0f},  {NAN, 3.0f, 1.0f, 1.0f},
                            {2.0f, -3.0f, -INFINITY, 1.0f}, {1e-30f, 1e-20f, 1e-45f, 0.0f}, {5.0f, 0.5f, 2.5f, 0.0f}};
  for (unsigned k = 0; k < sizeof cases / sizeof cases[0]; k++) {
    float out[3];
    Bounds(cases[k], out);
    printf("bounds %u %08x %08x %08x\n", k, Bits(out[0]), Bits(out[1]), Bits(out[2]));
  }
  return 0;
}

/* Single-precision results of one stretch of arithmetic held across a
   strided loop of its own (a loop the lifter tests once against the memory
   window), which reads one of them, and read again behind it. Prints the
   bits of each frame's results. */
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
  return 0;
}

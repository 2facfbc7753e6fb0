/* Floating-point kernel of the exact floating-point benchmark: scalar
 * double-precision particles under a central force and single-precision
 * rotations with renormalisation, built with -O2 -fno-tree-vectorize so that
 * the arithmetic stays scalar (FMUL, FMADD, FMSUB, FDIV, FSQRT, FADD, FSUB).
 * Prints the bits of its results, so a lifted run can be compared with
 * qemu-aarch64. Argument: the number of steps (default 4000). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define N 64

static double px[N], py[N], vx[N], vy[N];
static float rx[N], ry[N];

static unsigned long long bits64(double d) {
  unsigned long long u;
  memcpy(&u, &d, sizeof u);
  return u;
}

static unsigned bits32(float f) {
  unsigned u;
  memcpy(&u, &f, sizeof u);
  return u;
}

static void step_particles(double dt) {
  for (int i = 0; i < N; i++) {
    double r2 = px[i] * px[i] + py[i] * py[i] + 0.01;
    double inv = 1.0 / (r2 * __builtin_sqrt(r2));
    vx[i] -= px[i] * inv * dt;
    vy[i] -= py[i] * inv * dt;
    px[i] += vx[i] * dt;
    py[i] += vy[i] * dt;
  }
}

static void step_rotations(float c, float s) {
  for (int i = 0; i < N; i++) {
    float x = rx[i] * c - ry[i] * s;
    float y = rx[i] * s + ry[i] * c;
    float norm = 1.0f / __builtin_sqrtf(x * x + y * y);
    rx[i] = x * norm;
    ry[i] = y * norm;
  }
}

int main(int argc, char** argv) {
  int steps = argc > 1 ? atoi(argv[1]) : 4000;
  double energy = 0;
  float spread = 0;
  for (int i = 0; i < N; i++) {
    px[i] = 1.0 + i * 0.125;
    py[i] = 0.5 - i * 0.0625;
    vx[i] = 0.0;
    vy[i] = 0.25 + i * 0.01;
    rx[i] = 1.0f + i * 0.5f;
    ry[i] = 2.0f - i * 0.25f;
  }
  for (int k = 0; k < steps; k++) {
    step_particles(0.001);
    step_rotations(0.99500417f, 0.09983342f);
  }
  for (int i = 0; i < N; i++) {
    energy += 0.5 * (vx[i] * vx[i] + vy[i] * vy[i]) - 1.0 / __builtin_sqrt(px[i] * px[i] + py[i] * py[i]);
    spread += rx[i] - ry[i];
  }
  printf("%llx %x\n", bits64(energy), bits32(spread));
  return 0;
}

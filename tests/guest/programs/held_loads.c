/* Singles loaded, moved, set to constants and compared around one stretch
   of arithmetic in a loop: a ray's slab test against boxes (the interval
   starts at zero and the ray's limit, each axis swaps its two distances
   and narrows the interval, leaving early when it empties), and the
   nearest of a list by a compare and a move. The inputs hold NaNs (one
   signalling, with a payload), signed zeros, infinities and tiny values,
   and the results' bits are printed, the loaded values' among them. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

static float FromBits(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

typedef struct {
  float lo[3], hi[3];
} Box;

__attribute__((noinline)) static int Slab(const Box* box, const float* origin, const float* inverse, float limit,
                                          float* near) {
  float t0 = 0.0f, t1 = limit;
  for (int k = 0; k < 3; k++) {
    float a = (box->lo[k] - origin[k]) * inverse[k], b = (box->hi[k] - origin[k]) * inverse[k];
    if (a > b) {
      const float t = a;
      a = b;
      b = t;
    }
    if (a > t0) t0 = a;
    if (b < t1) t1 = b;
    if (t0 > t1) return 0;
  }
  *near = t0;
  return 1;
}

/* The least of a list and where it stands: the running least is a loaded
   single moved on each hit, the start a constant. */
__attribute__((noinline)) static float Least(const float* v, int n, float scale, int* at) {
  float least = 1.0f;
  *at = -1;
  for (int i = 0; i < n; i++) {
    const float x = v[i] * scale - 0.25f;
    if (x < least) {
      least = v[i];
      *at = i;
    }
  }
  return least;
}

/* The nearest of a list of points to a query, its coordinates loaded by
   pairs and kept as they were loaded. */
typedef struct {
  float x, y;
} Point;

__attribute__((noinline)) static float Nearest(const Point* p, int n, Point query, Point* nearest) {
  float best = INFINITY;
  Point found = {0.0f, -0.0f};
  for (int i = 0; i < n; i++) {
    const float dx = p[i].x - query.x, dy = p[i].y - query.y, d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      found = p[i];
    }
  }
  *nearest = found;
  return best;
}

int main(void) {
  const float snan = FromBits(0x7fa00123u), qnan = FromBits(0xffc00456u);
  const Box boxes[] = {{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}},
                       {{2.0f, -0.0f, 0.0f}, {3.0f, 0.5f, 0.25f}},
                       {{-0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f}},
                       {{qnan, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
                       {{0.0f, snan, 0.0f}, {1.0f, 1.0f, 1.0f}},
                       {{-INFINITY, 1e-40f, -5.0f}, {INFINITY, 2e-38f, 5.0f}},
                       {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}}};
  const float origins[][3] = {{0.0f, 0.0f, -5.0f}, {-0.0f, 0.25f, 0.125f}, {0.5f, 0.5f, 0.5f}};
  const float directions[][3] = {{0.0f, 0.0f, 1.0f}, {1.0f, -0.0f, 0.5f}, {-2.0f, 1e-30f, 3.0f}, {1.0f, 1.0f, 1.0f}};
  const float limits[] = {1e30f, 2.0f, -0.0f, INFINITY};
  for (unsigned o = 0; o < sizeof origins / sizeof origins[0]; o++)
    for (unsigned d = 0; d < sizeof directions / sizeof directions[0]; d++) {
      float inverse[3];
      for (int k = 0; k < 3; k++) inverse[k] = 1.0f / directions[d][k];
      for (unsigned l = 0; l < sizeof limits / sizeof limits[0]; l++) {
        unsigned hits = 0;
        uint32_t sum = 0;
        for (unsigned b = 0; b < sizeof boxes / sizeof boxes[0]; b++) {
          float near = snan;
          const int hit = Slab(&boxes[b], origins[o], inverse, limits[l], &near);
          hits = hits << 1 | (unsigned)hit;
          sum = sum * 31u + Bits(near);
        }
        printf("slab %u %u %u %02x %08x\n", o, d, l, hits, sum);
      }
    }
  const float lists[][6] = {{3.0f, 0.5f, -0.0f, 0.0f, 2.0f, 1.0f},
                            {snan, 0.75f, qnan, 0.25f, -0.0f, 0.0f},
                            {INFINITY, 1e-45f, -1e-45f, 0.3f, -INFINITY, 0.2f},
                            {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                            {2.0f, -0.0f, 5.0f, 3.0f, 4.0f, 6.0f}};
  const float scales[] = {1.0f, -1.0f, 0.0f, 1e38f};
  for (unsigned k = 0; k < sizeof lists / sizeof lists[0]; k++)
    for (unsigned s = 0; s < sizeof scales / sizeof scales[0]; s++) {
      int at = 0;
      const float least = Least(lists[k], 6, scales[s], &at);
      printf("least %u %u %d %08x\n", k, s, at, Bits(least));
    }
  const Point points[] = {{3.0f, 4.0f}, {-0.0f, 0.5f}, {snan, 1.0f}, {0.25f, qnan}, {1e-20f, -1e-20f}, {-2.0f, -0.0f}};
  const Point queries[] = {{0.0f, 0.0f}, {3.0f, 4.0f}, {-2.0f, 0.0f}, {1e30f, -1e30f}, {0.25f, 1.0f}};
  for (unsigned q = 0; q < sizeof queries / sizeof queries[0]; q++)
    for (int n = 1; n <= 6; n += 5) {
      Point nearest;
      const float best = Nearest(points, n, queries[q], &nearest);
      printf("nearest %u %d %08x %08x %08x\n", q, n, Bits(best), Bits(nearest.x), Bits(nearest.y));
    }
  return 0;
}

/* A game's frame seeded by an integer generator: every frame a 32-bit
   linear congruential generator respawns some particles and jitters the
   others (its integers converted to float in the loops), each particle is
   moved and taken through a chain of 4x4 matrices (model, view,
   projection: a column times each coordinate, which the compiler makes
   FMLA by element), a two-bone skinning blend whose weights come from the
   generator, and the normals renormalised with a square root. Built with
   -O3 -ffp-contract=fast as a game's compiler builds it. */
#include <string.h>

#include "bench.h"

#define PARTICLES 2048
#define OBJECTS 32
#define VERTICES 1024

typedef struct {
  float v[4];
} Vec4;

typedef struct {
  Vec4 col[4];
} Mat4;

static Vec4 position[PARTICLES], velocity[PARTICLES], screen[PARTICLES];
static Mat4 model[OBJECTS], view, projection, chain[OBJECTS];
static Mat4 bone[2 * OBJECTS];
static Vec4 vertex[VERTICES], vertex_normal[VERTICES], out_vertex[VERTICES], out_normal[VERTICES];
static float distance[PARTICLES];

static uint32_t lcg_state = 12345u;

static inline uint32_t lcg(void) {
  lcg_state = lcg_state * 1664525u + 1013904223u;
  return lcg_state;
}

/* A signed integer of the generator as a float in [-scale, scale). */
static inline float signed_unit(float scale) { return (float)(int32_t)lcg() * (scale * 0x1p-31f); }

static inline Vec4 transform(const Mat4* m, Vec4 p) {
  Vec4 r;
  for (int i = 0; i < 4; i++)
    r.v[i] = m->col[0].v[i] * p.v[0] + m->col[1].v[i] * p.v[1] + m->col[2].v[i] * p.v[2] +
             m->col[3].v[i] * p.v[3];
  return r;
}

static void multiply(const Mat4* a, const Mat4* b, Mat4* out) {
  for (int c = 0; c < 4; c++) out->col[c] = transform(a, b->col[c]);
}

__attribute__((noinline)) static void build_chains(float time) {
  Mat4 view_projection;
  multiply(&projection, &view, &view_projection);
  for (int o = 0; o < OBJECTS; o++) {
    /* Each object drifts by a step of the generator. */
    model[o].col[3].v[0] += signed_unit(0.001f) + 0.0001f * time;
    multiply(&view_projection, &model[o], &chain[o]);
    multiply(&chain[o], &model[(o + 1) % OBJECTS], &bone[2 * o]);
    multiply(&bone[2 * o], &model[(o + 7) % OBJECTS], &bone[2 * o + 1]);
  }
}

__attribute__((noinline)) static void particles(float dt) {
  for (int i = 0; i < PARTICLES; i++) {
    uint32_t r = lcg();
    if ((r & 1023) < 8) {
      /* Respawn at a point of the generator, unsigned for the height. */
      position[i].v[0] = signed_unit(4.0f);
      position[i].v[1] = (float)(lcg() >> 8) * 0x1p-22f;
      position[i].v[2] = signed_unit(4.0f);
      velocity[i].v[0] = signed_unit(1.0f);
      velocity[i].v[1] = (float)(lcg() >> 12) * 0x1p-19f;
      velocity[i].v[2] = signed_unit(1.0f);
    }
    float jitter = (float)(int32_t)(r >> 7) * 0x1p-32f;
    for (int k = 0; k < 3; k++) {
      velocity[i].v[k] = velocity[i].v[k] * 0.995f + jitter * (float)(k + 1);
      position[i].v[k] += velocity[i].v[k] * dt;
    }
    velocity[i].v[1] -= 9.81f * dt;
    Vec4 p = position[i];
    p.v[3] = 1.0f;
    Vec4 s = transform(&chain[i % OBJECTS], p);
    screen[i] = s;
    distance[i] = __builtin_sqrtf(s.v[0] * s.v[0] + s.v[1] * s.v[1] + s.v[2] * s.v[2]);
  }
}

__attribute__((noinline)) static void skin(int frame) {
  for (int i = 0; i < VERTICES; i++) {
    int b = (i + frame) % OBJECTS;
    float w = (float)((lcg() >> 16) & 0xff) * (1.0f / 255.0f);
    Vec4 p0 = transform(&bone[2 * b], vertex[i]), p1 = transform(&bone[2 * b + 1], vertex[i]);
    Vec4 n0 = transform(&bone[2 * b], vertex_normal[i]), n1 = transform(&bone[2 * b + 1], vertex_normal[i]);
    Vec4 p, n;
    for (int k = 0; k < 4; k++) {
      p.v[k] = p0.v[k] * w + p1.v[k] * (1.0f - w);
      n.v[k] = n0.v[k] * w + n1.v[k] * (1.0f - w);
    }
    float length = __builtin_sqrtf(n.v[0] * n.v[0] + n.v[1] * n.v[1] + n.v[2] * n.v[2]) + 1e-6f;
    for (int k = 0; k < 3; k++) n.v[k] = n.v[k] / length;
    out_vertex[i] = p;
    out_normal[i] = n;
  }
}

static void near_rotation(Mat4* m, float scale) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) m->col[c].v[r] = (c == r ? 0.97f : 0.0f) + signed_unit(scale);
  for (int r = 0; r < 3; r++) m->col[r].v[3] = 0.0f;
  m->col[3].v[3] = 1.0f;
}

static void set_up(void) {
  near_rotation(&view, 0.05f);
  near_rotation(&projection, 0.05f);
  for (int o = 0; o < OBJECTS; o++) near_rotation(&model[o], 0.1f);
  for (int i = 0; i < PARTICLES; i++) {
    for (int k = 0; k < 3; k++) {
      position[i].v[k] = signed_unit(2.0f);
      velocity[i].v[k] = signed_unit(0.5f);
    }
  }
  for (int i = 0; i < VERTICES; i++) {
    for (int k = 0; k < 3; k++) {
      vertex[i].v[k] = signed_unit(1.0f);
      vertex_normal[i].v[k] = signed_unit(1.0f);
    }
    vertex[i].v[3] = 1.0f;
  }
}

static uint64_t mix_floats(uint64_t sum, const float* values, long count) {
  for (long i = 0; i < count; i++) {
    uint32_t bits;
    memcpy(&bits, &values[i], 4);
    sum = bench_mix(sum, bits);
  }
  return sum;
}

int main(int argc, char** argv) {
  long frames = bench_size(argc, argv, 4000, 1L << 30);
  set_up();
  uint64_t sum = 0;
  for (long f = 0; f < frames; f++) {
    build_chains((float)(f % 60));
    particles(1.0f / 60.0f);
    skin((int)f);
    if (f % 64 == 63) sum = mix_floats(sum, distance, PARTICLES);
  }
  sum = mix_floats(sum, &screen[0].v[0], PARTICLES * 4);
  sum = mix_floats(sum, &out_vertex[0].v[0], VERTICES * 4);
  sum = mix_floats(sum, &out_normal[0].v[0], VERTICES * 4);
  sum = mix_floats(sum, &chain[0].col[0].v[0], OBJECTS * 16);
  printf("scene %ld %016llx\n", frames, (unsigned long long)sum);
  return 0;
}

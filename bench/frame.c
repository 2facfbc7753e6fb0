/* A game's frame of floating-point work, repeated: single-precision 4x4
   matrix chains (a scene graph: each node's world matrix is its parent's
   times its local one), particle integration (gravity, drag, a floor),
   a four-bone skinning blend of vertex positions and the normalisation of
   the skinned normals with a square root. Built with -O3 and
   -ffp-contract=fast, as a game's compiler builds it: the loops are
   vectorised and the multiply-adds fused (FMLA by element, FMLA, FSQRT,
   FDIV on whole vectors). */
#include <string.h>

#include "bench.h"

#define NODES 64
#define PARTICLES 2048
#define VERTICES 1024
#define BONES 32

typedef struct {
  float m[16]; /* column-major */
} Mat4;

static Mat4 local[NODES], world[NODES], bones[BONES];
static int parent[NODES];
static float px[PARTICLES], py[PARTICLES], pz[PARTICLES];
static float vx[PARTICLES], vy[PARTICLES], vz[PARTICLES];
static float rest[VERTICES][4], rest_normal[VERTICES][4], weight[VERTICES][4];
static int bone_of[VERTICES][4];
static float skinned[VERTICES][4], normal[VERTICES][4];

static float unit(uint64_t* state) {
  /* Full 24-bit fractions in [-0.5, 0.5): short ones would make most
     results exact, which real data rarely is. */
  return (float)(int)(bench_random(state) >> 40) / 16777216.0f - 0.5f;
}

__attribute__((noinline)) static void mat4_mul(const Mat4* restrict a, const Mat4* restrict b,
                                               Mat4* restrict out) {
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++)
      out->m[col * 4 + row] = a->m[row] * b->m[col * 4] + a->m[4 + row] * b->m[col * 4 + 1] +
                              a->m[8 + row] * b->m[col * 4 + 2] + a->m[12 + row] * b->m[col * 4 + 3];
}

/* Nodes come after their parents, so one pass updates the whole graph. */
static void update_graph(void) {
  world[0] = local[0];
  for (int i = 1; i < NODES; i++) mat4_mul(&world[parent[i]], &local[i], &world[i]);
  for (int b = 0; b < BONES; b++) bones[b] = world[NODES - BONES + b];
}

__attribute__((noinline)) static void integrate(float dt) {
  const float drag = 1.0f - 0.02f * dt, gravity = -9.81f * dt;
  for (int i = 0; i < PARTICLES; i++) {
    vx[i] = vx[i] * drag;
    vy[i] = vy[i] * drag + gravity;
    vz[i] = vz[i] * drag;
    px[i] = px[i] + vx[i] * dt;
    py[i] = py[i] + vy[i] * dt;
    pz[i] = pz[i] + vz[i] * dt;
    /* The floor bounces what falls through it. */
    if (py[i] < -1.0f) {
      py[i] = -2.0f - py[i];
      vy[i] = -0.8f * vy[i];
    }
  }
}

static void transform(const Mat4* m, const float* v, float w, float* out) {
  for (int row = 0; row < 4; row++)
    out[row] = m->m[row] * v[0] + m->m[4 + row] * v[1] + m->m[8 + row] * v[2] + m->m[12 + row] * w;
}

__attribute__((noinline)) static void skin(void) {
  for (int i = 0; i < VERTICES; i++) {
    float p[4] = {0, 0, 0, 0}, n[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; k++) {
      float tp[4], tn[4];
      const Mat4* m = &bones[bone_of[i][k]];
      transform(m, rest[i], 1.0f, tp);
      transform(m, rest_normal[i], 0.0f, tn);
      for (int j = 0; j < 4; j++) {
        p[j] += weight[i][k] * tp[j];
        n[j] += weight[i][k] * tn[j];
      }
    }
    for (int j = 0; j < 4; j++) {
      skinned[i][j] = p[j];
      normal[i][j] = n[j];
    }
  }
}

__attribute__((noinline)) static void normalise(void) {
  for (int i = 0; i < VERTICES; i++) {
    float length = __builtin_sqrtf(normal[i][0] * normal[i][0] + normal[i][1] * normal[i][1] +
                         normal[i][2] * normal[i][2]) + 1e-6f;
    for (int j = 0; j < 3; j++) normal[i][j] = normal[i][j] / length;
  }
}

static void set_up(void) {
  uint64_t state = 0x6a09e667f3bcc908ULL;
  for (int i = 0; i < NODES; i++) {
    parent[i] = i == 0 ? 0 : (int)(bench_random(&state) % (uint64_t)i);
    /* Near-rotations with a small translation keep the chain bounded. */
    for (int k = 0; k < 16; k++) local[i].m[k] = (k % 5 == 0 ? 0.98f : 0.0f) + 0.1f * unit(&state);
    local[i].m[3] = local[i].m[7] = local[i].m[11] = 0.0f;
    local[i].m[15] = 1.0f;
  }
  for (int i = 0; i < PARTICLES; i++) {
    px[i] = unit(&state);
    py[i] = unit(&state) + 0.5f;
    pz[i] = unit(&state);
    vx[i] = unit(&state);
    vy[i] = 4.0f * unit(&state);
    vz[i] = unit(&state);
  }
  for (int i = 0; i < VERTICES; i++) {
    float total = 0.0f;
    for (int k = 0; k < 4; k++) {
      rest[i][k] = unit(&state);
      rest_normal[i][k] = unit(&state);
      weight[i][k] = unit(&state) + 0.75f;
      total += weight[i][k];
      bone_of[i][k] = (int)(bench_random(&state) % BONES);
    }
    for (int k = 0; k < 4; k++) weight[i][k] /= total;
  }
}

static uint64_t mix_floats(uint64_t sum, const float* values, long count, long step) {
  for (long i = 0; i < count; i += step) {
    uint32_t bits;
    memcpy(&bits, &values[i], 4);
    sum = bench_mix(sum, bits);
  }
  return sum;
}

int main(int argc, char** argv) {
  long frames = bench_size(argc, argv, 3000, 1L << 30);
  set_up();
  uint64_t sum = 0;
  for (long f = 0; f < frames; f++) {
    /* The scene graph's root turns a little every frame. */
    local[0].m[12] = 0.001f * (float)(f % 100);
    update_graph();
    integrate(1.0f / 60.0f);
    skin();
    normalise();
    if (f % 64 == 63) sum = mix_floats(sum, &normal[0][0], VERTICES * 4, 13);
  }
  sum = mix_floats(sum, &world[0].m[0], NODES * 16, 1);
  sum = mix_floats(sum, py, PARTICLES, 1);
  sum = mix_floats(sum, &skinned[0][0], VERTICES * 4, 1);
  sum = mix_floats(sum, &normal[0][0], VERTICES * 4, 1);
  printf("frame %ld %016llx\n", frames, (unsigned long long)sum);
  return 0;
}

/* Saturating Advanced SIMD operations through the compiler's intrinsics,
 * over arrays, with FPSR.QC read back after each loop: the lifted program
 * must saturate the same lanes and set the same cumulative flag. */
#include <arm_neon.h>
#include <stdint.h>
#include <stdio.h>

#define N 96
#define NOINLINE __attribute__((noinline))

static int8_t s8a[N], s8b[N], s8r[N];
static uint8_t u8a[N], u8b[N], u8r[N];
static int16_t s16a[N], s16b[N], s16r[N];
static uint16_t u16r[N];
static int32_t s32a[N];

static uint32_t g_seed = 0x9e3779b9u;

static uint32_t next(void) {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 1 ^ g_seed << 7;
}

static uint64_t read_fpsr(void) {
  uint64_t v;
  __asm__ volatile("mrs %0, fpsr" : "=r"(v));
  return v;
}

static void clear_qc(void) { __asm__ volatile("msr fpsr, %0" : : "r"((uint64_t)0)); }

static uint64_t hash(const void* data, int bytes) {
  const uint8_t* p = data;
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

/* Small values do not saturate; with `wide` set they mostly do. */
static void fill(int wide) {
  for (int i = 0; i < N; i++) {
    uint32_t x = next(), y = next();
    s8a[i] = (int8_t)(wide ? x : x % 50); s8b[i] = (int8_t)(wide ? y : y % 50);
    u8a[i] = (uint8_t)(wide ? x >> 8 : x % 100); u8b[i] = (uint8_t)(wide ? y >> 8 : y % 100);
    s16a[i] = (int16_t)(wide ? x >> 3 : x % 1000); s16b[i] = (int16_t)(wide ? y >> 5 : y % 1000);
    s32a[i] = (int32_t)(wide ? x * 977u : x % 30000);
  }
  if (wide) {  /* the only lanes that SQABS and SQRDMULH saturate */
    s8a[7] = INT8_MIN;
    s16a[5] = s16b[5] = INT16_MIN;
  }
}

NOINLINE void qadd_s8(void) { for (int i = 0; i < N; i += 16) vst1q_s8(s8r + i, vqaddq_s8(vld1q_s8(s8a + i), vld1q_s8(s8b + i))); }
NOINLINE void qsub_u8(void) { for (int i = 0; i < N; i += 16) vst1q_u8(u8r + i, vqsubq_u8(vld1q_u8(u8a + i), vld1q_u8(u8b + i))); }
NOINLINE void qadd_u8(void) { for (int i = 0; i < N; i += 8) vst1_u8(u8r + i, vqadd_u8(vld1_u8(u8a + i), vld1_u8(u8b + i))); }
NOINLINE void qrdmulh_s16(void) { for (int i = 0; i < N; i += 8) vst1q_s16(s16r + i, vqrdmulhq_s16(vld1q_s16(s16a + i), vld1q_s16(s16b + i))); }
NOINLINE void qshl_s16(void) { for (int i = 0; i < N; i += 8) vst1q_s16(s16r + i, vqshlq_s16(vld1q_s16(s16a + i), vld1q_s16(s16b + i))); }
NOINLINE void qshrn_s32(void) { for (int i = 0; i < N; i += 4) vst1_s16(s16r + i, vqshrn_n_s32(vld1q_s32(s32a + i), 3)); }
NOINLINE void qmovun_s16(void) { for (int i = 0; i < N; i += 8) vst1_u8(u8r + i, vqmovun_s16(vld1q_s16(s16a + i))); }
NOINLINE void qabs_s8(void) { for (int i = 0; i < N; i += 16) vst1q_s8(s8r + i, vqabsq_s8(vld1q_s8(s8a + i))); }
NOINLINE void qrshrun_s32(void) { for (int i = 0; i < N; i += 4) vst1_u16(u16r + i, vqrshrun_n_s32(vld1q_s32(s32a + i), 9)); }

#define RUN(name, result)                                                                          \
  do {                                                                                              \
    clear_qc();                                                                                     \
    name();                                                                                         \
    unsigned qc = (unsigned)(read_fpsr() >> 27 & 1);                                                \
    printf("%-12s qc=%u %016llx\n", #name, qc, (unsigned long long)hash(result, sizeof result)); \
  } while (0)

int main(void) {
  for (int wide = 0; wide < 2; wide++) {
    fill(wide);
    RUN(qadd_s8, s8r);
    RUN(qsub_u8, u8r);
    RUN(qadd_u8, u8r);
    RUN(qrdmulh_s16, s16r);
    RUN(qshl_s16, s16r);
    RUN(qshrn_s32, s16r);
    RUN(qmovun_s16, u8r);
    RUN(qabs_s8, s8r);
    RUN(qrshrun_s32, u16r);
  }
  return 0;
}

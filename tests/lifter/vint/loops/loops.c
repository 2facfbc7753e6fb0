/* Loops that gcc -O3 vectorises with Advanced SIMD integer instructions:
 * sums and reductions, minimum and maximum, saturating arithmetic, shifts,
 * byte reversal, population count, absolute values, compares, narrowing and
 * widening. Each result is printed, so a lifted run can be compared with
 * the program under qemu-aarch64. The length is not a multiple of any
 * vector width, so the scalar tails run too. */
#include <stdint.h>
#include <stdio.h>

#define N 203
#define NOINLINE __attribute__((noinline))

static int8_t s8a[N], s8b[N], s8r[N];
static uint8_t u8a[N], u8b[N], u8r[N];
static int16_t s16a[N], s16b[N], s16r[N];
static uint16_t u16a[N], u16b[N], u16r[N];
static int32_t s32a[N], s32b[N], s32r[N];
static uint32_t u32a[N], u32b[N], u32r[N];
static int64_t s64a[N], s64r[N];
static uint64_t u64a[N], u64r[N];

static uint32_t g_seed = 0x2545f491u;

static uint32_t next(void) {
  g_seed = g_seed * 1664525u + 1013904223u;
  return g_seed;
}

/* Random bits, with the edges of every lane width now and then. */
static uint64_t value(void) {
  static const uint64_t edges[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000u,
                                   0xffffffffu, 0x8000000000000000ull, ~0ull, 2, 0xfe};
  uint32_t pick = next() % 8;
  if (pick == 0) return edges[next() % (sizeof edges / sizeof edges[0])];
  return (uint64_t)next() << 32 | next();
}

static void fill(void) {
  for (int i = 0; i < N; i++) {
    s8a[i] = (int8_t)value(); s8b[i] = (int8_t)value();
    u8a[i] = (uint8_t)value(); u8b[i] = (uint8_t)value();
    s16a[i] = (int16_t)value(); s16b[i] = (int16_t)value();
    u16a[i] = (uint16_t)value(); u16b[i] = (uint16_t)value();
    s32a[i] = (int32_t)value(); s32b[i] = (int32_t)value();
    u32a[i] = (uint32_t)value(); u32b[i] = (uint32_t)value();
    s64a[i] = (int64_t)value(); u64a[i] = value();
  }
}

static uint64_t hash(const void* data, int bytes) {
  const uint8_t* p = data;
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

#define SHOW(name, array) printf("%-12s %016llx\n", name, (unsigned long long)hash(array, sizeof array))

/* Sums and reductions. */
NOINLINE uint8_t sum_u8(const uint8_t* a, int n) { uint8_t s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
NOINLINE int32_t sum_s16(const int16_t* a, int n) { int32_t s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
NOINLINE int32_t sum_s32(const int32_t* a, int n) { int32_t s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
NOINLINE uint64_t sum_u64(const uint64_t* a, int n) { uint64_t s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
NOINLINE int8_t max_s8(const int8_t* a, int n) { int8_t m = -128; for (int i = 0; i < n; i++) m = a[i] > m ? a[i] : m; return m; }
NOINLINE uint16_t min_u16(const uint16_t* a, int n) { uint16_t m = 0xffff; for (int i = 0; i < n; i++) m = a[i] < m ? a[i] : m; return m; }
NOINLINE int32_t max_s32(const int32_t* a, int n) { int32_t m = INT32_MIN; for (int i = 0; i < n; i++) m = a[i] > m ? a[i] : m; return m; }
NOINLINE uint32_t min_u32(const uint32_t* a, int n) { uint32_t m = UINT32_MAX; for (int i = 0; i < n; i++) m = a[i] < m ? a[i] : m; return m; }

/* Lane-wise minimum, maximum and arithmetic. */
NOINLINE void max_s16(int16_t* r, const int16_t* a, const int16_t* b, int n) { for (int i = 0; i < n; i++) r[i] = a[i] > b[i] ? a[i] : b[i]; }
NOINLINE void min_u8(uint8_t* r, const uint8_t* a, const uint8_t* b, int n) { for (int i = 0; i < n; i++) r[i] = a[i] < b[i] ? a[i] : b[i]; }
NOINLINE void mul_s16(int16_t* r, const int16_t* a, const int16_t* b, int n) { for (int i = 0; i < n; i++) r[i] = (int16_t)(a[i] * b[i]); }
NOINLINE void mla_u32(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; i++) r[i] += a[i] * b[i]; }
NOINLINE void avg_u8(uint8_t* r, const uint8_t* a, const uint8_t* b, int n) { for (int i = 0; i < n; i++) r[i] = (uint8_t)((a[i] + b[i] + 1) >> 1); }
NOINLINE void absdiff_u8(uint8_t* r, const uint8_t* a, const uint8_t* b, int n) { for (int i = 0; i < n; i++) r[i] = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]; }
NOINLINE void abs_s32(int32_t* r, const int32_t* a, int n) { for (int i = 0; i < n; i++) r[i] = a[i] < 0 ? (int32_t)(0u - (uint32_t)a[i]) : a[i]; }
NOINLINE void neg_s64(int64_t* r, const int64_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (int64_t)(0ull - (uint64_t)a[i]); }
NOINLINE void gt_select_s32(int32_t* r, const int32_t* a, const int32_t* b, int n) { for (int i = 0; i < n; i++) r[i] = a[i] > b[i] ? a[i] : 7; }
NOINLINE void bits_u32(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; i++) r[i] = (a[i] & ~b[i]) ^ (a[i] | 0x00ff00ffu); }

/* Saturating arithmetic. */
NOINLINE void sat_add_s8(int8_t* r, const int8_t* a, const int8_t* b, int n) {
  for (int i = 0; i < n; i++) { int s = a[i] + b[i]; r[i] = (int8_t)(s > 127 ? 127 : s < -128 ? -128 : s); }
}
NOINLINE void sat_add_u8(uint8_t* r, const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) { unsigned s = a[i] + b[i]; r[i] = (uint8_t)(s > 255 ? 255 : s); }
}
NOINLINE void sat_sub_u16(uint16_t* r, const uint16_t* a, const uint16_t* b, int n) {
  for (int i = 0; i < n; i++) r[i] = a[i] > b[i] ? (uint16_t)(a[i] - b[i]) : 0;
}
NOINLINE void sat_sub_s16(int16_t* r, const int16_t* a, const int16_t* b, int n) {
  for (int i = 0; i < n; i++) { int s = a[i] - b[i]; r[i] = (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s); }
}

/* Shifts. */
NOINLINE void sshr_s16(int16_t* r, const int16_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (int16_t)(a[i] >> 3); }
NOINLINE void ushr_u32(uint32_t* r, const uint32_t* a, int n) { for (int i = 0; i < n; i++) r[i] = a[i] >> 29; }
NOINLINE void shl_u8(uint8_t* r, const uint8_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (uint8_t)(a[i] << 5); }
NOINLINE void ssra_s32(int32_t* r, const int32_t* a, int n) { for (int i = 0; i < n; i++) r[i] += a[i] >> 7; }
NOINLINE void shl_var_u32(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; i++) r[i] = a[i] << (b[i] & 31); }
NOINLINE void shr_var_s32(int32_t* r, const int32_t* a, const uint32_t* b, int n) { for (int i = 0; i < n; i++) r[i] = a[i] >> (b[i] & 31); }
NOINLINE void shr_u64(uint64_t* r, const uint64_t* a, int n) { for (int i = 0; i < n; i++) r[i] = a[i] >> 63 | a[i] << 9; }

/* Byte reversal and population count. */
NOINLINE void bswap_u32(uint32_t* r, const uint32_t* a, int n) { for (int i = 0; i < n; i++) r[i] = __builtin_bswap32(a[i]); }
NOINLINE void bswap_u16(uint16_t* r, const uint16_t* a, int n) { for (int i = 0; i < n; i++) r[i] = __builtin_bswap16(a[i]); }
NOINLINE void bswap_u64(uint64_t* r, const uint64_t* a, int n) { for (int i = 0; i < n; i++) r[i] = __builtin_bswap64(a[i]); }
NOINLINE void popcount_u8(uint8_t* r, const uint8_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (uint8_t)__builtin_popcount(a[i]); }
NOINLINE void popcount_u32(uint32_t* r, const uint32_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (uint32_t)__builtin_popcount(a[i]); }
NOINLINE void clz_u32(uint32_t* r, const uint32_t* a, int n) { for (int i = 0; i < n; i++) r[i] = a[i] ? (uint32_t)__builtin_clz(a[i]) : 32; }

/* Narrowing and widening. */
NOINLINE void narrow_u16(uint8_t* r, const uint16_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (uint8_t)a[i]; }
NOINLINE void narrow_high_s32(int16_t* r, const int32_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (int16_t)(a[i] >> 16); }
NOINLINE void widen_s16(int32_t* r, const int16_t* a, int n) { for (int i = 0; i < n; i++) r[i] = a[i]; }
NOINLINE void widen_shift_u8(uint16_t* r, const uint8_t* a, int n) { for (int i = 0; i < n; i++) r[i] = (uint16_t)(a[i] << 4); }
NOINLINE void clamp_s32_to_u8(uint8_t* r, const int32_t* a, int n) {
  for (int i = 0; i < n; i++) r[i] = (uint8_t)(a[i] < 0 ? 0 : a[i] > 255 ? 255 : a[i]);
}

int main(void) {
  fill();
  printf("sum_u8       %u\n", (unsigned)sum_u8(u8a, N));
  printf("sum_s16      %d\n", (int)sum_s16(s16a, N));
  printf("sum_s32      %d\n", (int)sum_s32(s32a, N));
  printf("sum_u64      %llx\n", (unsigned long long)sum_u64(u64a, N));
  printf("max_s8       %d\n", (int)max_s8(s8a, N));
  printf("min_u16      %u\n", (unsigned)min_u16(u16a, N));
  printf("max_s32      %d\n", (int)max_s32(s32a, N));
  printf("min_u32      %u\n", (unsigned)min_u32(u32a, N));
  max_s16(s16r, s16a, s16b, N); SHOW("max_s16", s16r);
  min_u8(u8r, u8a, u8b, N); SHOW("min_u8", u8r);
  mul_s16(s16r, s16a, s16b, N); SHOW("mul_s16", s16r);
  for (int i = 0; i < N; i++) u32r[i] = (uint32_t)i;
  mla_u32(u32r, u32a, u32b, N); SHOW("mla_u32", u32r);
  avg_u8(u8r, u8a, u8b, N); SHOW("avg_u8", u8r);
  absdiff_u8(u8r, u8a, u8b, N); SHOW("absdiff_u8", u8r);
  abs_s32(s32r, s32a, N); SHOW("abs_s32", s32r);
  neg_s64(s64r, s64a, N); SHOW("neg_s64", s64r);
  gt_select_s32(s32r, s32a, s32b, N); SHOW("gt_select", s32r);
  bits_u32(u32r, u32a, u32b, N); SHOW("bits_u32", u32r);
  sat_add_s8(s8r, s8a, s8b, N); SHOW("sat_add_s8", s8r);
  sat_add_u8(u8r, u8a, u8b, N); SHOW("sat_add_u8", u8r);
  sat_sub_u16(u16r, u16a, u16b, N); SHOW("sat_sub_u16", u16r);
  sat_sub_s16(s16r, s16a, s16b, N); SHOW("sat_sub_s16", s16r);
  sshr_s16(s16r, s16a, N); SHOW("sshr_s16", s16r);
  ushr_u32(u32r, u32a, N); SHOW("ushr_u32", u32r);
  shl_u8(u8r, u8a, N); SHOW("shl_u8", u8r);
  for (int i = 0; i < N; i++) s32r[i] = i * 1000;
  ssra_s32(s32r, s32a, N); SHOW("ssra_s32", s32r);
  shl_var_u32(u32r, u32a, u32b, N); SHOW("shl_var_u32", u32r);
  shr_var_s32(s32r, s32a, u32b, N); SHOW("shr_var_s32", s32r);
  shr_u64(u64r, u64a, N); SHOW("shr_u64", u64r);
  bswap_u32(u32r, u32a, N); SHOW("bswap_u32", u32r);
  bswap_u16(u16r, u16a, N); SHOW("bswap_u16", u16r);
  bswap_u64(u64r, u64a, N); SHOW("bswap_u64", u64r);
  popcount_u8(u8r, u8a, N); SHOW("popcount_u8", u8r);
  popcount_u32(u32r, u32a, N); SHOW("popcount_u32", u32r);
  clz_u32(u32r, u32a, N); SHOW("clz_u32", u32r);
  narrow_u16(u8r, u16a, N); SHOW("narrow_u16", u8r);
  narrow_high_s32(s16r, s32a, N); SHOW("narrow_high", s16r);
  widen_s16(s32r, s16a, N); SHOW("widen_s16", s32r);
  widen_shift_u8(u16r, u8a, N); SHOW("widen_shl_u8", u16r);
  clamp_s32_to_u8(u8r, s32a, N); SHOW("clamp_u8", u8r);
  return 0;
}

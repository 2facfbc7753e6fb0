/* memcpy and memset through the Advanced SIMD structure loads and stores:
 * LD1-LD4 and ST1-ST4 of whole registers (a load and a store of the same
 * structure is the identity), lane loads and stores for the tail, and the
 * replicate load for the fill value. */
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "copy_fill.h"

void* copy_structures(void* restrict d, const void* restrict s, size_t n) {
  uint8_t* dp = d;
  const uint8_t* sp = s;
  for (; n >= 64; n -= 64, dp += 64, sp += 64) vst4q_u8(dp, vld4q_u8(sp));
  if (n >= 48) vst3q_u8(dp, vld3q_u8(sp)), n -= 48, dp += 48, sp += 48;
  if (n >= 32) vst2q_u16((uint16_t*)dp, vld2q_u16((const uint16_t*)sp)), n -= 32, dp += 32, sp += 32;
  if (n >= 16) vst1q_u8(dp, vld1q_u8(sp)), n -= 16, dp += 16, sp += 16;
  if (n >= 8) vst1_u8(dp, vld1_u8(sp)), n -= 8, dp += 8, sp += 8;
  if (n >= 4) vst1_lane_u32((uint32_t*)dp, vld1_lane_u32((const uint32_t*)sp, vdup_n_u32(0), 1), 1), n -= 4, dp += 4, sp += 4;
  if (n >= 2) vst1_lane_u16((uint16_t*)dp, vld1_lane_u16((const uint16_t*)sp, vdup_n_u16(0), 3), 3), n -= 2, dp += 2, sp += 2;
  if (n) vst1q_lane_u8(dp, vld1q_lane_u8(sp, vdupq_n_u8(0), 15), 15);
  return d;
}

void* copy_multiple(void* restrict d, const void* restrict s, size_t n) {
  uint8_t* dp = d;
  const uint8_t* sp = s;
  for (; n >= 64; n -= 64, dp += 64, sp += 64) vst1q_u8_x4(dp, vld1q_u8_x4(sp));
  if (n >= 48) vst1q_u8_x3(dp, vld1q_u8_x3(sp)), n -= 48, dp += 48, sp += 48;
  if (n >= 32) vst1q_u32_x2((uint32_t*)dp, vld1q_u32_x2((const uint32_t*)sp)), n -= 32, dp += 32, sp += 32;
  if (n >= 24) vst3_u16((uint16_t*)dp, vld3_u16((const uint16_t*)sp)), n -= 24, dp += 24, sp += 24;
  if (n >= 16) vst2_u32((uint32_t*)dp, vld2_u32((const uint32_t*)sp)), n -= 16, dp += 16, sp += 16;
  for (; n; --n) *dp++ = *sp++;
  return d;
}

void* fill_replicate(void* d, int c, size_t n) {
  uint8_t* dp = d;
  uint8_t value = (uint8_t)c;
  uint8x16x2_t v;
  v.val[0] = vld1q_dup_u8(&value);
  v.val[1] = v.val[0];
  for (; n >= 32; n -= 32, dp += 32) vst1q_u8_x2(dp, v);
  if (n >= 16) vst1q_u8(dp, v.val[0]), n -= 16, dp += 16;
  if (n >= 8) vst1_u8(dp, vget_low_u8(v.val[0])), n -= 8, dp += 8;
  for (; n; --n) *dp++ = value;
  return d;
}

/* The widening, narrowing, by-element, copy, permute, extract and table
 * forms and the structure loads and stores through their intrinsics, over
 * pseudo-random vectors with lanes at the edges of their widths. Prints one
 * hash per family and the saturation flag, which must be the same under
 * qemu and lifted. */
#include <arm_neon.h>
#include <stdint.h>
#include <stdio.h>

/* A fixed seed gives the same vectors on every run. It must not be zero: the shifts and XORs in
   Next would then return zero forever. */
static uint64_t g_state = 0x9e3779b97f4a7c15ULL;

static uint64_t Next(void) {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 7;
  g_state ^= g_state << 17;
  return g_state;
}

/* Random bits, with one lane in four set to an edge value of its width. */
static uint8x16_t Vector(void) {
  /* Three draws are made for every vector, whatever they hold, so the position in the sequence
     does not depend on the values. */
  uint64_t lo = Next(), hi = Next();
  uint64_t pick = Next();
  static const uint64_t edges[] = {0, ~0ULL, 0x8000800080008000ULL, 0x7fff7fff7fff7fffULL, 0x8000000080000000ULL,
                                   0x7fffffff7fffffffULL, 0x8080808080808080ULL, 0x0001000100010001ULL};
  /* The edge pattern replaces a whole 64-bit half, and each half is decided by its own bits of
     pick. With pick = 0x0c the low half becomes edges[3], 0x7fff in each 16-bit lane, and the high
     half becomes edges[0], all zero. */
  if ((pick & 3) == 0) lo = edges[(pick >> 2) & 7];
  if (((pick >> 5) & 3) == 0) hi = edges[(pick >> 7) & 7];
  return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(lo), vcreate_u64(hi)));
}

/* Running hash of the current family, restarted by main before each one. */
static uint64_t g_hash;
static uint64_t g_parts[2];

/* The result goes through memory, so that the compiler reads its halves
 * with plain loads. */
static void Mix(uint8x16_t v) {
  vst1q_u8((uint8_t*)g_parts, v);
  /* Makes the compiler assume that g_parts changed, so it can't forward the vector's halves from
     the register to the loop below. */
  __asm__ volatile("" ::: "memory");
  /* One FNV-1a style step for each 64-bit half, low half first. The result depends on order, so
     moving or adding a Mix call changes the family's hash. */
  for (int i = 0; i < 2; ++i) g_hash = (g_hash ^ g_parts[i]) * 0x100000001b3ULL;
}

/* These casts change only the type, not a bit: S and U forms view a byte vector as signed or
   unsigned lanes, and the B forms turn a result back into bytes for Mix. */
#define S8(v) vreinterpretq_s8_u8(v)
#define S16(v) vreinterpretq_s16_u8(v)
#define S32(v) vreinterpretq_s32_u8(v)
#define S64(v) vreinterpretq_s64_u8(v)
#define U16(v) vreinterpretq_u16_u8(v)
#define U32(v) vreinterpretq_u32_u8(v)
#define U64(v) vreinterpretq_u64_u8(v)
#define B(v) vreinterpretq_u8_s8(v)
#define BH(v) vreinterpretq_u8_s16(v)
#define BS(v) vreinterpretq_u8_s32(v)
#define BD(v) vreinterpretq_u8_s64(v)
#define BUH(v) vreinterpretq_u8_u16(v)
#define BUS(v) vreinterpretq_u8_u32(v)
#define BUD(v) vreinterpretq_u8_u64(v)

/* Widening and narrowing forms: a and b are the operands, while d is the wide operand or
   accumulator, or fills the half of a register that a 64-bit result leaves open. The high variants
   read the upper halves of their narrow sources or write the upper half of a narrow result. */
static void ThreeDifferent(uint8x16_t a, uint8x16_t b, uint8x16_t d) {
  Mix(BH(vaddl_s8(vget_low_s8(S8(a)), vget_low_s8(S8(b)))));
  Mix(BUS(vaddl_high_u16(U16(a), U16(b))));
  Mix(BH(vaddw_s8(S16(d), vget_low_s8(S8(b)))));
  Mix(BD(vsubw_high_s32(S64(d), S32(b))));
  Mix(BUH(vsubl_u8(vget_low_u8(a), vget_low_u8(b))));
  Mix(BD(vsubl_high_s32(S32(a), S32(b))));
  Mix(BH(vabal_s8(S16(d), vget_low_s8(S8(a)), vget_low_s8(S8(b)))));
  Mix(BUD(vabal_high_u32(U64(d), U32(a), U32(b))));
  Mix(BUS(vabdl_u16(vget_low_u16(U16(a)), vget_low_u16(U16(b)))));
  Mix(BS(vabdl_high_s16(S16(a), S16(b))));
  Mix(vcombine_u8(vaddhn_u16(U16(a), U16(b)), vget_low_u8(d)));
  /* The high narrowing form writes only the upper half; the low half passed in from d must come
     through unchanged, and Mix sees both. */
  Mix(BUH(vraddhn_high_u32(vget_low_u16(U16(d)), U32(a), U32(b))));
  Mix(BS(vcombine_s32(vsubhn_s64(S64(a), S64(b)), vget_low_s32(S32(d)))));
  Mix(vrsubhn_high_u16(vget_low_u8(d), U16(a), U16(b)));
  Mix(BS(vmlal_s16(S32(d), vget_low_s16(S16(a)), vget_low_s16(S16(b)))));
  Mix(BUD(vmlsl_high_u32(U64(d), U32(a), U32(b))));
  Mix(BH(vmlsl_s8(S16(d), vget_low_s8(S8(a)), vget_low_s8(S8(b)))));
  Mix(BUH(vmull_u8(vget_low_u8(a), vget_low_u8(b))));
  /* A shift by the full lane width is the SHLL instruction, distinct from the shorter shifts: a
     byte 0xff becomes 0xff00. The next two lines do the same for 16 and 32 bits. */
  Mix(BUH(vshll_n_u8(vget_low_u8(a), 8)));
  Mix(BS(vshll_high_n_s16(S16(a), 16)));
  Mix(BUD(vshll_n_u32(vget_low_u32(U32(b)), 32)));
  Mix(BD(vmull_high_s32(S32(a), S32(b))));
  Mix(BUD(vmlal_high_u32(U64(d), U32(a), U32(b))));
  /* Carry-less 64 by 64 bit products with a 128-bit result, first from scalar lanes and then from
     both upper halves. */
  Mix(vreinterpretq_u8_p128(vmull_p64(vgetq_lane_u64(U64(a), 0), vgetq_lane_u64(U64(b), 1))));
  Mix(vreinterpretq_u8_p128(vmull_high_p64(vreinterpretq_p64_u8(a), vreinterpretq_p64_u8(b))));
}

/* Multiplies by one chosen lane of b. The lane numbers vary, as the instruction encodes the index
   in different bits for each width. */
static void ByElement(uint8x16_t a, uint8x16_t b, uint8x16_t d) {
  Mix(BH(vmulq_laneq_s16(S16(a), S16(b), 7)));
  Mix(BUS(vcombine_u32(vmul_lane_u32(vget_low_u32(U32(a)), vget_high_u32(U32(b)), 1), vget_low_u32(U32(d)))));
  Mix(BUS(vmlaq_laneq_u32(U32(d), U32(a), U32(b), 2)));
  /* Lane 3 of the upper half is lane 7 of the whole register. */
  Mix(BH(vcombine_s16(vmls_lane_s16(vget_low_s16(S16(d)), vget_low_s16(S16(a)), vget_high_s16(S16(b)), 3),
                      vget_low_s16(S16(a)))));
  Mix(BS(vmlal_lane_s16(S32(d), vget_low_s16(S16(a)), vget_low_s16(S16(b)), 1)));
  Mix(BUD(vmull_high_laneq_u32(U32(a), U32(b), 3)));
  Mix(BS(vmlsl_high_laneq_s16(S32(d), S16(a), S16(b), 5)));
  Mix(BUD(vmlal_laneq_u32(U64(d), vget_low_u32(U32(a)), U32(b), 1)));
  /* The doubling multiplies from here on can saturate: 0x8000 times 0x8000 doubled does not fit
     and gives 0x7fff. That sets the sticky flag main prints. */
  Mix(BH(vqdmulhq_laneq_s16(S16(a), S16(b), 6)));
  Mix(BS(vqrdmulhq_laneq_s32(S32(a), S32(b), 1)));
  Mix(BS(vcombine_s32(vqdmulh_lane_s32(vget_low_s32(S32(a)), vget_low_s32(S32(b)), 0), vget_low_s32(S32(d)))));
  /* The scalar forms return plain integers, so they are put into a lane of a zero vector to be
     hashed. */
  int16_t scalar = vqrdmulhh_laneq_s16(vgetq_lane_s16(S16(a), 2), S16(b), 4);
  int32_t scalar32 = vqdmulhs_laneq_s32(vgetq_lane_s32(S32(a), 3), S32(b), 3);
  Mix(BH(vsetq_lane_s16(scalar, vdupq_n_s16(0), 0)));
  Mix(BS(vsetq_lane_s32(scalar32, vdupq_n_s32(0), 1)));
}

/* Lane moves, permutes and table lookups; x supplies a random general register value for the forms
   that copy from one. */
static void Moves(uint8x16_t a, uint8x16_t b, uint8x16_t d, uint64_t x) {
  Mix(BUH(vdupq_laneq_u16(U16(a), 5)));
  Mix(vcombine_u8(vdup_laneq_u8(a, 13), vget_low_u8(b)));
  Mix(BUS(vdupq_n_u32((uint32_t)x)));
  Mix(BUD(vdupq_n_u64(x)));
  Mix(BUS(vcopyq_laneq_u32(U32(d), 1, U32(a), 3)));
  Mix(vsetq_lane_u8((uint8_t)x, b, 9));
  Mix(BUD(vsetq_lane_u64(x, U64(d), 1)));
  /* Gathers lane reads into one number. Signed lanes are sign-extended to 64 bits, so a byte 0xff
     adds -3 modulo 2^64 and a wrong extension would change the sum. */
  uint64_t moved = vgetq_lane_u8(a, 3) + ((uint64_t)vgetq_lane_u16(U16(b), 6) << 8) +
                   (uint64_t)vgetq_lane_s8(S8(a), 11) * 3 + (uint64_t)(int64_t)vgetq_lane_s16(S16(b), 1) * 5 +
                   (uint64_t)(int64_t)vgetq_lane_s32(S32(d), 2) * 7 + vgetq_lane_u64(U64(a), 0);
  Mix(BUD(vdupq_n_u64(moved)));
  Mix(vuzp1q_u8(a, b));
  Mix(BUH(vuzp2q_u16(U16(a), U16(b))));
  Mix(BUS(vcombine_u32(vzip1_u32(vget_low_u32(U32(a)), vget_low_u32(U32(b))), vget_high_u32(U32(d)))));
  Mix(BUD(vzip2q_u64(U64(a), U64(b))));
  Mix(BUS(vtrn1q_u32(U32(a), U32(b))));
  Mix(vcombine_u8(vtrn2_u8(vget_low_u8(a), vget_low_u8(b)), vget_low_u8(d)));
  /* Takes bytes 3 to 15 of a, then bytes 0 to 2 of b; the next line, with 15, takes one byte of a
     and 15 of b. */
  Mix(vextq_u8(a, b, 3));
  Mix(vextq_u8(a, b, 15));
  Mix(vcombine_u8(vext_u8(vget_low_u8(a), vget_low_u8(b), 5), vget_high_u8(d)));
  /* Bits 0 to 5 of d stay, giving 0 to 63, while bits 6 and 7 survive only if x has them set. The
     lookups below thus meet indices both inside and beyond their tables. */
  uint8x16_t index = vandq_u8(d, vdupq_n_u8((uint8_t)(0x3f | (x & 0xc0))));
  /* TBL gives 0 for an index beyond the table, TBX keeps the destination byte. Index 18 reads 0
     here but byte 2 of b in the two-register lookup below. */
  Mix(vqtbl1q_u8(a, index));
  uint8x16x2_t t2 = {{a, b}};
  Mix(vqtbx2q_u8(d, t2, index));
  uint8x16x4_t t4 = {{a, b, d, vdupq_n_u8((uint8_t)x)}};
  Mix(vqtbl4q_u8(t4, index));
  Mix(vcombine_u8(vqtbx1_u8(vget_low_u8(d), a, vget_low_u8(index)), vget_high_u8(a)));
  uint8x16x3_t t3 = {{a, b, d}};
  Mix(vcombine_u8(vqtbl3_u8(t3, vget_high_u8(index)), vget_low_u8(b)));
}

/* Whole-register structure loads and stores, LD2 to LD4 and ST2 to ST4 of
 * every lane width: each register a load fills and the bytes a store writes
 * are mixed on their own, so that a lane moved to a wrong place shows (a
 * load and a store of the same structure would undo such a fault). Then
 * LD1 and ST1 of one lane and LD1R. */
static uint8_t g_bytes[64] __attribute__((aligned(16)));

/* Loads from the start of g_bytes and mixes every register on its own. For two registers of bytes,
   the first gets bytes 0, 2, 4 to 30 and the second 1, 3, 5 to 31. The last argument converts to
   bytes and is left empty for u8. */
#define LOAD_STRUCTURE(n, lane, vector, B)                                       \
  {                                                                              \
    vector##x##n##_t v = vld##n##q_##lane((const void*)g_bytes);                 \
    for (int r = 0; r < n; ++r) Mix(B(v.val[r]));                               \
  }
/* Needs an array called in where it is expanded. It overwrites the first 16 * n bytes of g_bytes
   and reads them back with plain loads, which show the interleaved order; the bytes above stay as
   they were. */
#define STORE_STRUCTURE(n, lane, vector, R)                                      \
  {                                                                              \
    vector##x##n##_t v;                                                          \
    for (int r = 0; r < n; ++r) v.val[r] = R(in[r]);                             \
    vst##n##q_##lane((void*)g_bytes, v);                                         \
    __asm__ volatile("" ::: "memory");                                           \
    for (int r = 0; r < n; ++r) Mix(vld1q_u8(g_bytes + 16 * r));                 \
  }

/* LD1R of each lane width, written out (the compiler would load a constant
 * address with LDR and DUP); the 32-bit one fills a 64-bit register. */
static uint8x16_t Replicated8(const uint8_t* p) {
  uint8x16_t v;
  /* The operand is only the address, so the memory clobber tells the compiler that the asm reads
     what lies there and that earlier stores must be done. */
  __asm__("ld1r {%0.16b}, [%1]" : "=w"(v) : "r"(p) : "memory");
  return v;
}
static uint8x16_t Replicated16(const uint8_t* p) {
  uint16x8_t v;
  __asm__("ld1r {%0.8h}, [%1]" : "=w"(v) : "r"(p) : "memory");
  return BUH(v);
}
/* The load fills only 64 bits, so the upper half of the result comes from high. */
static uint8x16_t Replicated32(const uint8_t* p, uint8x16_t high) {
  uint32x2_t v;
  __asm__("ld1r {%0.2s}, [%1]" : "=w"(v) : "r"(p) : "memory");
  return BUS(vcombine_u32(v, vget_high_u32(U32(high))));
}
static uint8x16_t Replicated64(const uint8_t* p) {
  uint64x2_t v;
  __asm__("ld1r {%0.2d}, [%1]" : "=w"(v) : "r"(p) : "memory");
  return BUD(v);
}

static void Structures(uint8x16_t a, uint8x16_t b, uint8x16_t d) {
  /* The fourth vector mixes the other three, so that all 64 bytes hold data without another draw
     from Next. */
  const uint8x16_t in[4] = {a, b, d, veorq_u8(a, vextq_u8(b, d, 7))};
  for (int r = 0; r < 4; ++r) vst1q_u8(g_bytes + 16 * r, in[r]);
  __asm__ volatile("" ::: "memory");
  /* The loads come first because they read the vectors in plain order, and the stores below
     overwrite g_bytes. */
  LOAD_STRUCTURE(2, u8, uint8x16, )
  LOAD_STRUCTURE(3, u8, uint8x16, )
  LOAD_STRUCTURE(4, u8, uint8x16, )
  LOAD_STRUCTURE(2, u16, uint16x8, BUH)
  LOAD_STRUCTURE(3, u16, uint16x8, BUH)
  LOAD_STRUCTURE(4, u16, uint16x8, BUH)
  LOAD_STRUCTURE(2, u32, uint32x4, BUS)
  LOAD_STRUCTURE(3, u32, uint32x4, BUS)
  LOAD_STRUCTURE(4, u32, uint32x4, BUS)
  LOAD_STRUCTURE(2, u64, uint64x2, BUD)
  LOAD_STRUCTURE(3, u64, uint64x2, BUD)
  LOAD_STRUCTURE(4, u64, uint64x2, BUD)
  STORE_STRUCTURE(2, u8, uint8x16, )
  STORE_STRUCTURE(3, u8, uint8x16, )
  STORE_STRUCTURE(4, u8, uint8x16, )
  STORE_STRUCTURE(2, u16, uint16x8, U16)
  STORE_STRUCTURE(3, u16, uint16x8, U16)
  STORE_STRUCTURE(4, u16, uint16x8, U16)
  STORE_STRUCTURE(2, u32, uint32x4, U32)
  STORE_STRUCTURE(3, u32, uint32x4, U32)
  STORE_STRUCTURE(4, u32, uint32x4, U32)
  STORE_STRUCTURE(2, u64, uint64x2, U64)
  STORE_STRUCTURE(3, u64, uint64x2, U64)
  STORE_STRUCTURE(4, u64, uint64x2, U64)
  /* One lane loaded into a register, stored from one, and replicated. */
  Mix(vld1q_lane_u8(g_bytes + 5, a, 13));
  /* The offset counts lanes, not bytes: this reads bytes 6 and 7 into lane 6 and keeps the other
     lanes of b. The data is what the last four-register store left in g_bytes. */
  Mix(BUH(vld1q_lane_u16((const uint16_t*)g_bytes + 3, U16(b), 6)));
  Mix(BUS(vld1q_lane_u32((const uint32_t*)g_bytes + 7, U32(d), 1)));
  Mix(BUD(vld1q_lane_u64((const uint64_t*)g_bytes + 5, U64(a), 1)));
  Mix(vcombine_u8(vld1_lane_u8(g_bytes + 9, vget_low_u8(b), 4), vget_high_u8(d)));
  /* The four stores hit byte 1, bytes 18-19, 12-15 and 48-55. They do not overlap, so each one
     shows in the dump that follows. */
  vst1q_lane_u8(g_bytes + 1, a, 11);
  vst1q_lane_u16((uint16_t*)g_bytes + 9, U16(b), 7);
  vst1q_lane_u32((uint32_t*)g_bytes + 3, U32(d), 2);
  vst1q_lane_u64((uint64_t*)g_bytes + 6, U64(a), 1);
  __asm__ volatile("" ::: "memory");
  for (int r = 0; r < 4; ++r) Mix(vld1q_u8(g_bytes + 16 * r));
  Mix(Replicated8(g_bytes + 17));
  /* The offsets 10, 36 and 24 are multiples of the lane sizes 2, 4 and 8, so each access is
     naturally aligned. */
  Mix(Replicated16(g_bytes + 10));
  Mix(Replicated32(g_bytes + 36, a));
  Mix(Replicated64(g_bytes + 24));
}

int main(int argc, char** argv) {
  (void)argv;
  /* The presence of an argument selects the longer run, whatever its text; the hashes of the two
     run lengths are not comparable. */
  int rounds = argc > 1 ? 20000 : 2000;
  uint64_t hashes[4] = {0, 0, 0, 0};
  for (int family = 0; family < 4; ++family) {
    g_hash = 0xcbf29ce484222325ULL;
    for (int i = 0; i < rounds; ++i) {
      /* g_state carries on from one family to the next, so a change in the number of draws in one
         family also changes the inputs of the later ones. */
      uint8x16_t a = Vector(), b = Vector(), d = Vector();
      if (family == 0) ThreeDifferent(a, b, d);
      if (family == 1) ByElement(a, b, d);
      if (family == 2) Moves(a, b, d, Next());
      if (family == 3) Structures(a, b, d);
    }
    hashes[family] = g_hash;
  }
  /* Bit 27 is the cumulative saturation flag. It is sticky, so one read after the loop covers all
     rounds of every family. */
  unsigned long fpsr = __builtin_aarch64_get_fpsr();
  printf("three-different %016llx\nby-element %016llx\nmoves %016llx\nstructures %016llx\nqc %lu\n",
         (unsigned long long)hashes[0], (unsigned long long)hashes[1], (unsigned long long)hashes[2],
         (unsigned long long)hashes[3], (fpsr >> 27) & 1);
  return 0;
}

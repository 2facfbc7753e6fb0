// Unit tests of the host-vector emitter: the text builders, the shift and
// clamp texts, the dispatcher's contract with its caller, and the header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simd/groups.h"
#include "simd/simd.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

TEST(SimdText, RegistersAndLanes) {
  EXPECT_EQ(Reg(7), "c->vreg[7]");
  EXPECT_EQ(Gpr(3), "c->x[3]");
  EXPECT_EQ(Gpr(31), "0ULL");  // the zero register, never the stack pointer
  EXPECT_EQ(Lane("a", 12), "a[12]");
}

TEST(SimdText, TypeNames) {
  EXPECT_EQ(T(false, 8, 16), "zrv_u8x16");
  EXPECT_EQ(T(true, 16, 32), "zrv_s16x16");
  EXPECT_EQ(T(false, 64, 8), "zrv_u64x1");
  EXPECT_EQ(T(true, 64, 16), "zrv_s64x2");
  EXPECT_EQ(T(false, 32, 32), "zrv_u32x8");
}

TEST(SimdText, Literals) {
  struct Case {
    int64_t value;
    bool is_signed;
    unsigned bits;
    const char* text;
  };
  const Case cases[] = {
      {-128, true, 8, "-128"},
      {255, false, 8, "255"},
      {-1, true, 64, "-1LL"},
      {-1, false, 64, "18446744073709551615ULL"},
      {4294967295, false, 64, "4294967295ULL"},
      {2147483647, true, 64, "2147483647LL"},
      {-2147483648LL, false, 32, "-2147483648"},  // no suffix below 64 bits
      {0, true, 64, "0LL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(K(c.value, c.is_signed, c.bits), c.text) << c.value << " " << c.bits;
  }
}

TEST(SimdText, CompoundLiteralsAndSaturation) {
  EXPECT_EQ(Init("zrv_u64x2", {"1ULL", "2ULL"}), "(zrv_u64x2){1ULL, 2ULL}");
  EXPECT_EQ(Init("zrv_u8x16", {}), "(zrv_u8x16){}");
  EXPECT_EQ(Qc("m", 8), "c->fpsr |= zrv_qc(&m, 8); ");
}

TEST(SimdText, LoadsAndStores) {
  EXPECT_EQ(Load("zrv_u16x8", "a", 4, 0),
            "zrv_u16x8 a; memcpy(&a, (const uint8_t*)c->vreg[4], sizeof a); ");
  // Halves move through the whole register.
  EXPECT_EQ(Load("zrv_s8x8", "an", 5, 8),
            "zrv_s8x8 an; memcpy(&an, &(uint64_t){zrv_half64((const uint8_t*)c->vreg[5], 1)}, 8); ");
  EXPECT_EQ(Load("uint32_t", "e", 5, 4), "uint32_t e; memcpy(&e, (const uint8_t*)c->vreg[5] + 4, sizeof e); ");
  EXPECT_EQ(Store(2, "r", true), "memcpy(c->vreg[2], &r, 16); ");
  EXPECT_EQ(Store(2, "r", false), "memcpy(c->vreg[2], &((zrv_u64x2){zrv_low64(&r), 0}), 16); ");
  EXPECT_EQ(StoreNarrow(2, "n", true),
            "memcpy(c->vreg[2], &((zrv_u64x2){zrv_half64((const uint8_t*)c->vreg[2], 0), zrv_low64(&n)}), 16); ");
  EXPECT_EQ(StoreNarrow(2, "n", false), Store(2, "n", false));
}

TEST(SimdShifts, FullWidthShiftsAvoidUndefinedShifts) {
  EXPECT_EQ(Shr("a", "zrv_s32x4", true, 32, 32), "(a >> 31)");
  EXPECT_EQ(Shr("a", "zrv_u32x4", false, 32, 32), "(zrv_u32x4){0}");
  EXPECT_EQ(Shr("a", "zrv_u32x4", false, 32, 5), "(a >> 5)");
  EXPECT_EQ(RoundShr("a", "zrv_s32x4", true, 32, 32), "(zrv_s32x4){0}");
  EXPECT_EQ(RoundShr("a", "zrv_u32x4", false, 32, 32), "((a >> 31) & 1)");
  EXPECT_EQ(RoundShr("a", "zrv_s16x8", true, 16, 3), "((a >> 3) + ((a >> 2) & 1))");
}

TEST(SimdShifts, ClampTestsTheLowerBoundOnlyWhenAsked) {
  EXPECT_EQ(Clamp("t", "zrv_s16x8", true, 16, -128, 127, true, true),
            "zrv_s16x8 m_hi = (zrv_s16x8)(t > 127); zrv_s16x8 m_lo = (zrv_s16x8)(t < -128); "
            "zrv_s16x8 m = m_hi | m_lo; zrv_s16x8 r = (t & ~m) | (m_hi & 127) | (m_lo & -128); ");
  EXPECT_EQ(Clamp("a", "zrv_u64x2", false, 64, 0, 4294967295, false, false),
            "zrv_u64x2 m_hi = (zrv_u64x2)(a > 4294967295ULL); zrv_u64x2 m = m_hi; "
            "zrv_u64x2 r = (a & ~m) | (m_hi & 4294967295ULL); ");
}

// Emits one word into an output that already holds text.
std::string EmitAfter(uint32_t word, const std::string& before, bool& covered) {
  std::string out = before;
  covered = Emit(word, out);
  return out;
}

TEST(SimdDispatch, DeclinedWordsLeaveTheOutputUntouched) {
  const uint32_t declined[] = {
      0x6e229c20,  // pmul v0.16b, v1.16b, v2.16b
      0x4ea24c20,  // sqshl v0.4s, v1.4s, v2.4s
      0x4ea2bc20,  // addp v0.4s, v1.4s, v2.4s
      0x0e224020,  // addhn v0.8b, v1.8h, v2.8h
      0x4e020020,  // tbl v0.16b, {v1.16b}, v2.16b
      0x6e30f820,  // fmaxv s0, v1.4s
      0x6e605820,  // rbit v0.16b, v1.16b
      0x5ee24420,  // sshl d0, d1, d2 (scalar Advanced SIMD)
      0x1e222820,  // fadd s0, s1, s2
      0x4e100420,  // DUP with imm5 bits 0-3 clear (reserved)
      0x0ee28420,  // ADD .1D (reserved)
      0x8ea28420,  // bit 31 set on a vector-looking word
      0x3dc00020,  // ldr q0, [x1]
      0x00000000,
      0xffffffff,
  };
  for (uint32_t word : declined) {
    bool covered = true;
    EXPECT_EQ(EmitAfter(word, "keep\n", covered), "keep\n") << std::hex << word;
    EXPECT_FALSE(covered) << std::hex << word;
  }
}

TEST(SimdDispatch, CoveredWordsAppendOneBlockAndRepeatExactly) {
  const uint32_t covered_words[] = {0x4e0c0420, 0x4ea28420, 0x2f00e400, 0x1e604020};
  for (uint32_t word : covered_words) {
    bool covered = false;
    std::string first = EmitAfter(word, "keep\n", covered);
    ASSERT_TRUE(covered) << std::hex << word;
    ASSERT_EQ(first.rfind("keep\n{ ", 0), 0u) << first;
    // Every statement, the last included, ends in "; ", then the brace.
    EXPECT_EQ(first.substr(first.size() - 4), "; }\n") << first;
    EXPECT_EQ(first.find('\n', 5), first.size() - 1);  // one line
    bool again = false;
    EXPECT_EQ(EmitAfter(word, "keep\n", again), first);
  }
}

// The fast path's own tests are in tests/lifter/fpx; here only that it
// leaves the words of the vector groups alone.
TEST(SimdDispatch, FastPathLeavesIntegerWordsAlone) {
  std::string out = "keep\n";
  EXPECT_FALSE(EmitFp(0x4ea28420, "fp_4ea28420(c);", out));  // add v0.4s, v1.4s, v2.4s
  EXPECT_FALSE(EmitFp(0x1e204020, "fp_1e204020(c);", out));  // fmov s0, s1
  EXPECT_EQ(out, "keep\n");
}

TEST(SimdHeader, BuiltOnceInTheOrderOfItsParts) {
  const std::string& text = Header();
  EXPECT_EQ(&text, &Header());
  const std::vector<std::string> in_order = {
      "/* zr_simd.h",  "#pragma once\n",  "#include <stdint.h>\n#include <string.h>\n",
      "#define ZRV_T(name, lane, bytes) typedef lane name __attribute__((vector_size(bytes)));\n",
      "ZRV_T(zrv_s8x8, int8_t, 8)\n", "ZRV_T(zrv_u64x4, uint64_t, 32)\n", "#undef ZRV_T\n",
      "#ifdef DUDORI_FPX_FPCR_MASK\n", "#endif /* DUDORI_FPX_FPCR_MASK */\n",
      "static inline uint64_t zrv_qc(const void* mask, size_t bytes) {\n"};
  size_t at = 0;
  for (const std::string& piece : in_order) {
    size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + piece.size();
  }
  EXPECT_EQ(text.rfind("/* zr_simd.h", 0), 0u);
}

TEST(SimdHeader, DeclaresEveryTypeOfTheTableAndNoOther) {
  const std::string& text = Header();
  size_t types = 0;
  for (size_t at = text.find("\nZRV_T("); at != std::string::npos; at = text.find("\nZRV_T(", at + 1)) {
    ++types;
  }
  EXPECT_EQ(types, 22u);
  for (const char* name : {"zrv_s8x8", "zrv_u16x4", "zrv_s64x1", "zrv_u8x16", "zrv_s64x2",
                           "zrv_s16x16", "zrv_u32x8", "zrv_s64x4"}) {
    EXPECT_NE(text.find(std::string("ZRV_T(") + name + ","), std::string::npos) << name;
  }
  EXPECT_EQ(text.find("zrv_s8x32"), std::string::npos);
  // No floating-point vector type outside the fast-path section.
  size_t open = text.find("#ifdef DUDORI_FPX_FPCR_MASK\n");
  size_t close = text.find("#endif /* DUDORI_FPX_FPCR_MASK */\n");
  ASSERT_LT(open, close);
  std::string outside = text.substr(0, open) + text.substr(close);
  for (const char* word : {"float ", "float,", "double ", "double,"}) {
    EXPECT_EQ(outside.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kestrune::simd

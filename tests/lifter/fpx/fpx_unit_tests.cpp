// Unit tests of EmitFp's contract with the function emitter: what it
// appends and when, and that it never takes a word the vector emitter
// covers (the function emitter offers it only the words that one declined).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simd/simd.h"

namespace kestrune::simd {
namespace {

TEST(FastPath, AppendsOneLineAfterWhatIsThere) {
  std::string out = "    before();\n";
  ASSERT_TRUE(EmitFp(0x4e22d420, "fp_4e22d420(c);", out));  // fadd v0.4s, v1.4s, v2.4s
  EXPECT_EQ(out,
            "    before();\n"
            "{ if (!zrv_fpx_v32(ZRV_FPX_STATE(c), ZRV_FADD, c->vreg[0], c->vreg[1], c->vreg[2], 4)) { fp_4e22d420(c); } }\n");
}

TEST(FastPath, FallbackIsCopiedVerbatim) {
  std::string out;
  ASSERT_TRUE(EmitFp(0x1e222820, "n++; fp_x(c);", out));  // fadd s0, s1, s2
  EXPECT_EQ(out, "{ if (!zrv_fpx_s32(ZRV_FPX_STATE(c), ZRV_FADD, c->vreg[0], c->vreg[1][0], c->vreg[2][0])) { n++; fp_x(c); } }\n");
  std::string again;
  ASSERT_TRUE(EmitFp(0x1e222820, "n++; fp_x(c);", again));
  EXPECT_EQ(again, out);
}

TEST(FastPath, DeclinedWordsLeaveTheOutputUntouched) {
  const uint32_t declined[] = {
      0x1ee22820,  // fadd h0, h1, h2
      0x6ee2fc20,  // fdiv with U 1 and bit 23 set: unallocated
      0x4e62fc20,  // frecps v0.2d
      0x0e62d420,  // fadd with the reserved 1D arrangement
      0x4fe29820,  // fmul v0.2d by element with L set
      0x5e22d420,  // fadd in the scalar three-same space: no such form
      0x00000000,
  };
  for (uint32_t word : declined) {
    std::string out = "keep";
    EXPECT_FALSE(EmitFp(word, "fp(c);", out)) << std::hex << word;
    EXPECT_EQ(out, "keep") << std::hex << word;
  }
}

TEST(FastPath, NeverTakesAWordTheVectorEmitterCovers) {
  // Every word of the floating-point and Advanced SIMD space (bits 27-25
  // set), with the register fields Rd, Rn and Rm set to 0 and to 1, 2, 3.
  unsigned taken = 0;
  for (uint32_t registers : {0u, 1u | 2u << 5 | 3u << 16}) {
    for (uint32_t high = 0; high < (1u << 14); ++high) {
      // Fields outside the registers: bits 10-15 and 21-24, 28-31.
      uint32_t word = 0x0e000000u | (high & 0x3f) << 10 | ((high >> 6) & 0xf) << 21 |
                      ((high >> 10) & 0xf) << 28 | registers;
      std::string fast, vector;
      if (!EmitFp(word, "fp(c);", fast)) continue;
      ++taken;
      EXPECT_FALSE(Emit(word, vector)) << std::hex << word;
    }
  }
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace kestrune::simd

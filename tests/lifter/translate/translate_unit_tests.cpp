// The translator's shared texts and its entry contract.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "translate/group.h"
#include "translate/translate.h"

namespace zunt::dudori {
namespace {

TEST(RegisterTexts, ZeroRegisterAndStackPointer) {
  EXPECT_EQ(Xz(0), "c->x[0]");
  EXPECT_EQ(Xz(5), "c->x[5]");
  EXPECT_EQ(Xz(30), "c->x[30]");
  EXPECT_EQ(Xz(31), "(uint64_t)0");
  EXPECT_EQ(Wz(5), "(uint32_t)c->x[5]");
  EXPECT_EQ(Wz(31), "(uint32_t)0");
  EXPECT_EQ(Xsp(30), "c->x[30]");
  EXPECT_EQ(Xsp(31), "c->x[31]");
}

TEST(ConditionTexts, EveryCode) {
  const char* expected[16] = {
      "(c->z)", "(!c->z)", "(c->c)", "(!c->c)", "(c->n)", "(!c->n)", "(c->v)", "(!c->v)",
      "(c->c && !c->z)", "(!(c->c && !c->z))", "(c->n == c->v)", "(c->n != c->v)",
      "((c->n == c->v) && !c->z)", "(!((c->n == c->v) && !c->z))", "(1)", "(1)"};
  for (unsigned code = 0; code < 16; ++code) EXPECT_EQ(Cond(code), expected[code]) << code;
  EXPECT_EQ(Cond(99), "(1)");
}

TEST(FlagUpdate, AdditionAndSubtractionTexts) {
  // 64-bit operands that are names: the flags straight from them, V by the
  // host's signed overflow of the same sum or difference.
  EXPECT_EQ(SetFlags(false, "_a", "_b", "_r", true),
            "c->z=_r==0; c->n=_r>>63; c->c=_r<_a; c->v=DUDORI_VADD64(_a,_b);");
  EXPECT_EQ(SetFlags(true, "_a", "_b", "_r", true),
            "c->z=_r==0; c->n=_r>>63; c->c=_a>=_b; c->v=DUDORI_VSUB64(_a,_b);");
  // A 32-bit form works on the low halves, copied into a block.
  EXPECT_EQ(SetFlags(false, "_a", "_b", "_r", false),
            "{ uint32_t _fa=_a,_fb=_b,_fr=_r; c->z=_fr==0; c->n=_fr>>31; c->c=_fr<_fa; "
            "c->v=DUDORI_VADD32(_fa,_fb); }");
  // Operands other than a name or a number go in parentheses.
  EXPECT_EQ(SetFlags(true, "x+1", "y", "z", false),
            "{ uint32_t _fa=(x+1),_fb=y,_fr=z; c->z=_fr==0; c->n=_fr>>31; c->c=_fa>=_fb; "
            "c->v=DUDORI_VSUB32(_fa,_fb); }");
  EXPECT_EQ(SetFlags(true, "x+1", "y", "z", true),
            "{ uint64_t _fa=(x+1),_fb=y,_fr=z; c->z=_fr==0; c->n=_fr>>63; c->c=_fa>=_fb; "
            "c->v=DUDORI_VSUB64(_fa,_fb); }");
  // A flag-setting AND: C and V clear, in either width.
  EXPECT_EQ(SetFlags(false, "_r", "0", "_r", false), "c->z=_r==0; c->n=_r>>31; c->c=0; c->v=0;");
  EXPECT_EQ(SetFlags(false, "_r", "0", "_r", true), "c->z=_r==0; c->n=_r>>63; c->c=0; c->v=0;");
}

TEST(LogicalImmediate, ReservedCombinations) {
  uint64_t mask = 0x1234;
  EXPECT_FALSE(DecodeBitMasks(1, 0x00, 0, false, mask));  // N = 1 in a 32-bit form
  EXPECT_FALSE(DecodeBitMasks(0, 0x3f, 0, true, mask));   // no element size
  EXPECT_FALSE(DecodeBitMasks(0, 0x3e, 0, true, mask));   // 2-bit all-ones element
  EXPECT_FALSE(DecodeBitMasks(1, 0x3f, 0, true, mask));   // 64-bit all ones
  EXPECT_FALSE(DecodeBitMasks(0, 0x1f, 0, false, mask));  // 32-bit all ones
  EXPECT_EQ(mask, 0x1234u) << "a refused decode leaves the mask alone";
}

TEST(LogicalImmediate, Masks) {
  struct Case {
    unsigned n, imms, immr;
    bool is64;
    uint64_t mask;
  };
  const Case cases[] = {
      {0, 0x3c, 0, false, 0x55555555ULL},
      {0, 0x3c, 1, true, 0xaaaaaaaaaaaaaaaaULL},
      {0, 0x3c, 0x3f, true, 0xaaaaaaaaaaaaaaaaULL},  // immr bits above the element ignored
      {1, 0x00, 1, true, 0x8000000000000000ULL},
      {1, 0x3e, 0, true, 0x7fffffffffffffffULL},
      {0, 0x03, 4, false, 0xf0000000ULL},
      {0, 0x00, 0, true, 0x0000000100000001ULL},
      {0, 0x27, 8, true, 0xff00ff00ff00ff00ULL},   // 16-bit elements, 8 ones rotated by 8
      {0, 0x33, 0, true, 0x0f0f0f0f0f0f0f0fULL},
  };
  for (const Case& c : cases) {
    uint64_t mask = 0;
    ASSERT_TRUE(DecodeBitMasks(c.n, c.imms, c.immr, c.is64, mask)) << c.imms;
    EXPECT_EQ(mask, c.mask) << std::hex << c.n << " " << c.imms << " " << c.immr;
  }
}

TEST(ShiftedOperandText, Forms) {
  EXPECT_EQ(ShiftedOperand("c->x[2]", 2, 3, true), "(uint64_t)((int64_t)c->x[2]>>3)");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 0, 3, false), "((uint32_t)c->x[2]<<3)");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 2, 3, false), "(uint32_t)((int32_t)(uint32_t)c->x[2]>>3)");
  // A shift by 0 is the register itself, narrowed in a 32-bit form.
  EXPECT_EQ(ShiftedOperand("c->x[2]", 0, 0, true), "c->x[2]");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 1, 0, false), "(uint32_t)c->x[2]");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 3, 0, true), "c->x[2]");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 3, 0, false), "(uint32_t)c->x[2]");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 3, 8, true), "(c->x[2]>>8|c->x[2]<<56)");
  EXPECT_EQ(ShiftedOperand("c->x[2]", 3, 8, false), "((uint32_t)c->x[2]>>8|(uint32_t)c->x[2]<<24)");
}

TEST(TextHelpers, Numbers) {
  EXPECT_EQ(UllText(0), "0ULL");
  EXPECT_EQ(UllText(18446744073709551615ULL), "18446744073709551615ULL");
  EXPECT_EQ(HexUllText(0xABCDEFULL), "0xabcdefULL");
  EXPECT_EQ(ElementText("_r", 3), "_r[3]");
}

constexpr uint32_t kAddX2X1Imm5 = 0x91001422;  // add x2, x1, #5
constexpr const char* kAddLine = "    c->x[2] = c->x[1] + 5;\n";

TEST(TranslateEntry, AppendsAfterExistingText) {
  std::string out = "L_100:\n";
  bool unhandled = true;  // a previous word's flag is cleared on entry
  EXPECT_TRUE(Translate(kAddX2X1Imm5, 0x100, out, &unhandled));
  EXPECT_FALSE(unhandled);
  EXPECT_EQ(out, std::string("L_100:\n") + kAddLine);
}

TEST(TranslateEntry, NullFlagIsAllowed) {
  std::string out;
  EXPECT_TRUE(Translate(kAddX2X1Imm5, 0, out, nullptr));
  EXPECT_EQ(out, kAddLine);
  EXPECT_TRUE(Translate(0, 0x20, out, nullptr));
  EXPECT_EQ(out, std::string(kAddLine) +
                     "    dudori_unhandled(c,0x00000000U,g_module_base+0x20ULL); if(c->halted) return;\n");
}

TEST(TranslateEntry, UnhandledLineWithTheLargestAddress) {
  std::string out;
  bool unhandled = false;
  EXPECT_TRUE(Translate(0xffffffffu, ~0ULL, out, &unhandled));
  EXPECT_TRUE(unhandled);
  EXPECT_EQ(out,
            "    dudori_unhandled(c,0xffffffffU,g_module_base+0xffffffffffffffffULL); if(c->halted) return;\n");
}

TEST(TranslateEntry, WordsWithNoTextLeaveTheFlagFalse) {
  const uint32_t words[] = {0xd282469fu /* movz xzr */, 0x1000001fu /* adr xzr */,
                            0x9000001fu /* adrp xzr */};
  for (uint32_t word : words) {
    std::string out;
    bool unhandled = true;
    EXPECT_TRUE(Translate(word, 0, out, &unhandled));
    EXPECT_FALSE(unhandled) << std::hex << word;
    EXPECT_EQ(out, "") << std::hex << word;
  }
}

}  // namespace
}  // namespace zunt::dudori

// Texts that depend on the floating-point switch: with the native fast path
// off, FPCR has no host bit to keep and moves as a whole register.
#include <gtest/gtest.h>

#include <string>

#include "translate/translate.h"

namespace zunt::dudori {
namespace {

constexpr uint32_t kMrsX1Fpcr = 0xd53b4401u;
constexpr uint32_t kMsrFpcrX1 = 0xd51b4401u;
constexpr uint32_t kMsrFpcrXzr = 0xd51b441fu;
constexpr uint32_t kMrsX1Fpsr = 0xd53b4421u;

std::string Text(uint32_t word) {
  std::string out;
  bool unhandled = true;
  EXPECT_TRUE(Translate(word, 0x40, out, &unhandled));
  EXPECT_FALSE(unhandled);
  return out;
}

// Sets the switch for one test and puts the default back afterwards.
class FpSwitch : public ::testing::Test {
 protected:
  void TearDown() override { g_emit_fpx = true; }
};

TEST_F(FpSwitch, OffMovesTheWholeFpcr) {
  g_emit_fpx = false;
  EXPECT_EQ(Text(kMrsX1Fpcr), "    c->x[1] = c->fpcr;\n");
  EXPECT_EQ(Text(kMsrFpcrX1), "    c->fpcr = c->x[1];\n");
  EXPECT_EQ(Text(kMsrFpcrXzr), "    c->fpcr = (uint64_t)0;\n");
  EXPECT_EQ(Text(kMrsX1Fpsr), "    c->x[1] = c->fpsr;\n");
}

TEST_F(FpSwitch, OnKeepsTheInhibitBit) {
  g_emit_fpx = true;
  EXPECT_EQ(Text(kMrsX1Fpcr), "    c->x[1] = c->fpcr & 0xffffffffULL;\n");
  EXPECT_EQ(Text(kMsrFpcrX1),
            "    c->fpcr = (c->x[1] & 0xffffffffULL) | (c->fpcr & DUDORI_FPX_INHIBIT);\n");
  EXPECT_EQ(Text(kMrsX1Fpsr), "    c->x[1] = c->fpsr;\n");
}

TEST(LoadStoreText, AppendsAfterExistingText) {
  std::string out = "    prior;\n";
  bool unhandled = false;
  EXPECT_TRUE(Translate(0xf9400441u /* ldr x1, [x2, #8] */, 0, out, &unhandled));
  EXPECT_EQ(out, "    prior;\n    c->x[1]=dudori_load64(c,c->x[2]+8);\n");
}

TEST(LoadStoreText, NullUnhandledPointerIsAllowed) {
  std::string out;
  EXPECT_TRUE(Translate(0xf8630841u /* reserved register-offset option */, 0x8, out, nullptr));
  EXPECT_EQ(out, "    dudori_unhandled(c,0xf8630841U,g_module_base+0x8ULL); if(c->halted) return;\n");
}

}  // namespace
}  // namespace zunt::dudori

// The lane frame shared by the vector translations: arrangements, type and
// limit names, the write-back idioms and the placeholder texts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "translate/simd_lanes.h"

namespace zunt::dudori {
namespace {

TEST(LaneFrame, ArrangementsGiveLanesAndBytes) {
  struct Case {
    Lanes got;
    unsigned bits, count, bytes;
  } cases[] = {
      {VectorLanes(8, true), 8, 16, 16},  {VectorLanes(8, false), 8, 8, 8},
      {VectorLanes(16, false), 16, 4, 8}, {VectorLanes(64, true), 64, 2, 16},
      {VectorLanes(64, false), 64, 1, 8}, {ScalarLanes(8), 8, 1, 1},
      {ScalarLanes(16), 16, 1, 2},        {ScalarLanes(64), 64, 1, 8},
      {HalfLanes(8), 8, 8, 8},            {HalfLanes(32), 32, 2, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.bits, c.bits);
    EXPECT_EQ(c.got.count, c.count);
    EXPECT_EQ(c.got.bytes, c.bytes);
  }
  EXPECT_EQ(LaneBits(0), 8u);
  EXPECT_EQ(LaneBits(3), 64u);
}

TEST(LaneFrame, TypeAndLimitNames) {
  EXPECT_EQ(LaneType(8, false), "uint8_t");
  EXPECT_EQ(LaneType(64, true), "int64_t");
  EXPECT_EQ(LaneMax(16, false), "UINT16_MAX");
  EXPECT_EQ(LaneMax(32, true), "INT32_MAX");
  EXPECT_EQ(LaneMin(8), "INT8_MIN");
  EXPECT_EQ(VReg(31), "c->vreg[31]");
  EXPECT_EQ(VHalf(7, 1), "c->vreg[7][1]");
  EXPECT_EQ(LoadLanes("_a", 4, 8), "memcpy(_a,c->vreg[4],8);");
}

TEST(LaneFrame, WriteBackIdioms) {
  EXPECT_EQ(WriteBackText(WriteBack::kFull, 3, "_r", 16), "memcpy(c->vreg[3],_r,16);");
  EXPECT_EQ(WriteBackText(WriteBack::kCopyClearHigh, 3, "_r", 8), "memcpy(c->vreg[3],_r,8); c->vreg[3][1]=0;");
  EXPECT_EQ(WriteBackText(WriteBack::kClearCopy, 3, "_r", 4), "memset(c->vreg[3],0,16); memcpy(c->vreg[3],_r,4);");
  EXPECT_EQ(WriteBackText(WriteBack::kClearHalvesCopy, 0, "_a", 8),
            "c->vreg[0][0]=0; c->vreg[0][1]=0; memcpy(c->vreg[0],_a,8);");
  EXPECT_EQ(WriteBackText(WriteBack::kClearCopyAtZero, 9, "_r", 2),
            "memset(c->vreg[9],0,16); memcpy((uint8_t*)c->vreg[9]+0,_r,2);");
}

TEST(LaneFrame, PlaceholdersOfAnArrangement) {
  SimdFields f{true, false, false, 1, 0, 1, 2};
  LaneText t = ArrangementText(VectorLanes(16, true), true, f);
  EXPECT_EQ(t.Fill("${S} ${T} ${I} L=${L} H=${H} W=${W} E=${E} ${E-1} ${E-2} d${d} n${n} m${m}"),
            "int16_t uint16_t int16_t L=8 H=4 W=16 E=16 15 14 d0 n1 m2");
  EXPECT_EQ(t.Fill("no placeholder"), "no placeholder");
  t.Set("L", 3u);
  EXPECT_EQ(t.Fill("${L}${L}"), "33");
  EXPECT_THROW(t.Fill("${missing}"), std::logic_error);
  EXPECT_THROW(t.Fill("${L"), std::logic_error);
}

}  // namespace
}  // namespace zunt::dudori

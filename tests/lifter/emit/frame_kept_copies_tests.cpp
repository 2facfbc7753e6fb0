// Which functions keep their frame's x29 and x30 across their stores and
// calls, and the stores' image range and the slots the entry test compares.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emit_test_util.h"
#include "frame_kept_copies.h"

namespace {

using emit_test::Program;

constexpr uint64_t kBase = 0x10000, kPage = 0x11000;
constexpr uint64_t kLeafStart = kBase + 4 * 11, kEnd = kBase + 4 * 14;

// A function that saves x29 and x30, stores x1 at kPage + 16, calls a leaf
// that stores x2 at kPage + 40, reloads them and returns; x0 == 0 returns
// at once. Words 11 to 13 are the leaf.
std::vector<uint32_t> FramedWords() {
  return {
      0xb4000120,  // cbz x0, word 9
      0xa9bf7bfd,  // stp x29, x30, [sp, #-16]!
      0x910003fd,  // mov x29, sp
      0xb0000009,  // adrp x9, kPage
      0xf9000921,  // str x1, [x9, #16]
      0xd28006e2,  // mov x2, #55
      0x94000005,  // bl leaf
      0xa8c17bfd,  // ldp x29, x30, [sp], #16
      0xd65f03c0,  // ret
      0xd2800120,  // mov x0, #9
      0xd65f03c0,  // ret
      0xb000000a,  // leaf: adrp x10, kPage
      0xf9001542,  // str x2, [x10, #40]
      0xd65f03c0,  // ret
  };
}

std::map<uint64_t, kestrune::KeptFrame> KeptOf(const std::vector<uint32_t>& words) {
  Program p(kBase, words);
  p.Function(kBase, kLeafStart);
  p.Function(kLeafStart, kEnd);
  const kestrune::RegisterSummaries summaries;
  return kestrune::KeptFrames(p.image, p.analysis, summaries, {kBase});
}

TEST(FrameKeptCopies, TheFramedFunctionKeepsItsSlotsAcrossTheImageStores) {
  const auto kept = KeptOf(FramedWords());
  ASSERT_EQ(kept.count(kBase), 1u);
  const kestrune::KeptFrame& frame = kept.at(kBase);
  EXPECT_EQ(frame.stores_from, kPage + 16);  // its own store
  EXPECT_EQ(frame.stores_to, kPage + 48);    // the leaf's
  EXPECT_EQ(frame.slots_from, -16);
  EXPECT_EQ(frame.slots_to, 0);
  EXPECT_EQ(frame.restores, std::set<uint64_t>{kBase + 4 * 7});
}

TEST(FrameKeptCopies, AnythingThatMayReachTheSlotsOrMoveX30EndsIt) {
  struct Case {
    const char* what;
    size_t word;
    uint32_t replacement;
    bool kept;
  };
  const Case cases[] = {
      {"a store through a pointer argument", 5, 0xf9000022, false},   // str x2, [x1]
      {"a store over the saved x30", 5, 0xf90007e0, false},           // str x0, [sp, #8]
      {"a store above the frame", 5, 0xf9000be0, true},               // str x0, [sp, #16]
      {"a store through an index", 4, 0xf8226921, false},             // str x1, [x9, x2]
      {"the reload the other way round", 7, 0xa8c177fe, false},       // ldp x30, x29, [sp], #16
      {"x30 written on the way without a frame", 9, 0xaa0003fe, false},  // mov x30, x0
      {"a leaf that writes x30", 12, 0xaa0203fe, false},              // mov x30, x2
      {"a leaf that stores on the stack", 12, 0xf90007e2, false},     // str x2, [sp, #8]
      {"a leaf that moves the stack pointer", 12, 0xd10043ff, false},  // sub sp, sp, #16
      {"a branch out of the function", 9, 0x14000010, false},         // b word 25
      {"the stack pointer moved by a register", 2, 0x9100001f, false},  // mov sp, x0
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> words = FramedWords();
    words[c.word] = c.replacement;
    EXPECT_EQ(KeptOf(words).count(kBase) != 0, c.kept) << c.what;
  }
}

}  // namespace

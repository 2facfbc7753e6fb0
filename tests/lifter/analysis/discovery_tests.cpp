// Discovery and jump-table resolution on hand-written assembly modules and
// on small images built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "image.h"

namespace kestrune {
namespace {

const std::string kFixtures = FIXTURES;

Image LoadFixture(const std::string& name) { return LoadImage(kFixtures + "/" + name + ".elf"); }

uint64_t SymbolAddress(const Image& image, const std::string& name) {
  for (const auto& [address, symbol] : image.symbols)
    if (symbol == name) return address;
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

// The first BR or RET through a register at or after the function's start.
uint64_t FirstRegisterBranch(const Image& image, const std::string& function) {
  for (uint64_t p = SymbolAddress(image, function); p < image.text_end; p += 4)
    if ((image.Word(p) & 0xfffffc1f) == 0xd61f0000) return p;
  ADD_FAILURE() << "no BR in " << function;
  return 0;
}

std::vector<uint64_t> Cases(uint64_t first, size_t count) {
  std::vector<uint64_t> targets;
  for (size_t k = 0; k < count; ++k) targets.push_back(first + 8 * k);
  return targets;
}

class JumpTableExamples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new Image(LoadFixture("asm_jump_tables"));
    analysis_ = new Analysis(Discover(*image_, {}));
  }
  static void TearDownTestSuite() {
    delete analysis_;
    delete image_;
  }
  static std::vector<uint64_t> TableOf(const std::string& function) {
    uint64_t site = FirstRegisterBranch(*image_, function);
    auto it = analysis_->jump_tables.find(site);
    return it == analysis_->jump_tables.end() ? std::vector<uint64_t>{} : it->second;
  }
  static Image* image_;
  static Analysis* analysis_;
};
Image* JumpTableExamples::image_ = nullptr;
Analysis* JumpTableExamples::analysis_ = nullptr;

TEST_F(JumpTableExamples, CountsComeFromTheBoundOrTheIndexWidth) {
  // Every table but the signed one lists its cases right after the BR.
  struct Example {
    const char* function;
    size_t count;
  } examples[] = {
      {"bound_hi", 6},        {"bound_hs", 5},       {"bound_ubfx", 3},
      {"clamped_at_end", 5},  {"halfword_scaled", 3}, {"word_relative", 4},
      {"bound_by_branch", 5}, {"spilled_base", 3},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.function);
    uint64_t site = FirstRegisterBranch(*image_, e.function);
    EXPECT_EQ(TableOf(e.function), Cases(site + 4, e.count));
  }
}

TEST_F(JumpTableExamples, SignedEntriesReachBackwards) {
  uint64_t start = SymbolAddress(*image_, "signed_entries");
  uint64_t site = FirstRegisterBranch(*image_, "signed_entries");
  std::vector<uint64_t> expected = {start + 4, start + 12, site + 4, site + 12};
  EXPECT_EQ(TableOf("signed_entries"), expected);
}

TEST_F(JumpTableExamples, TableBuiltInFrontOfACutIsStillRead) {
  uint64_t cut = SymbolAddress(*image_, "split_in_front") + 12;
  EXPECT_EQ(analysis_->seeds.at(cut), uint32_t{kSeedTailcall});
  uint64_t site = FirstRegisterBranch(*image_, "split_in_front");
  EXPECT_EQ(analysis_->Find(site)->start, cut);
  EXPECT_EQ(TableOf("split_in_front"), Cases(site + 4, 6));
}

TEST_F(JumpTableExamples, ReturnThroughX30IsNeverATable) {
  EXPECT_TRUE(TableOf("return_x30").empty());
  EXPECT_EQ(analysis_->unresolved_count, 0u);
  EXPECT_TRUE(analysis_->unresolved_sites.empty());
}

TEST_F(JumpTableExamples, TargetsStayInsideTheirFunction) {
  for (const auto& [site, targets] : analysis_->jump_tables) {
    const Function* f = analysis_->Find(site);
    ASSERT_NE(f, nullptr);
    for (uint64_t t : targets) EXPECT_EQ(analysis_->Find(t), f) << std::hex << site;
  }
}

TEST(JumpTables, AreResolvedWithoutAddressSeeds) {
  Image image = LoadFixture("asm_jump_tables");
  DiscoveryOptions options;
  Analysis with = Discover(image, options);
  options.address_seeds = false;
  Analysis without = Discover(image, options);
  EXPECT_EQ(without.jump_tables, with.jump_tables);
  // The ADR into return_x30's cases is the only address seed; it splits
  // that function (and its B.HI then leaves the first part).
  uint64_t start = SymbolAddress(image, "return_x30");
  uint64_t site = FirstRegisterBranch(image, "return_x30");
  EXPECT_EQ(with.seeds.at(site + 4), uint32_t{kSeedAddress});
  EXPECT_EQ(without.Find(site + 4)->start, start);
  EXPECT_EQ(without.functions.size() + 2, with.functions.size());
}

class SeedExamples : public ::testing::Test {
 protected:
  void SetUp() override { image_ = LoadFixture("asm_seeds"); }
  uint64_t At(const std::string& name) { return SymbolAddress(image_, name); }
  Image image_;
};

TEST_F(SeedExamples, BranchIntoAnotherRegionSplitsIt) {
  Analysis a = Discover(image_, {});
  uint64_t host = At("tail_host");
  EXPECT_EQ(a.seeds.at(host + 4), uint32_t{kSeedTailcall});
  const Function* f = a.Find(host);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->end, host + 4);
  // The CBZ inside tail_source adds nothing.
  EXPECT_EQ(a.Find(At("tail_source"))->end, At("tail_source") + 12);
}

TEST_F(SeedExamples, TrailingFillerIsTrimmedButNotTheFirstWord) {
  Analysis a = Discover(image_, {});
  EXPECT_EQ(a.Find(At("padded"))->end, At("padded") + 8);
  EXPECT_EQ(a.Find(At("only_filler"))->end, At("only_filler") + 4);
}

TEST_F(SeedExamples, AddressesFromAdrAdrpAddAndPicWords) {
  Analysis a = Discover(image_, {});
  std::vector<uint64_t> address_starts;
  for (const auto& [start, bits] : a.seeds)
    if (bits & kSeedAddress) address_starts.push_back(start);
  std::vector<uint64_t> expected = {At("address_a"), At("address_b"), At("address_c"),
                                    At("pic_target")};
  EXPECT_EQ(address_starts, expected);
  for (uint64_t s : expected) EXPECT_EQ(a.seeds.at(s), uint32_t{kSeedAddress});
}

TEST_F(SeedExamples, NoAddressSeedsLeavesThoseAddressesInsideOtherFunctions) {
  DiscoveryOptions options;
  options.address_seeds = false;
  Analysis a = Discover(image_, options);
  for (const char* name : {"address_a", "address_b", "address_c", "pic_target"})
    EXPECT_EQ(a.seeds.count(At(name)), 0u) << name;
}

TEST_F(SeedExamples, RelativeRelocationTargetIsAStart) {
  Analysis a = Discover(image_, {});
  EXPECT_EQ(a.seeds.at(At("reloc_target")), uint32_t{kSeedReloc});
}

// A module in memory: code [0x0, 0x100) of RET words, data [0x100, 0x200).
Image SmallImage() {
  Image image;
  image.kind = "elf";
  image.bytes.assign(0x200, 0);
  for (uint64_t p = 0; p < 0x100; p += 4) {
    uint32_t ret = 0xd65f03c0;
    std::memcpy(&image.bytes[p], &ret, 4);
  }
  image.segments = {{0, 0x100, 0x100, true, false}, {0x100, 0x100, 0x100, false, true}};
  image.text_start = 0;
  image.text_end = 0x100;
  image.entry = 0x10;
  return image;
}

std::vector<uint64_t> Starts(const Analysis& a) {
  std::vector<uint64_t> starts;
  for (const auto& [start, bits] : a.seeds) starts.push_back(start);
  return starts;
}

TEST(Seeds, OutsideCodeOrUnalignedAreIgnored) {
  Image image = SmallImage();
  DiscoveryOptions options;
  options.extra_seeds = {0x20, 0x22, 0x100, 0x180, 0x1000};
  options.linked_seeds = {0x21, 0x30};
  Analysis a = Discover(image, options);
  EXPECT_EQ(Starts(a), (std::vector<uint64_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(a.seeds.at(0x10), uint32_t{kSeedEntry});
  EXPECT_EQ(a.seeds.at(0x20), uint32_t{kSeedExtra});
  EXPECT_EQ(a.seeds.at(0x30), uint32_t{kSeedLinked});
}

TEST(Seeds, TheModuleHeaderIsNoStart) {
  // The word at 4 holds the MOD0 header's offset; the header is the 28
  // bytes at 0x40. A branch into the header adds no tail-call start either.
  Image image = SmallImage();
  uint32_t b_to_44 = 0x14000000 | ((0x44 - 0x5c) / 4 & 0x3ffffff);
  std::memcpy(&image.bytes[0x5c], &b_to_44, 4);
  DiscoveryOptions options;
  options.extra_seeds = {0x4, 0x8, 0x40, 0x58, 0x5c};
  image.mod0 = 0x40;
  EXPECT_EQ(Starts(Discover(image, options)), (std::vector<uint64_t>{0x8, 0x10, 0x5c}));
  image.mod0 = 0;  // no MOD0 header: every word of code can start a function
  EXPECT_EQ(Starts(Discover(image, options)), (std::vector<uint64_t>{0x4, 0x8, 0x10, 0x40, 0x44, 0x58, 0x5c}));
}

TEST(Seeds, FromRelocationsNeedADefinedSymbolInRange) {
  Image image = SmallImage();
  image.dynamic_symbols = {{"", 0, false, false, 0, 0, false},
                           {"defined", 0x40, true, true, 1, 0, false},
                           {"imported", 0, false, true, 1, 0, false}};
  auto rel = [](uint64_t offset, uint32_t type, uint64_t symbol, int64_t addend) {
    return Relocation{offset, (symbol << 32) | type, addend};
  };
  uint64_t slot = 0x108;
  uint64_t slot_content = 0x90;
  std::memcpy(&image.bytes[slot], &slot_content, 8);
  image.relocations = {
      rel(0x100, kRelocRelative, 0, 0x50),   // its addend
      rel(0x110, kRelocGlobDat, 0, 0x60),    // symbol 0: undefined
      rel(0x118, kRelocGlobDat, 9, 0x64),    // no such symbol
      rel(0x120, kRelocAbs64, 2, 0x68),      // undefined symbol
      rel(0x128, kRelocGlobDat, 1, 0x8),     // value + addend = 0x48
      rel(slot, kRelocJumpSlot, 1, 0),       // 0x40, and the slot's content 0x90
      rel(0x1fc, kRelocJumpSlot, 2, 0),      // its 8 bytes leave the image
  };
  DiscoveryOptions options;
  options.export_seeds = false;
  Analysis a = Discover(image, options);
  EXPECT_EQ(Starts(a), (std::vector<uint64_t>{0x10, 0x40, 0x48, 0x50, 0x90}));
  for (uint64_t s : {0x40, 0x48, 0x50, 0x90}) EXPECT_EQ(a.seeds.at(s), uint32_t{kSeedReloc});
}

TEST(Seeds, ExportsUnlessSwitchedOff) {
  Image image = SmallImage();
  image.dynamic_symbols = {{"", 0, false, false, 0, 0, false},
                           {"function", 0x40, true, true, 1, 0, false},
                           {"object", 0x44, true, false, 1, 0, false},
                           {"import", 0x48, false, true, 1, 0, false}};
  Analysis a = Discover(image, {});
  EXPECT_EQ(Starts(a), (std::vector<uint64_t>{0x10, 0x40}));
  EXPECT_EQ(a.seeds.at(0x40), uint32_t{kSeedExport});
  DiscoveryOptions options;
  options.export_seeds = false;
  EXPECT_EQ(Starts(Discover(image, options)), (std::vector<uint64_t>{0x10}));
}

TEST(Seeds, FunctionsRunToTheNextStartAndTheLastToTheCodeEnd) {
  Image image = SmallImage();
  image.fde_starts = {0x80, 0x40};
  Analysis a = Discover(image, {});
  ASSERT_EQ(a.functions.size(), 3u);
  EXPECT_EQ(a.functions[0].start, 0x10u);
  EXPECT_EQ(a.functions[0].end, 0x40u);
  EXPECT_EQ(a.functions[1].sources, uint32_t{kSeedFde});
  EXPECT_EQ(a.functions[2].end, 0x100u);
}

uint32_t B(uint64_t from, uint64_t to) { return 0x14000000 | (((to - from) / 4) & 0x3ffffff); }
uint32_t Cbz(uint64_t from, uint64_t to) { return 0xb4000000 | ((((to - from) / 4) & 0x7ffff) << 5); }

TEST(Regions, OnlyBranchesThatExecutionReachesAddStarts) {
  // The entry at 0x10 and a start at 0x30 in an image of RETs; words past a
  // RET or B that no branch reaches are data, whatever they decode as.
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, uint32_t>> words;
    std::set<uint64_t> mod_words;
    std::vector<uint64_t> starts;
  } cases[] = {
      {"reached by the entry", {{0x10, B(0x10, 0x40)}}, {}, {0x10, 0x30, 0x40}},
      {"after a return", {{0x14, B(0x14, 0x40)}}, {}, {0x10, 0x30}},
      {"jumped over", {{0x10, B(0x10, 0x18)}, {0x14, B(0x14, 0x40)}}, {}, {0x10, 0x30}},
      {"reached by a branch inside",
       {{0x10, Cbz(0x10, 0x18)}, {0x18, B(0x18, 0x40)}}, {}, {0x10, 0x30, 0x40}},
      {"after a modded return", {{0x14, B(0x14, 0x40)}}, {0x10}, {0x10, 0x30, 0x40}},
      {"a chain of branches leaving",
       {{0x10, B(0x10, 0x40)}, {0x40, B(0x40, 0x20)}, {0x44, B(0x44, 0x60)}}, {}, {0x10, 0x20, 0x30, 0x40}},
  };
  for (const Case& c : cases) {
    Image image = SmallImage();
    for (const auto& [address, word] : c.words) std::memcpy(&image.bytes[address], &word, 4);
    DiscoveryOptions options;
    options.mod_words = c.mod_words;
    options.extra_seeds = {0x30};
    EXPECT_EQ(Starts(Discover(image, options)), c.starts) << c.name;
  }
}

TEST(Regions, EndWithTheirExecutableSection) {
  // The executable segment holds code at [0, 0x80) and read-only data
  // after it.
  Image image = SmallImage();
  image.code_sections = {{0, 0x80}};
  uint32_t into_data = B(0x10, 0x90);
  std::memcpy(&image.bytes[0x10], &into_data, 4);
  DiscoveryOptions options;
  options.extra_seeds = {0x40, 0x7c, 0x80, 0xfc};
  Analysis a = Discover(image, options);
  EXPECT_EQ(Starts(a), (std::vector<uint64_t>{0x10, 0x40, 0x7c}));
  EXPECT_EQ(a.functions.back().end, 0x80u);
  // A segment that holds no executable section is code as a whole.
  image.segments.push_back({0x200, 0x100, 0x100, true, false});
  image.bytes.resize(0x300);
  EXPECT_EQ(image.CodeEnd(0x240), 0x300u);
  EXPECT_EQ(image.CodeEnd(0x7c), 0x80u);
  EXPECT_EQ(image.CodeEnd(0x80), 0u);
  EXPECT_EQ(image.CodeEnd(0x100), 0u);  // not executable
}

TEST(Find, BisectsOverStartsAndHonoursEnds) {
  Analysis a;
  a.functions = {{0x10, 0x20, 0}, {0x20, 0x28, 0}, {0x40, 0x50, 0}};
  EXPECT_EQ(a.Find(0x0c), nullptr);
  EXPECT_EQ(a.Find(0x10), &a.functions[0]);
  EXPECT_EQ(a.Find(0x1c), &a.functions[0]);
  EXPECT_EQ(a.Find(0x20), &a.functions[1]);
  EXPECT_EQ(a.Find(0x30), nullptr);  // after the end of the second
  EXPECT_EQ(a.Find(0x4c), &a.functions[2]);
  EXPECT_EQ(a.Find(0x50), nullptr);
  EXPECT_EQ(Analysis{}.Find(0), nullptr);
}

TEST(BranchDecoding, DirectTargetsAndUnconditionalTransfers) {
  // Words as the assembler encodes them, at address 0x1000.
  struct Case {
    uint32_t word;
    bool direct;
    uint64_t target;
    bool unconditional;
  } cases[] = {
      {0x17ffffff, true, 0xffc, true},    // b .-4
      {0x14000010, true, 0x1040, true},   // b .+0x40
      {0x97fffc00, true, 0x0, false},     // bl .-0x1000
      {0x54ffffe0, true, 0xffc, false},   // b.eq .-4
      {0x54000049, true, 0x1008, false},  // b.ls .+8
      {0xb5000040, true, 0x1008, false},  // cbnz x0, .+8
      {0x3607ffe0, true, 0xffc, false},   // tbz w0, #0, .-4
      {0xb7f80020, true, 0x1004, false},  // tbnz x0, #63, .+4
      {0xd61f0000, false, 0, true},       // br x0
      {0xd61f03c0, false, 0, true},       // br x30
      {0xd65f03c0, false, 0, true},       // ret
      {0xd63f0000, false, 0, false},      // blr x0
      {0xd503201f, false, 0, false},      // nop
  };
  for (const Case& c : cases) {
    uint64_t target = 0;
    EXPECT_EQ(DirectTarget(c.word, 0x1000, target), c.direct) << std::hex << c.word;
    if (c.direct) {
      EXPECT_EQ(target, c.target) << std::hex << c.word;
    }
    EXPECT_EQ(IsUnconditionalTransfer(c.word), c.unconditional) << std::hex << c.word;
  }
}

}  // namespace
}  // namespace kestrune

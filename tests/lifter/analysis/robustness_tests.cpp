// Discovery over code made of random dispatch-like instruction words: it
// must never read outside the image, and what it returns must hold
// together (sorted functions, table targets inside the site's region).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "analysis.h"
#include "image.h"

namespace kestrune {
namespace {

constexpr uint64_t kCodeSize = 0x4000;
constexpr uint64_t kDataSize = 0x1000;

// Words of the forms that the slicing looks at, with random fields.
class WordMaker {
 public:
  explicit WordMaker(uint32_t seed) : rng_(seed) {}

  uint32_t Next() {
    uint32_t r = Bits(5), n = Bits(5) << 5, m = Bits(5) << 16;
    switch (Pick(16)) {
      case 0: return 0xd61f0000 | n;                                    // BR
      case 1: return 0x8b000000 | (Bits(6) << 10) | m | n | r;          // ADD shifted
      case 2: return 0x8b200000 | (Bits(3) << 13) | (Pick(5) << 10) | m | n | r;  // ADD extended
      case 3:                                                           // register-offset load
        return 0x38200800 | (Bits(2) << 30) | (Bits(2) << 22) | (Bits(3) << 13) |
               (Bits(1) << 12) | m | n | r;
      case 4: return 0x90000000 | (Pick(3) << 5) | r;                   // ADRP, pages 0-2
      case 5: return 0x91000000 | (Bits(12) << 10) | n | r;             // ADD immediate
      case 6: return 0x10000000 | (Bits(2) << 29) | ((Bits(10) - 512) & 0x7ffff) << 5 | r;  // ADR
      case 7: return 0x7100001f | (Bits(1) << 31) | (Bits(8) << 10) | n;  // CMP
      case 8: return 0x7a400802 | (Bits(5) << 16) | (Bits(4) << 12) | n;  // CCMP
      case 9: return 0x54000000 | ((Bits(8) - 128) & 0x7ffff) << 5 | Bits(4);  // B.cond
      case 10: return 0x14000000 | ((Bits(12) - 2048) & 0x3ffffff);     // B
      case 11: return 0x94000000 | ((Bits(12) - 2048) & 0x3ffffff);     // BL
      case 12: return 0x53000000 | (Bits(1) << 30) | (Bits(5) << 16) | (Bits(5) << 10) | n | r;  // UBFM/SBFM
      case 13: return 0x2a0003e0 | m | r;                               // MOV
      case 14: return Pick(2) ? 0xd65f03c0 : 0xd503201f;                // RET, NOP
      default: return static_cast<uint32_t>(rng_());
    }
  }

  // A whole dispatch (bound, table address, entry load, base, add, BR)
  // with random registers, widths and bounds.
  std::vector<uint32_t> Dispatch() {
    uint32_t index = Bits(5), table = Bits(5), entry = Bits(5), base = Bits(5);
    uint32_t size = Pick(3), scaled = size ? 1 : Bits(1);
    return {
        0x7100001f | (Bits(6) << 10) | (index << 5),               // CMP Windex, #imm
        0x54000000 | (Pick(3) + 1) << 5 | (Pick(2) ? 8 : 2),      // B.HI or B.HS forward
        0x90000000 | (Pick(2) + 1) << 29 | table,                 // ADRP Xtable, data page
        0x91000000 | (Bits(10) << 10) | (table << 5) | table,      // ADD Xtable, Xtable, #off
        0x38606800 | (size << 30) | (Bits(1) << 23) | (scaled << 12) | (index << 16) |
            (table << 5) | entry,                                  // LDR(B|H|) Wentry, [Xtable, Xindex]
        0x10000000 | (3 << 5) | base,                              // ADR Xbase, .+12
        0x8b200000 | (entry << 16) | (Pick(7) << 13) | (Pick(5) << 10) | (base << 5) | base,
        0xd61f0000 | (base << 5),                                  // BR Xbase
    };
  }

  uint32_t Bits(unsigned count) { return static_cast<uint32_t>(rng_()) & ((1u << count) - 1); }
  uint32_t Pick(uint32_t count) { return static_cast<uint32_t>(rng_() % count); }

 private:
  std::mt19937 rng_;
};

Image RandomImage(uint32_t seed) {
  WordMaker maker(seed);
  Image image;
  image.kind = "elf";
  image.bytes.resize(kCodeSize + kDataSize);
  std::vector<uint32_t> words;
  while (words.size() < kCodeSize / 4) {
    if (maker.Pick(8) != 0) {
      words.push_back(maker.Next());
      continue;
    }
    for (uint32_t w : maker.Dispatch()) words.push_back(maker.Pick(12) ? w : maker.Next());
  }
  std::memcpy(image.bytes.data(), words.data(), kCodeSize);
  for (uint64_t p = kCodeSize; p < image.bytes.size(); ++p)
    image.bytes[p] = static_cast<uint8_t>(maker.Bits(8) & 0x3f);  // small table entries
  image.segments = {{0, kCodeSize, kCodeSize, true, false},
                    {kCodeSize, kDataSize, kDataSize, false, true}};
  image.text_end = kCodeSize;
  for (int i = 0; i < 40; ++i) image.fde_starts.push_back(4 * maker.Pick(kCodeSize / 4));
  return image;
}

// [start, next start) of the region holding the address.
std::pair<uint64_t, uint64_t> RegionOf(const Analysis& a, uint64_t address) {
  auto next = a.seeds.upper_bound(address);
  uint64_t end = next == a.seeds.end() ? kCodeSize : next->first;
  return {std::prev(next)->first, end};
}

TEST(Robustness, RandomDispatchCodeGivesConsistentResults) {
  size_t tables = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    Image image = RandomImage(seed);
    Analysis a = Discover(image, {});
    ASSERT_FALSE(a.functions.empty());
    for (size_t i = 0; i < a.functions.size(); ++i) {
      const Function& f = a.functions[i];
      EXPECT_TRUE(f.start % 4 == 0 && f.start < kCodeSize && f.start < f.end && f.end <= kCodeSize);
      if (i > 0) {
        EXPECT_LE(a.functions[i - 1].end, f.start);
      }
    }
    for (const auto& [site, targets] : a.jump_tables) {
      auto region = RegionOf(a, site);
      EXPECT_FALSE(targets.empty()) << std::hex << site;
      EXPECT_LE(targets.size(), 4096u);
      // A target outside the dispatch's region is a start of its own.
      for (uint64_t t : targets)
        EXPECT_TRUE(t % 4 == 0 && ((t >= region.first && t < region.second) || a.seeds.count(t)))
            << std::hex << site << " " << t;
    }
    EXPECT_EQ(a.unresolved_count, a.unresolved_sites.size());
    for (uint64_t site : a.unresolved_sites) EXPECT_EQ(a.jump_tables.count(site), 0u);
    tables += a.jump_tables.size();
    ValidateAgainstSymbols(image, a);
  }
  // The generator must actually produce resolvable dispatches.
  EXPECT_GT(tables, 0u);
}

}  // namespace
}  // namespace kestrune

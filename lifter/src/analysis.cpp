// Function discovery: collects function starts from every source the
// module offers, adds the targets of branches that leave their function,
// and cuts the code range into functions.
#include "analysis.h"

#include <algorithm>
#include <set>

#include "a64.h"
#include "jump_table.h"

namespace kestrune {

using namespace a64;

bool DirectTarget(uint32_t word, uint64_t address, uint64_t& target) {
  if ((word & 0x7c000000) == 0x14000000) {  // B, BL
    target = address + (SignExtend(Bits(word, 0, 26), 26) << 2);
    return true;
  }
  if ((word & 0xff000010) == 0x54000000 || (word & 0x7e000000) == 0x34000000) {  // B.cond, CBZ
    target = address + (SignExtend(Bits(word, 5, 19), 19) << 2);
    return true;
  }
  if ((word & 0x7e000000) == 0x36000000) {  // TBZ, TBNZ
    target = address + (SignExtend(Bits(word, 5, 14), 14) << 2);
    return true;
  }
  return false;
}

bool IsUnconditionalTransfer(uint32_t word) {
  return (word & 0xfc000000) == 0x14000000 || IsBrOrRet(word);
}

const Function* Analysis::Find(uint64_t address) const {
  auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                [](uint64_t a, const Function& f) { return a < f.start; });
  if (after == functions.begin()) return nullptr;
  const Function& f = *(after - 1);
  return address < f.end ? &f : nullptr;
}

// A function can start at a word of code; the module header's words are
// data even where they lie inside the code range.
bool CanStart(const Image& image, uint64_t address) {
  return address % 4 == 0 && image.InText(address) && !image.InModuleHeader(address);
}

void AddSeed(Analysis& analysis, const Image& image, uint64_t address, uint32_t bits) {
  if (CanStart(image, address)) analysis.seeds[address] |= bits;
}

namespace {

void SeedFromExports(Analysis& analysis, const Image& image) {
  for (const DynSymbol& s : image.dynamic_symbols)
    if (s.defined && s.function) AddSeed(analysis, image, s.value, kSeedExport);
}

void SeedFromRelocations(Analysis& analysis, const Image& image) {
  const auto& symbols = image.dynamic_symbols;
  for (const Relocation& r : image.relocations) {
    uint32_t type = static_cast<uint32_t>(r.info);
    uint64_t index = r.info >> 32;
    uint64_t addend = static_cast<uint64_t>(r.addend);
    if (type == kRelocRelative) {
      AddSeed(analysis, image, addend, kSeedReloc);
    } else if (type == kRelocGlobDat || type == kRelocJumpSlot || type == kRelocAbs64) {
      if (index < symbols.size() && symbols[index].defined)
        AddSeed(analysis, image, addend + symbols[index].value, kSeedReloc);
    }
  }
  // A jump slot's current content is where its first call goes (usually
  // the lazy-binding stub).
  for (const Relocation& r : image.relocations)
    if (static_cast<uint32_t>(r.info) == kRelocJumpSlot && image.Holds(r.offset, 8))
      AddSeed(analysis, image, image.Dword(r.offset), kSeedReloc);
}

void SeedFromCalls(Analysis& analysis, const Image& image) {
  for (uint64_t p = image.text_start; p + 4 <= image.text_end; p += 4) {
    uint32_t w = image.Word(p);
    uint64_t target = 0;
    if (IsBl(w) && DirectTarget(w, p, target)) AddSeed(analysis, image, target, kSeedCall);
  }
}

// ADRs whose address is a jump table's base: they point into the middle of
// a function and must not become starts.
std::set<uint64_t> JumpTableBaseAdrs(const Image& image) {
  std::set<uint64_t> bases;
  for (uint64_t p = image.text_start; p + 4 <= image.text_end; p += 4) {
    uint32_t w = image.Word(p);
    if (!IsBr(w) || Rn(w) == 30) continue;
    auto add = FindDefShort(image, image.text_start, p, Rn(w));
    if (!add) continue;
    uint32_t a = image.Word(*add);
    if ((a >> 24) != 0x8b) continue;
    for (unsigned r : {Rn(a), Rm(a)}) {
      auto d = FindDefShort(image, image.text_start, *add, r);
      if (d && IsAdr(image.Word(*d))) bases.insert(*d);
    }
  }
  return bases;
}

// The "BL .+8; data word; LDR Wt, [X30]" idiom loads a position-relative
// data word; the address it stands for is a start.
bool SeedFromPicWord(Analysis& analysis, const Image& image, uint64_t p) {
  uint64_t load_at = p + 8;
  if (load_at < image.text_start || load_at + 4 > image.text_end) return false;
  if ((image.Word(load_at) >> 5) != 0x5ca001e) return false;
  uint64_t data_at = p + 4;
  uint64_t offset = SignExtend(image.Word(data_at), 32);
  AddSeed(analysis, image, data_at + offset, kSeedAddress);
  return true;
}

// Follows ADRP and ADD through the code in address order, ignoring control
// flow, and seeds every address they form.
void SeedFromAddresses(Analysis& analysis, const Image& image) {
  std::set<uint64_t> excluded = JumpTableBaseAdrs(image);
  uint64_t value[32] = {};
  bool tracked[32] = {};
  for (uint64_t p = image.text_start; p + 4 <= image.text_end; p += 4) {
    uint32_t w = image.Word(p);
    unsigned d = Rd(w);
    if (IsAdrp(w)) {
      value[d] = AdrpTarget(w, p);
      tracked[d] = true;
    } else if (w == 0x94000002 && SeedFromPicWord(analysis, image, p)) {
    } else if (IsAdr(w)) {
      if (!excluded.count(p)) AddSeed(analysis, image, AdrTarget(w, p), kSeedAddress);
      tracked[d] = false;
    } else if (IsAddImm64(w)) {
      unsigned n = Rn(w);
      if (tracked[n]) AddSeed(analysis, image, value[n] + Imm12(w), kSeedAddress);
      if (d != n) tracked[d] = false;
    } else {
      tracked[d] = false;
    }
  }
}

// The nearest start at or below starts[i] that the module itself gives
// (entry, symbol, call, relocation, ...), not only a branch from another
// region.
uint64_t OuterStart(const Analysis& analysis, const std::vector<uint64_t>& starts, size_t i) {
  while (i > 0 && analysis.seeds.at(starts[i]) == kSeedTailcall) --i;
  return starts[i];
}

// One pass over every region: resolves its jump tables and makes a start
// of every branch target that leaves it. Returns whether a start was added.
bool ScanRegions(Analysis& analysis, const Image& image) {
  analysis.jump_tables.clear();
  analysis.unresolved_count = 0;
  analysis.unresolved_sites.clear();
  std::vector<uint64_t> starts;
  for (const auto& seed : analysis.seeds) starts.push_back(seed.first);
  bool added = false;
  for (size_t i = 0; i < starts.size(); ++i) {
    uint64_t start = starts[i];
    uint64_t end = i + 1 < starts.size() ? starts[i + 1] : image.text_end;
    // A branch target outside [start, end) that is not yet a start
    // becomes one.
    auto leave_to = [&](uint64_t target) {
      bool leaves = target < start || target >= end;
      if (leaves && CanStart(image, target) && !analysis.seeds.count(target)) {
        analysis.seeds[target] = kSeedTailcall;
        added = true;
      }
    };
    for (uint64_t p = start; p + 4 <= end; p += 4) {
      uint32_t w = image.Word(p);
      uint64_t target = 0;
      if (IsBr(w) && Rn(w) != 30) {
        if (ResolveJumpTable(analysis, image, p, start, end, OuterStart(analysis, starts, i)))
          for (uint64_t t : analysis.jump_tables.at(p)) leave_to(t);
      } else if (!IsBl(w) && DirectTarget(w, p, target)) {
        leave_to(target);
      }
    }
  }
  return added;
}

// Padding and traps that compilers and linkers put between functions.
bool IsFiller(uint32_t w) {
  return w == 0 || w == 0xd503201f || w == 0xe7ffdefe || (w & 0xffe0001f) == 0xd4200000 ||
         (w >> 16) == 0;
}

void CutFunctions(Analysis& analysis, const Image& image) {
  analysis.functions.clear();
  for (auto it = analysis.seeds.begin(); it != analysis.seeds.end(); ++it) {
    uint64_t start = it->first;
    auto next = std::next(it);
    uint64_t end = next != analysis.seeds.end() ? next->first : image.text_end;
    while (end > start + 4 && IsFiller(image.Word(end - 4))) end -= 4;
    analysis.functions.push_back({start, end, it->second});
  }
}

}  // namespace

Analysis Discover(const Image& image, const DiscoveryOptions& options) {
  Analysis analysis;
  AddSeed(analysis, image, image.entry, kSeedEntry);
  if (options.export_seeds) SeedFromExports(analysis, image);
  SeedFromRelocations(analysis, image);
  for (uint64_t start : image.fde_starts) AddSeed(analysis, image, start, kSeedFde);
  SeedFromCalls(analysis, image);
  if (options.address_seeds) SeedFromAddresses(analysis, image);
  for (uint64_t seed : options.extra_seeds) AddSeed(analysis, image, seed, kSeedExtra);
  for (uint64_t seed : options.linked_seeds) AddSeed(analysis, image, seed, kSeedLinked);
  while (ScanRegions(analysis, image)) {
  }
  CutFunctions(analysis, image);
  return analysis;
}

}  // namespace kestrune

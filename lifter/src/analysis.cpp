// Function discovery: collects function starts from every source the
// module offers, adds the targets of branches that leave their function,
// and cuts the code range into functions.
#include "analysis.h"

#include <algorithm>
#include <functional>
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
// data even where they lie inside the code range, and so are the words of
// an ELF's executable segment outside its executable sections.
bool CanStart(const Image& image, uint64_t address) {
  return address % 4 == 0 && image.InCode(address) && !image.InModuleHeader(address);
}

std::vector<bool> ReachedWords(const Image& image, uint64_t start, uint64_t end,
                               const std::function<const std::vector<uint64_t>*(uint64_t)>& table_at,
                               const std::function<bool(uint64_t)>& falls_through) {
  std::vector<bool> reached(end > start ? (end - start) / 4 : 0, false);
  std::vector<uint64_t> pending{start};
  auto reach = [&](uint64_t target) {
    if (target >= start && target < end && target % 4 == 0 && !reached[(target - start) / 4])
      pending.push_back(target);
  };
  while (!pending.empty()) {
    uint64_t p = pending.back();
    pending.pop_back();
    if (p + 4 > end || reached[(p - start) / 4]) continue;
    reached[(p - start) / 4] = true;
    uint32_t word = image.Word(p);
    uint64_t target = 0;
    if (!IsBl(word) && DirectTarget(word, p, target)) reach(target);
    if (const std::vector<uint64_t>* targets = table_at(p))
      for (uint64_t t : *targets) reach(t);
    if (!IsUnconditionalTransfer(word) || falls_through(p)) reach(p + 4);
  }
  return reached;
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
  for (const auto& [begin, end] : image.CodeRanges()) {
    for (uint64_t p = begin; p + 4 <= end; p += 4) {
      uint32_t w = image.Word(p);
      uint64_t target = 0;
      if (IsBl(w) && DirectTarget(w, p, target)) AddSeed(analysis, image, target, kSeedCall);
    }
  }
}

// ADRs whose address is a jump table's base: they point into the middle of
// a function and must not become starts.
std::set<uint64_t> JumpTableBaseAdrs(const Image& image) {
  std::set<uint64_t> bases;
  for (const auto& [begin, end] : image.CodeRanges()) {
    for (uint64_t p = begin; p + 4 <= end; p += 4) {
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
  for (const auto& [begin, end] : image.CodeRanges()) {
    for (uint64_t p = begin; p + 4 <= end; p += 4) {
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
}

// The nearest start at or below starts[i] that the module itself gives
// (entry, symbol, call, relocation, ...), not only a branch from another
// region.
uint64_t OuterStart(const Analysis& analysis, const std::vector<uint64_t>& starts, size_t i) {
  while (i > 0 && analysis.seeds.at(starts[i]) == kSeedTailcall) --i;
  return starts[i];
}

// A region runs from its start to the next start, and never past the end
// of the code (an ELF's executable section) that holds its start.
uint64_t RegionEnd(const Image& image, uint64_t start, std::optional<uint64_t> next) {
  uint64_t end = image.CodeEnd(start);
  return next && *next < end ? *next : end;
}

// One pass over every region: resolves the jump tables that execution
// reaches from its start and makes a start of every target that leaves it
// of a branch so reached. Words no start reaches are data (read-only data
// in the code's segment, a table between functions): what they would
// decode as adds nothing. Returns whether a start was added.
bool ScanRegions(Analysis& analysis, const Image& image, const DiscoveryOptions& options) {
  analysis.jump_tables.clear();
  analysis.unresolved_count = 0;
  analysis.unresolved_sites.clear();
  std::vector<uint64_t> starts;
  for (const auto& seed : analysis.seeds) starts.push_back(seed.first);
  bool added = false;
  auto mod_word = [&](uint64_t p) { return options.mod_words.count(p) != 0; };
  for (size_t i = 0; i < starts.size(); ++i) {
    uint64_t start = starts[i];
    std::optional<uint64_t> next;
    if (i + 1 < starts.size()) next = starts[i + 1];
    uint64_t end = RegionEnd(image, start, next);
    // A branch target outside [start, end) that is not yet a start
    // becomes one.
    auto leave_to = [&](uint64_t target) {
      bool leaves = target < start || target >= end;
      if (leaves && CanStart(image, target) && !analysis.seeds.count(target)) {
        analysis.seeds[target] = kSeedTailcall;
        added = true;
      }
    };
    auto table_at = [&](uint64_t p) -> const std::vector<uint64_t>* {
      uint32_t w = image.Word(p);
      if (!IsBr(w) || Rn(w) == 30) return nullptr;
      if (!ResolveJumpTable(analysis, image, p, start, end, OuterStart(analysis, starts, i)))
        return nullptr;
      return &analysis.jump_tables.at(p);
    };
    std::vector<bool> reached = ReachedWords(image, start, end, table_at, mod_word);
    for (uint64_t p = start; p + 4 <= end; p += 4) {
      if (!reached[(p - start) / 4]) continue;
      uint32_t w = image.Word(p);
      uint64_t target = 0;
      auto table = analysis.jump_tables.find(p);
      if (table != analysis.jump_tables.end()) {
        for (uint64_t t : table->second) leave_to(t);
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
    std::optional<uint64_t> next_start;
    if (next != analysis.seeds.end()) next_start = next->first;
    uint64_t end = RegionEnd(image, start, next_start);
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
  while (ScanRegions(analysis, image, options)) {
  }
  CutFunctions(analysis, image);
  return analysis;
}

}  // namespace kestrune

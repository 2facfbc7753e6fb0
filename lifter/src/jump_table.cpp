// Jump-table resolution: takes apart the code in front of a BR Xn (table
// address, entry load, base address, index and its bound) by backward
// slicing and reads the table's entries as the list of targets.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "jump_table.h"

namespace kestrune {

using namespace a64;

namespace {

bool LoadStoreDefines(uint32_t w, unsigned r) {
  unsigned group = Bits(w, 27, 3);
  bool general = Bits(w, 26, 1) == 0;
  if (group == 5) {  // pairs
    bool writeback = Bits(w, 23, 1) != 0;
    bool load = Bits(w, 22, 1) != 0;
    return (writeback && Rn(w) == r) || (general && load && (Rd(w) == r || Rt2(w) == r));
  }
  bool indexed = Bits(w, 24, 1) == 0 && Bits(w, 21, 1) == 0 && Bits(w, 10, 1) != 0;
  if (indexed && Rn(w) == r) return true;
  if (!general) return false;
  switch (group) {
    case 1: return true;  // exclusives and ordered: some write a status register
    case 3: return Rd(w) == r;  // literal loads
    case 7:
      if (Bits(w, 21, 1) && Bits(w, 10, 2) == 0) return true;  // atomics
      return Bits(w, 22, 2) != 0 && Rd(w) == r;
    default: return false;
  }
}

}  // namespace

bool Defines(uint32_t w, unsigned r) {
  if (Bits(w, 26, 3) == 5) {  // branches, exceptions and system
    if (IsBl(w) || (w & ~0x3e0u) == 0xd63f0000) return r <= 18 || r == 30;  // calls
    if ((w & 0xfff00000) == 0xd5300000) return Rd(w) == r;                  // MRS
    return false;
  }
  if (Bits(w, 27, 1) && !Bits(w, 25, 1)) return LoadStoreDefines(w, r);
  if (Bits(w, 25, 3) == 7) {  // SIMD and floating point
    bool to_general = (w & 0x5f000000) == 0x1e000000 && (!Bits(w, 21, 1) || Bits(w, 10, 6) == 0);
    bool copy = (w & 0x9fe08400) == 0x0e000400;
    return (to_general || copy) && Rd(w) == r;
  }
  return Rd(w) == r;  // data processing
}

std::optional<uint64_t> FindDefShort(const Image& image, uint64_t low, uint64_t before,
                                     unsigned r) {
  uint64_t p = before;
  for (int i = 0; i < 64 && p >= low + 4; ++i) {
    p -= 4;
    if (Defines(image.Word(p), r)) return p;
  }
  return std::nullopt;
}

std::optional<uint64_t> FindDefLong(const Image& image, uint64_t low, uint64_t before,
                                    unsigned r, unsigned max_steps) {
  uint64_t b = before;
  for (unsigned step = 0; step < max_steps && b >= low + 4; ++step) {
    uint32_t w = image.Word(b - 4);
    if (IsB(w) || IsBrOrRet(w)) {
      // Nothing falls through into b: carry on in front of a branch to b.
      b = BranchSourceTo(image, low, b);
      if (b == 0) return std::nullopt;
      continue;
    }
    if (Defines(w, r)) return b - 4;
    b -= 4;
  }
  return std::nullopt;
}

uint64_t BranchSourceTo(const Image& image, uint64_t low, uint64_t to) {
  constexpr uint64_t kReach = 0x10000;
  uint64_t limit = std::max(low, to >= kReach ? to - kReach : 0);
  for (uint64_t p = to; p >= limit + 4;) {
    p -= 4;
    uint32_t w = image.Word(p);
    uint64_t target = 0;
    if (!IsBl(w) && DirectTarget(w, p, target) && target == to) return p;
  }
  return 0;
}

namespace {

// ADRP page + the ADD's immediate, when the ADD at `at` adds to an ADRP.
std::optional<uint64_t> PagePlusOffset(const Image& image, uint64_t low, uint64_t at,
                                       uint32_t add) {
  auto page = FindDefLong(image, low, at, Rn(add));
  if (!page) return std::nullopt;
  uint32_t w = image.Word(*page);
  if (!IsAdrp(w)) return std::nullopt;
  return AdrpTarget(w, *page) + Imm12(add);
}

bool IsMovX(uint32_t w) { return (w & 0xffe0ffe0) == 0xaa0003e0; }

// LDR Xt, [SP, #imm]: a register reloaded from its stack slot.
bool IsStackSlotLoad(uint32_t w) { return (w & 0xffc003e0) == 0xf94003e0; }

// The nearest STR Xt, [SP, #imm] into the slot that `load` reads, in
// [low, before). Short of registers, gcc spills a table's address once and
// reloads it at the dispatch.
std::optional<uint64_t> SlotStoreBefore(const Image& image, uint64_t low, uint64_t before,
                                        uint32_t load) {
  const uint32_t store = (load & 0xfffffc00 & ~0x00400000u) | 0x3e0;
  uint64_t p = before;
  for (int i = 0; i < 4096 && p >= low + 4; ++i) {
    p -= 4;
    if ((image.Word(p) & 0xffffffe0) == store) return p;
  }
  return std::nullopt;
}

std::optional<uint64_t> AddressAt(const Image& image, uint64_t low, uint64_t before, unsigned r,
                                  int depth) {
  if (auto d = FindDefLong(image, low, before, r)) {
    uint32_t w = image.Word(*d);
    if (IsMovX(w) && depth <= 3)
      if (auto v = AddressAt(image, low, *d, Rm(w), depth + 1)) return v;
    if (IsStackSlotLoad(w) && depth <= 3)
      if (auto spill = SlotStoreBefore(image, low, *d, w))
        if (auto v = AddressAt(image, low, *spill, Rd(image.Word(*spill)), depth + 1)) return v;
    if (IsAdr(w)) return AdrTarget(w, *d);
    if (IsAddImm64(w))
      if (auto v = PagePlusOffset(image, low, *d, w)) return v;
  }
  // The slice lost the register: take the nearest address built into it.
  uint64_t p = before;
  for (int i = 0; i < 4096 && p >= low + 4; ++i) {
    p -= 4;
    uint32_t w = image.Word(p);
    if (IsAdr(w) && Rd(w) == r) return AdrTarget(w, p);
    if (IsAddImm64(w) && Rd(w) == r) return PagePlusOffset(image, low, p, w);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> AddressIn(const Image& image, uint64_t low, uint64_t before, unsigned r) {
  return AddressAt(image, low, before, r, 0);
}

IndexRoot Root(const Image& image, uint64_t low, uint64_t before, unsigned r, uint64_t& mask) {
  mask = ~uint64_t{0};
  uint64_t b = before;
  for (int hop = 0; hop < 8; ++hop) {
    auto f = FindDefLong(image, low, b, r, 256);
    if (!f) return {r, 0};
    uint32_t w = image.Word(*f);
    if ((w & 0x7fe0ffe0) == 0x2a0003e0) {  // MOV (ORR with the zero register)
      if (!(w >> 31)) mask &= 0xffffffff;
      r = Rm(w);
      b = *f;
      continue;
    }
    unsigned opcode = Bits(w, 23, 8);
    if (opcode != 0xa6 && opcode != 0x26) return {r, *f};  // not UBFM or SBFM
    bool zero_extends = opcode == 0xa6;
    unsigned immr = Bits(w, 16, 6), imms = Bits(w, 10, 6);
    if (immr != 0) {
      if (imms >= immr && zero_extends) mask &= (uint64_t{2} << (imms - immr)) - 1;  // UBFX
      return {r, *f};
    }
    bool wide = (w >> 31) != 0, n = Bits(w, 22, 1) != 0;
    if ((wide && n) || (!wide && !n && imms <= 30)) {  // UXT*, SXT*
      mask &= (uint64_t{2} << imms) - 1;
      r = Rn(w);
      b = *f;
      continue;
    }
    if (zero_extends) mask &= (uint64_t{2} << imms) - 1;
    return {r, *f};
  }
  return {r, 0};
}

namespace {

// Failure numbers printed by the "ZRR_DEBUG_JT" diagnostics.
enum Failure : int {
  kResolved = 0,
  kNoDefinition = 324,
  kNotAnAdd = 336,
  kNoEntryLoad = 356,
  kUnscaledIndex = 362,
  kNoAddress = 367,
  kDoesNotFit = 376,
  kBadEntry = 396,
};

constexpr unsigned kMaxTableEntries = 4096;

// The ADD that forms the target: base + (entry, extended and shifted).
struct TargetAdd {
  uint64_t at = 0;
  uint32_t word = 0;
  unsigned shift = 0;
  unsigned width = 0;  // sign-extension width of the entry, 0 for none
};

struct EntryLoad {
  uint64_t at = 0;
  uint32_t word = 0;
  unsigned base_reg = 0;  // the ADD's other source register
  unsigned size() const { return 1u << Bits(word, 30, 2); }
  bool is_signed() const { return Bits(word, 23, 1) != 0; }
};

struct Count {
  uint64_t value = 0;
  bool exact = false;
};

int DecodeTargetAdd(const Image& image, uint64_t fs, uint64_t site, TargetAdd& add) {
  auto d = FindDefShort(image, fs, site, Rn(image.Word(site)));
  if (!d) return kNoDefinition;
  add.at = *d;
  add.word = image.Word(*d);
  uint32_t w = add.word;
  if ((w >> 21) == 0x459) {  // extended register
    add.shift = Bits(w, 10, 3);
    unsigned option = Bits(w, 13, 3);
    add.width = option == 4 ? 8 : option == 5 ? 16 : option == 6 ? 32 : 0;
    return kResolved;
  }
  if ((w >> 21) == 0x458) {  // shifted register, LSL
    add.shift = Bits(w, 10, 6);
    add.width = 0;
    return kResolved;
  }
  return kNotAnAdd;
}

bool IsEntryLoadOf(uint32_t w, unsigned r) {
  return IsRegisterOffsetLoadStore(w) && Rd(w) == r && Bits(w, 22, 2) != 0 &&
         Bits(w, 30, 2) != 3;
}

int FindEntryLoad(const Image& image, uint64_t fs, const TargetAdd& add, EntryLoad& load) {
  auto l = FindDefShort(image, fs, add.at, Rm(add.word));
  if (l && IsEntryLoadOf(image.Word(*l), Rm(add.word))) {
    load = {*l, image.Word(*l), Rn(add.word)};
  } else {
    if (add.shift != 0) return kNoEntryLoad;
    l = FindDefShort(image, fs, add.at, Rn(add.word));
    if (!l || !IsEntryLoadOf(image.Word(*l), Rn(add.word))) return kNoEntryLoad;
    load = {*l, image.Word(*l), Rm(add.word)};
  }
  if (load.size() != 1 && !Bits(load.word, 12, 1)) return kUnscaledIndex;
  return kResolved;
}

// The bound that a SUBS or CCMP compares the index with, if it compares
// the index (same root).
std::optional<uint64_t> ComparedBound(const Image& image, uint64_t fs, uint64_t at, uint32_t w,
                                      const IndexRoot& index) {
  bool subs = IsSubsImm(w), ccmp = IsCcmpImmC(w);
  if (!subs && !ccmp) return std::nullopt;
  uint64_t mask = 0;
  if (Root(image, fs, at, Rn(w), mask) != index) return std::nullopt;
  return subs ? Imm12(w) : Bits(w, 16, 5);
}

bool IsLowerOrHigherSame(unsigned cond) { return cond == 2 || cond == 3; }  // HS, LO
bool IsHigherOrLowerSame(unsigned cond) { return cond == 8 || cond == 9; }  // HI, LS

struct WalkResult {
  std::optional<uint64_t> exact;
  std::optional<uint64_t> fallback;
};

// Walks back from the entry load to the comparison that bounds the index.
WalkResult WalkToBound(const Image& image, uint64_t fs, uint64_t load_at, const IndexRoot& index) {
  WalkResult result;
  std::optional<unsigned> cond;
  uint64_t o = load_at;
  for (int i = 0; i < 32 && o >= fs + 4; ++i) {
    uint32_t w = image.Word(o - 4);
    if (IsB(w) || IsBrOrRet(w)) {
      o = BranchSourceTo(image, fs, o);
      if (o == 0) break;
      continue;
    }
    if (IsBCond(w)) {
      if (!cond) cond = w & 15;
    } else if (auto bound = ComparedBound(image, fs, o - 4, w, index)) {
      if (cond && IsLowerOrHigherSame(*cond) && *bound != 0) result.exact = *bound;
      if (cond && IsHigherOrLowerSame(*cond)) result.exact = *bound + 1;
      break;
    } else if (IsCmpImm(w) && cond) {
      // Another value's comparison: a hint for a guessed count, no more.
      if (IsLowerOrHigherSame(*cond)) result.fallback = Imm12(w);
      if (IsHigherOrLowerSame(*cond)) result.fallback = Imm12(w) + 1;
      break;
    }
    o -= 4;
  }
  return result;
}

// A "SUBS/CCMP; B.LS" pair anywhere in the region whose branch lands just
// in front of the entry load.
std::optional<uint64_t> ForwardBound(const Image& image, uint64_t fs, uint64_t stop,
                                     uint64_t load_at, const IndexRoot& index) {
  for (uint64_t i = fs; i + 12 <= stop; i += 4) {
    uint32_t w = image.Word(i + 4);
    if ((w & 0xff00001f) != 0x54000009) continue;  // B.LS
    uint64_t u = 0;
    DirectTarget(w, i + 4, u);
    if (u + 24 < load_at || u > load_at) continue;
    if (auto bound = ComparedBound(image, fs, i, image.Word(i), index)) return *bound + 1;
  }
  return std::nullopt;
}

Count GuessFromMask(uint64_t mask, std::optional<uint64_t> fallback) {
  if (mask < kMaxTableEntries) return {mask + 1, false};
  return {fallback ? *fallback : 256, false};
}

Count EntryCount(const Image& image, uint64_t fs, uint64_t stop, const EntryLoad& load) {
  uint64_t mask = 0;
  IndexRoot index = Root(image, fs, load.at, Rm(load.word), mask);
  WalkResult walk = WalkToBound(image, fs, load.at, index);
  if (walk.exact) return {*walk.exact, true};
  if (stop < fs + 8) return GuessFromMask(mask, std::nullopt);
  if (auto bound = ForwardBound(image, fs, stop, load.at, index)) return {*bound, true};
  return GuessFromMask(mask, walk.fallback);
}

// Makes the table fit the image: an exact count must; a guessed one is cut.
// A table of no entries is no table: a "CMP Wn, #0" hint guesses 0.
int FitTable(const Image& image, uint64_t table, uint64_t element, Count& count) {
  if (count.value == 0) return kDoesNotFit;
  uint64_t size = image.bytes.size();
  bool fits = table <= size && count.value <= (size - table) / element;
  if (fits) return kResolved;
  if (count.exact) return kDoesNotFit;
  count.value = (size - std::min(size, table)) / element;
  if (count.value == 0 || count.value > kMaxTableEntries) return kDoesNotFit;
  return kResolved;
}

uint64_t ReadEntry(const Image& image, uint64_t at, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) value |= uint64_t{image.bytes[at + i]} << (8 * i);
  return value;
}

int ReadTargets(const Image& image, uint64_t fs, uint64_t stop, const TargetAdd& add,
                const EntryLoad& load, uint64_t table, uint64_t base, const Count& count,
                std::vector<uint64_t>& targets) {
  unsigned e = load.size();
  for (uint64_t k = 0; k < count.value; ++k) {
    uint64_t entry = ReadEntry(image, table + k * e, e);
    if (load.is_signed()) entry = SignExtend(entry, 8 * e);
    if (add.width != 0) entry = SignExtend(entry, add.width);
    uint64_t target = base + (entry << add.shift);
    bool inside = target >= fs && target < stop && target % 4 == 0;
    // With an exact bound every entry is a real case. One that lies past
    // the region (a later start split the function, often a bogus one from
    // data in the code segment) is still code the dispatch reaches:
    // discovery makes it a start of its own, as for any branch that leaves.
    bool leaves = count.exact && target % 4 == 0 && image.InCode(target);
    if (!inside && !leaves) {
      // A guessed count may overrun the table into other data.
      if (!count.exact && targets.size() >= 2) return kResolved;
      return kBadEntry;
    }
    targets.push_back(target);
  }
  return kResolved;
}

int Resolve(const Image& image, uint64_t site, uint64_t fs, uint64_t stop,
            std::vector<uint64_t>& targets) {
  TargetAdd add;
  if (int failure = DecodeTargetAdd(image, fs, site, add)) return failure;
  EntryLoad load;
  if (int failure = FindEntryLoad(image, fs, add, load)) return failure;
  auto table = AddressIn(image, fs, load.at, Rn(load.word));
  auto base = AddressIn(image, fs, add.at, load.base_reg);
  if (!table || !base) return kNoAddress;
  Count count = EntryCount(image, fs, stop, load);
  if (int failure = FitTable(image, *table, load.size(), count)) return failure;
  return ReadTargets(image, fs, stop, add, load, *table, *base, count, targets);
}

// Whether a failed site still has the shape of a table dispatch: an ADD of
// a register-offset load. Only those count as unresolved.
bool LooksLikeTableDispatch(const Image& image, uint64_t site, uint64_t fs) {
  auto d = FindDefShort(image, fs, site, Rn(image.Word(site)));
  if (!d) return false;
  uint32_t add = image.Word(*d);
  if ((add >> 24) != 0x8b) return false;
  for (unsigned r : {Rn(add), Rm(add)}) {
    auto l = FindDefShort(image, fs, *d, r);
    if (l && IsRegisterOffsetLoadStore(image.Word(*l))) return true;
  }
  return false;
}

// "ZRR_DEBUG_JT" is "all" or the hexadecimal address of one site.
bool DebugSite(uint64_t site) {
  const char* value = std::getenv("ZRR_DEBUG_JT");
  if (!value || !*value) return false;
  if (std::string(value) == "all") return true;
  char* end = nullptr;
  unsigned long long wanted = std::strtoull(value, &end, 16);
  return *end == '\0' && wanted == site;
}

}  // namespace

bool ResolveJumpTable(Analysis& analysis, const Image& image, uint64_t site,
                      uint64_t region_start, uint64_t region_end,
                      std::optional<uint64_t> outer_start) {
  uint32_t w = image.Word(site);
  if (!IsBr(w) || Rn(w) == 30) return false;  // BR X30 is a return, never a table
  std::vector<uint64_t> targets;
  int failure = Resolve(image, site, region_start, region_end, targets);
  if (failure != kResolved && outer_start && *outer_start < region_start) {
    // A branch target cut the function in front of the dispatch (often a
    // data word in the code range that reads as a branch), so the table's
    // address may be built before the cut. Cases that lie outside the
    // region become starts of their own, as any branch that leaves does.
    targets.clear();
    failure = Resolve(image, site, *outer_start, region_end, targets);
  }
  if (failure == kResolved) {
    analysis.jump_tables[site] = std::move(targets);
    return true;
  }
  if (DebugSite(site))
    std::fprintf(stderr, "jt fail line %d at %llx\n", failure,
                 static_cast<unsigned long long>(site));
  if (LooksLikeTableDispatch(image, site, region_start)) {
    ++analysis.unresolved_count;
    analysis.unresolved_sites.push_back(site);
  }
  return false;
}

}  // namespace kestrune

#include "index_ranges.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "a64.h"
#include "bounded_counters.h"
#include "translate/translate.h"

namespace kestrune {
namespace {

// Bounds beyond this are forgotten: sums and products of two stay exact.
constexpr int64_t kIndexBoundLimit = int64_t{1} << 40;
// A base whose accesses span more than this is no test's: the window (39
// bits) must hold the span with room for the base.
constexpr int64_t kIndexedSpanLimit = int64_t{1} << 38;
// After this many changes of a word's facts, a fact that changes again is
// forgotten: a counter's range grows on every pass of its loop.
constexpr int kIndexWidenAfter = 6;
constexpr int64_t kWordMin = INT32_MIN, kWordMax = INT32_MAX;
constexpr int64_t kWordBits = (int64_t{1} << 32) - 1;
// The base of a fact that holds an address of the image: the image's base
// plus a number (an ADRP's page and ADD immediates on it, indexes added).
constexpr int kImageBaseFact = 31;
constexpr int64_t kImageOffsetLimit = int64_t{1} << 32;

struct IndexBound {
  bool known = false;
  int64_t lo = 0, hi = 0;
  bool operator==(const IndexBound& o) const { return known == o.known && (!known || (lo == o.lo && hi == o.hi)); }
};

// What a general register holds: with `base` -1 a number in `value`, else
// entry register `base`'s value plus a number in `value`; `word` the
// signed range of its low 32 bits; with `sign_of` not -1 it is W register
// `sign_of` sign-extended (an SXTW's, so that a test of that W narrows it).
struct IndexFact {
  int base = -1;
  IndexBound value, word;
  int sign_of = -1;
  bool operator==(const IndexFact& o) const {
    return base == o.base && value == o.value && word == o.word && sign_of == o.sign_of;
  }
};

using IndexFacts = std::array<IndexFact, 31>;

IndexBound BoundOf(int64_t lo, int64_t hi) {
  if (lo > hi || lo < -kIndexBoundLimit || hi > kIndexBoundLimit) return {};
  return {true, lo, hi};
}

IndexFact NumberFact(int64_t lo, int64_t hi) {
  IndexFact fact;
  fact.value = BoundOf(lo, hi);
  if (fact.value.known && lo >= kWordMin && hi <= kWordMax) fact.word = fact.value;
  return fact;
}

bool IsNumber(const IndexFact& f) { return f.base < 0 && f.value.known; }

IndexBound JoinBounds(const IndexBound& a, const IndexBound& b) {
  if (!a.known || !b.known) return {};
  return {true, std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

IndexFact JoinFacts(const IndexFact& a, const IndexFact& b) {
  IndexFact joined;
  if (a.base == b.base) {
    joined.base = a.base;
    joined.value = JoinBounds(a.value, b.value);
    if (!joined.value.known) joined.base = -1;
  }
  joined.word = JoinBounds(a.word, b.word);
  if (a.sign_of == b.sign_of) joined.sign_of = a.sign_of;
  return joined;
}

// The register's signed low word as a number, and its zero-extended one.
IndexFact SignedWord(const IndexFact& f) {
  return f.word.known ? NumberFact(f.word.lo, f.word.hi) : NumberFact(kWordMin, kWordMax);
}

IndexFact UnsignedWord(const IndexFact& f) {
  if (IsNumber(f) && f.value.lo >= 0 && f.value.hi <= kWordBits) return f;
  if (f.word.known && f.word.lo >= 0) return NumberFact(f.word.lo, f.word.hi);
  return NumberFact(0, kWordBits);
}

IndexFact IndexSum(const IndexFact& a, const IndexFact& b) {
  if (!a.value.known || !b.value.known || (a.base >= 0 && b.base >= 0)) return {};
  IndexFact sum = NumberFact(a.value.lo + b.value.lo, a.value.hi + b.value.hi);
  sum.base = sum.value.known ? std::max(a.base, b.base) : -1;
  if (sum.base >= 0) sum.word = {};
  return sum;
}

IndexFact Negated(const IndexFact& f) { return IsNumber(f) ? NumberFact(-f.value.hi, -f.value.lo) : IndexFact{}; }

IndexFact Product(const IndexFact& a, const IndexFact& b) {
  if (!IsNumber(a) || !IsNumber(b)) return {};
  int64_t corners[4];
  const int64_t as[] = {a.value.lo, a.value.hi}, bs[] = {b.value.lo, b.value.hi};
  for (int i = 0; i < 4; ++i)
    if (__builtin_mul_overflow(as[i / 2], bs[i % 2], &corners[i])) return {};
  return NumberFact(*std::min_element(corners, corners + 4), *std::max_element(corners, corners + 4));
}

IndexFact Shifted(const IndexFact& f, unsigned shift) {
  if (shift >= 24) return {};
  return Product(f, NumberFact(int64_t{1} << shift, int64_t{1} << shift));
}

// A register operand where 31 names the zero register.
IndexFact Operand(const IndexFacts& facts, unsigned reg) { return reg == 31 ? NumberFact(0, 0) : facts[reg]; }

// A write of `reg` ends what the registers sign-extended from it know.
void WriteFact(IndexFacts& facts, unsigned reg, const IndexFact& fact) {
  if (reg >= 31) return;
  for (IndexFact& f : facts)
    if (f.sign_of == static_cast<int>(reg)) f.sign_of = -1;
  facts[reg] = fact;
  if (fact.sign_of == static_cast<int>(reg)) facts[reg].sign_of = -1;
}

void ForgetAll(IndexFacts& facts) { facts.fill(IndexFact{}); }

// An access's address: entry register `base` plus a range of offsets, the
// bytes apart of its words' starts (a pair's two).
struct IndexedAddress {
  IndexFact address;
  int64_t second = 0;
};

// Rm extended as a register-offset access or an extended ADD reads it.
IndexFact Extended(const IndexFacts& facts, unsigned reg, unsigned option) {
  const IndexFact f = Operand(facts, reg);
  switch (option) {
    case 0: return NumberFact(0, 0xff);
    case 1: return NumberFact(0, 0xffff);
    case 2: return UnsignedWord(f);
    case 4: return NumberFact(-0x80, 0x7f);
    case 5: return NumberFact(-0x8000, 0x7fff);
    case 6: return SignedWord(f);
    default: return f;
  }
}

// What a load of `bytes` unsigned bytes leaves in its register.
IndexFact Loaded(unsigned bytes) {
  return bytes > 0 && bytes < 8 ? NumberFact(0, (int64_t{1} << (8 * bytes)) - 1) : IndexFact{};
}

// A general load or store: the facts behind it, and its address where it
// is one. nullopt: a form the pass does not follow (it forgets everything).
std::optional<IndexedAddress> LoadStore(uint32_t w, IndexFacts& facts) {
  const unsigned rt = a64::Rd(w), rn = a64::Rn(w), size = w >> 30;
  const bool vector = (w >> 26) & 1;
  const IndexFact base = rn == 31 ? IndexFact{} : facts[rn];
  IndexedAddress address;
  bool writes_back = false;
  unsigned loaded_bytes = 0;  // of an unsigned load; 0: forgotten
  bool load = false;
  if ((w & 0x3b000000) == 0x39000000 || (w & 0x3b200000) == 0x38000000 || a64::IsRegisterOffsetLoadStore(w)) {
    const unsigned opc = a64::Bits(w, 22, 2);
    load = opc != 0;
    if (opc == 1) loaded_bytes = 1u << size;
    if ((w & 0x3b000000) == 0x39000000) {
      address.address = IndexSum(base, NumberFact(int64_t{a64::Imm12(w)} << size, int64_t{a64::Imm12(w)} << size));
    } else if (a64::IsRegisterOffsetLoadStore(w)) {
      const unsigned option = a64::Bits(w, 13, 3);
      if (!(option & 2)) return std::nullopt;
      const IndexFact index = Shifted(Extended(facts, a64::Rm(w), option), (w >> 12) & 1 ? size : 0);
      address.address = IndexSum(base, index);
    } else {
      const int64_t imm9 = static_cast<int64_t>(a64::SignExtend(a64::Bits(w, 12, 9), 9));
      const unsigned mode = a64::Bits(w, 10, 2);
      writes_back = mode == 1 || mode == 3;
      address.address = mode == 1 ? base : IndexSum(base, NumberFact(imm9, imm9));
    }
  } else if ((w & 0x3a000000) == 0x28000000) {
    const unsigned opc = w >> 30, mode = a64::Bits(w, 23, 2);
    load = (w >> 22) & 1;
    int64_t scale = 0;
    if (vector)
      scale = opc == 3 ? 0 : int64_t{4} << opc;
    else
      scale = opc == 0 ? 4 : opc == 2 ? 8 : 0;
    if (scale == 0) return std::nullopt;
    if (!vector && opc == 0) loaded_bytes = 4;
    const int64_t imm = static_cast<int64_t>(a64::SignExtend(a64::Bits(w, 15, 7), 7)) * scale;
    writes_back = mode == 1 || mode == 3;
    address.address = mode == 1 ? base : IndexSum(base, NumberFact(imm, imm));
    address.second = scale;
    if (load && !vector) WriteFact(facts, a64::Rt2(w), Loaded(loaded_bytes));
  } else {
    return std::nullopt;
  }
  if (load && !vector) WriteFact(facts, rt, Loaded(loaded_bytes));
  if (writes_back) WriteFact(facts, rn, IndexFact{});
  if (vector) return IndexedAddress{};  // only general accesses are taken
  return address;
}

// What a W register's write leaves for a signed low word in [lo, hi]: that
// word, and its zero-extended value.
IndexFact WordResult(int64_t lo, int64_t hi) {
  if (lo < kWordMin || hi > kWordMax || lo > hi) return NumberFact(0, kWordBits);
  if (lo >= 0) return NumberFact(lo, hi);
  IndexFact fact = NumberFact(0, kWordBits);
  fact.word = BoundOf(lo, hi);
  return fact;
}

// A number's range after a conditional select's second operand is taken
// as CSEL (0), CSINC (1), CSINV (2) or CSNEG (3) takes it.
IndexFact SelectedOperand(const IndexFact& f, unsigned form) {
  if (!IsNumber(f)) return {};
  switch (form) {
    case 1: return NumberFact(f.value.lo + 1, f.value.hi + 1);
    case 2: return NumberFact(-f.value.hi - 1, -f.value.lo - 1);
    case 3: return Negated(f);
    default: return f;
  }
}

// The forms the image's indexes take beyond Computed's: AND with an
// immediate, the conditional selects, and W registers' ADD and SUB of an
// immediate and LSL followed on their signed words (`skin`'s
// `(i + frame) % 32 * 2` by NEGS, AND, CSNEG and LSL). nullopt: none of
// them.
std::optional<IndexFact> ComputedIndex(uint32_t w, const IndexFacts& facts) {
  const bool wide = w >> 31;
  const unsigned rn = a64::Rn(w), rm = a64::Rm(w);
  if ((w & 0x1f800000) == 0x12000000 && (a64::Bits(w, 29, 2) == 0 || a64::Bits(w, 29, 2) == 3)) {  // AND, ANDS
    uint64_t mask = 0;
    if (!zunt::dudori::DecodeBitMasks(a64::Bits(w, 22, 1), a64::Bits(w, 10, 6), a64::Bits(w, 16, 6), wide, mask) ||
        mask > static_cast<uint64_t>(kIndexBoundLimit))
      return IndexFact{};
    return NumberFact(0, static_cast<int64_t>(mask));
  }
  if ((w & 0x1fe00800) == 0x1a800000 && !((w >> 29) & 1)) {  // CSEL, CSINC, CSINV, CSNEG
    const unsigned form = a64::Bits(w, 30, 1) << 1 | a64::Bits(w, 10, 1);
    const IndexFact first = wide ? Operand(facts, rn) : SignedWord(Operand(facts, rn));
    const IndexFact second = SelectedOperand(wide ? Operand(facts, rm) : SignedWord(Operand(facts, rm)), form);
    if (!IsNumber(first) || !IsNumber(second)) return wide ? IndexFact{} : NumberFact(0, kWordBits);
    const IndexBound both = JoinBounds(first.value, second.value);
    return wide ? NumberFact(both.lo, both.hi) : WordResult(both.lo, both.hi);
  }
  if (wide) return std::nullopt;
  if ((w & 0x1f800000) == 0x11000000 && rn != 31) {  // ADD, SUB (immediate) of a W
    const int64_t imm = int64_t{a64::Imm12(w)} << ((w >> 22) & 1 ? 12 : 0);
    const IndexFact word = SignedWord(facts[rn]);
    const int64_t step = (w >> 30) & 1 ? -imm : imm;
    return WordResult(word.value.lo + step, word.value.hi + step);
  }
  const unsigned immr = a64::Bits(w, 16, 6), imms = a64::Bits(w, 10, 6);
  if ((w & 0x7f800000) == 0x53000000 && immr < 32 && imms + 1 == immr) {  // LSL of a W
    const IndexFact word = SignedWord(Operand(facts, rn));
    const int64_t factor = int64_t{1} << (32 - immr);
    return WordResult(word.value.lo * factor, word.value.hi * factor);
  }
  return std::nullopt;
}

// ADD, SUB, MOV and the moves and bitfields that an index is made of; the
// other data-processing words leave nothing known in their Rd.
IndexFact Computed(uint32_t w, const IndexFacts& facts) {
  const bool wide = w >> 31;
  const unsigned rn = a64::Rn(w), rm = a64::Rm(w);
  const IndexFact other;
  if ((w & 0x1f800000) == 0x11000000) {  // ADD, SUB (immediate); not the tag and min-max forms
    if (!wide || rn == 31) return other;
    const int64_t imm = int64_t{a64::Imm12(w)} << ((w >> 22) & 1 ? 12 : 0);
    return IndexSum(facts[rn], (w >> 30) & 1 ? NumberFact(-imm, -imm) : NumberFact(imm, imm));
  }
  if ((w & 0x1f800000) == 0x12800000) {  // MOVN, MOVZ, MOVK
    const unsigned opc = a64::Bits(w, 29, 2), shift = 16 * a64::Bits(w, 21, 2);
    uint64_t v = uint64_t{a64::Bits(w, 5, 16)} << shift;
    if (opc == 3 || opc == 1) return other;
    if (opc == 0) v = wide ? ~v : ~v & kWordBits;
    return v <= static_cast<uint64_t>(kIndexBoundLimit) ? NumberFact(static_cast<int64_t>(v), static_cast<int64_t>(v))
                                                       : IndexFact{};
  }
  if ((w & 0x1f800000) == 0x13000000) {  // SBFM, BFM, UBFM
    const unsigned opc = a64::Bits(w, 29, 2), immr = a64::Bits(w, 16, 6), imms = a64::Bits(w, 10, 6);
    const unsigned bits = wide ? 64 : 32;
    if (opc == 0 && wide && imms == 31 && (immr == 0 || immr > 32)) {  // SXTW, SBFIZ of a W
      IndexFact extended = Shifted(SignedWord(Operand(facts, rn)), immr == 0 ? 0 : 64 - immr);
      if (immr == 0 && rn != 31) extended.sign_of = static_cast<int>(rn);
      return extended;
    }
    if (opc != 2 || immr >= bits || imms >= bits) return other;
    const unsigned width = imms >= immr ? imms - immr + 1 : imms + 1;
    if (width > 32) return other;
    const IndexFact field = NumberFact(0, (int64_t{1} << width) - 1);
    return imms >= immr ? field : Shifted(field, bits - immr);
  }
  if ((w & 0x1f200000) == 0x0a000000) {  // logical (shifted register): MOV
    const bool mov = a64::Bits(w, 29, 2) == 1 && !((w >> 21) & 1) && rn == 31 && a64::Bits(w, 10, 6) == 0;
    if (!mov) return other;
    if (wide) return Operand(facts, rm);
    IndexFact copy = UnsignedWord(Operand(facts, rm));  // the same low word
    if (Operand(facts, rm).word.known) copy.word = Operand(facts, rm).word;
    copy.sign_of = -1;
    return copy;
  }
  if ((w & 0x1f200000) == 0x0b000000) {  // ADD, SUB (shifted register)
    if (!wide || a64::Bits(w, 22, 2) != 0) return other;
    const IndexFact shifted = Shifted(Operand(facts, rm), a64::Bits(w, 10, 6));
    return IndexSum(Operand(facts, rn), (w >> 30) & 1 ? Negated(shifted) : shifted);
  }
  if ((w & 0x1f200000) == 0x0b200000) {  // ADD, SUB (extended register)
    if (!wide || rn == 31 || a64::Bits(w, 10, 3) > 4) return other;
    const IndexFact extended = Shifted(Extended(facts, rm, a64::Bits(w, 13, 3)), a64::Bits(w, 10, 3));
    return IndexSum(facts[rn], (w >> 30) & 1 ? Negated(extended) : extended);
  }
  if ((w & 0xffe08000) == 0x9b200000) {  // SMADDL, SMULL
    const unsigned ra = a64::Bits(w, 10, 5);
    return IndexSum(Operand(facts, ra), Product(SignedWord(Operand(facts, rn)), SignedWord(Operand(facts, rm))));
  }
  return other;
}

// Whether the word writes no general register: compares, tests and
// conditional compares (a flag-setting word into the zero register).
bool WritesNothing(uint32_t w) {
  if ((w & 0x1fe00000) == 0x1a400000) return true;  // CCMP, CCMN
  const bool sets_flags = (w >> 29) & 1;
  const bool add_sub = (w & 0x1f000000) == 0x11000000 || (w & 0x1f000000) == 0x0b000000;
  const bool ands = (w & 0x1f800000) == 0x12000000 || (w & 0x1f000000) == 0x0a000000;
  return a64::Rd(w) == 31 && sets_flags && (add_sub || (ands && a64::Bits(w, 29, 2) == 3));
}

// Whether a SIMD&FP data word writes general register Rd: the conversions
// from floating point to integers (FCVTZS and the like, fixed point too,
// and FMOV to a general register) and the moves of a lane to one (UMOV,
// SMOV). The others write only vector registers or the flags.
bool WritesGeneralRd(uint32_t w) {
  const unsigned opcode = a64::Bits(w, 16, 3);
  const bool to_integer = (w & 0x5f20fc00) == 0x1e200000 && opcode != 2 && opcode != 3 && opcode != 7;
  const bool to_fixed = (w & 0x5f200000) == 0x1e000000 && !(opcode & 2);
  const unsigned imm4 = a64::Bits(w, 11, 4);
  const bool lane_move = (w & 0xbfe08400) == 0x0e000400 && (imm4 == 5 || imm4 == 7);
  return to_integer || to_fixed || lane_move;
}

// One way on from a word and the facts along it.
struct IndexEdge {
  uint64_t to;
  IndexFacts facts;
};

IndexBound Intersected(const IndexBound& a, int64_t lo, int64_t hi) {
  return a.known ? BoundOf(std::max(a.lo, lo), std::min(a.hi, hi)) : BoundOf(lo, hi);
}

// The facts where W register `reg`'s signed value lies in [lo, hi]: its
// word's range, its X's where that is the word zero-extended, and the
// registers sign-extended from it; false where no value can lie there.
bool WithWordIn(IndexFacts& facts, unsigned reg, int64_t lo, int64_t hi) {
  if (reg == 31) return lo <= 0 && hi >= 0;
  IndexFact& f = facts[reg];
  const IndexBound word = Intersected(f.word.known ? f.word : BoundOf(kWordMin, kWordMax), lo, hi);
  if (!word.known) return false;
  f.word = word;
  const int64_t wrap = word.hi < 0 ? kWordBits + 1 : 0;
  if (IsNumber(f) && f.value.lo >= 0 && f.value.hi <= kWordBits && (word.lo >= 0 || word.hi < 0))
    f.value = Intersected(f.value, word.lo + wrap, word.hi + wrap);
  for (IndexFact& extended : facts) {
    if (extended.sign_of != static_cast<int>(reg)) continue;
    extended.value = Intersected(IsNumber(extended) ? extended.value : IndexBound{}, word.lo, word.hi);
    extended.base = -1;
    extended.word = Intersected(extended.word, word.lo, word.hi);
  }
  return true;
}

// The facts where bit 31 of W register `reg` is `set`; false where no
// value can have it so.
bool WithBit31(IndexFacts& facts, unsigned reg, bool set) {
  return set ? WithWordIn(facts, reg, kWordMin, -1) : WithWordIn(facts, reg, 0, kWordMax);
}

// The range a signed compare with `imm` that holds condition `cond` (EQ,
// GE, LT, GT or LE) leaves of [lo, hi]; nullopt for the other conditions.
std::optional<std::pair<int64_t, int64_t>> ComparedRange(unsigned cond, int64_t imm, int64_t lo, int64_t hi) {
  switch (cond) {
    case 0: return std::pair{imm, imm};
    case 10: return std::pair{imm, hi};
    case 11: return std::pair{lo, imm - 1};
    case 12: return std::pair{imm + 1, hi};
    case 13: return std::pair{lo, imm};
    default: return std::nullopt;
  }
}

// The facts where `cmp reg, #imm` (W or X) left condition `cond`; false
// where no value can. An X is narrowed only where it is a number.
bool WithCompared(IndexFacts& facts, uint32_t compare, unsigned cond) {
  const unsigned reg = a64::Rn(compare);
  const int64_t imm = int64_t{a64::Imm12(compare)};
  if (!(compare >> 31)) {
    const auto range = ComparedRange(cond, imm, kWordMin, kWordMax);
    return !range || WithWordIn(facts, reg, range->first, range->second);
  }
  IndexFact& f = facts[reg];
  if (!IsNumber(f)) return true;
  const auto range = ComparedRange(cond, imm, f.value.lo, f.value.hi);
  if (!range) return true;
  const int64_t lo = std::max(range->first, f.value.lo), hi = std::min(range->second, f.value.hi);
  if (lo > hi) return false;
  IndexFact narrowed = NumberFact(lo, hi);
  if (!narrowed.word.known) narrowed.word = f.word;
  narrowed.sign_of = f.sign_of;
  f = narrowed;
  return true;
}

// The word's ways on and their facts (every way a word of the function can
// take: a way left out would leave its target's facts too narrow); its
// access, if any, into `access`. With `image_bases` an ADRP leaves an
// address of the image, the indexes' further forms are followed
// (ComputedIndex), and a SIMD&FP data word forgets only the general
// register it may write. `above` is the word in front where the word is
// entered from it alone, else 0: a B.cond behind `cmp reg, #imm` narrows
// the register on both ways.
std::vector<IndexEdge> EdgesOf(uint32_t w, uint64_t p, IndexFacts facts, std::optional<IndexedAddress>& access,
                               bool image_bases, uint32_t above) {
  access.reset();
  if (a64::IsB(w)) return {{a64::BranchFieldTarget(p, a64::Bits(w, 0, 26), 26), facts}};
  const bool call_through_register = (w & 0xfe000000) == 0xd6000000 &&
                                     (a64::Bits(w, 21, 4) == 1 || a64::Bits(w, 21, 4) == 9);
  if (a64::IsBl(w) || call_through_register) {  // the callee may write any register
    ForgetAll(facts);
    return {{p + 4, facts}};
  }
  if ((w & 0xfe000000) == 0xd6000000) return {};  // RET, BR and the rest through a register
  if (a64::IsBCond(w) && a64::IsCmpImm(above) && a64::Rn(above) != 31 && (w & 0xf) < 14) {
    std::vector<IndexEdge> edges;
    for (const bool taken : {true, false}) {
      IndexFacts along = facts;
      if (WithCompared(along, above, (w & 0xf) ^ (taken ? 0 : 1)))
        edges.push_back({taken ? a64::BranchFieldTarget(p, a64::Bits(w, 5, 19), 19) : p + 4, along});
    }
    return edges;
  }
  if ((w & 0xff000000) == 0x54000000 || (w & 0x7e000000) == 0x34000000)  // B.cond, BC.cond, CBZ, CBNZ
    return {{a64::BranchFieldTarget(p, a64::Bits(w, 5, 19), 19), facts}, {p + 4, facts}};
  if ((w & 0x7e000000) == 0x36000000) {  // TBZ, TBNZ
    const unsigned bit = (w >> 31) << 5 | a64::Bits(w, 19, 5);
    const bool branches_on_set = (w >> 24) & 1;
    const uint64_t target = a64::BranchFieldTarget(p, a64::Bits(w, 5, 14), 14);
    if (bit != 31) return {{target, facts}, {p + 4, facts}};
    std::vector<IndexEdge> edges;
    for (const bool set : {true, false}) {
      IndexFacts along = facts;
      if (WithBit31(along, a64::Rd(w), set)) edges.push_back({set == branches_on_set ? target : p + 4, along});
    }
    return edges;
  }
  if (w == 0xd503201f) return {{p + 4, facts}};  // NOP
  if (a64::IsLoadStore(w)) {
    access = LoadStore(w, facts);
    if (!access) ForgetAll(facts);
    return {{p + 4, facts}};
  }
  const bool data = (w & 0x1c000000) == 0x10000000 || (w & 0x0e000000) == 0x0a000000;
  if (!data && image_bases && (w & 0x0e000000) == 0x0e000000) {
    if (WritesGeneralRd(w)) WriteFact(facts, a64::Rd(w), IndexFact{});
    return {{p + 4, facts}};
  }
  if (!data) {
    ForgetAll(facts);  // system words, SIMD and floating point: forgotten whole
    return {{p + 4, facts}};
  }
  if (image_bases && a64::IsAdrp(w) && a64::AdrpTarget(w, p) < static_cast<uint64_t>(kImageOffsetLimit)) {
    IndexFact page;
    page.base = kImageBaseFact;
    page.value = BoundOf(static_cast<int64_t>(a64::AdrpTarget(w, p)), static_cast<int64_t>(a64::AdrpTarget(w, p)));
    WriteFact(facts, a64::Rd(w), page);
  } else if (a64::IsAdr(w) || a64::IsAdrp(w))
    WriteFact(facts, a64::Rd(w), IndexFact{});
  else if (!WritesNothing(w))
    WriteFact(facts, a64::Rd(w), image_bases ? ComputedIndex(w, facts).value_or(Computed(w, facts)) : Computed(w, facts));
  return {{p + 4, facts}};
}

struct IndexWordState {
  IndexFacts facts;
  int changes = 0;
};

// Joins `in` into the word's facts; whether they changed.
bool JoinInto(IndexWordState& state, const IndexFacts& in) {
  bool changed = false;
  for (size_t r = 0; r < in.size(); ++r) {
    IndexFact joined = JoinFacts(state.facts[r], in[r]);
    if (joined == state.facts[r]) continue;
    if (state.changes >= kIndexWidenAfter) joined = IndexFact{};
    if (joined == state.facts[r]) continue;
    state.facts[r] = joined;
    changed = true;
  }
  if (changed) ++state.changes;
  return changed;
}

// A counted-up loop's counter where its head starts: in [lo, hi] on every
// way in.
struct CounterRange {
  uint64_t head = 0;
  unsigned reg = 0;
  int64_t lo = 0, hi = 0;
};

// What the walk reads besides the words: the words a compare in front of
// them narrows, and the counters whose range is proved.
struct IndexWalk {
  bool image_bases = false;
  std::set<uint64_t> from_above;
  std::vector<CounterRange> counters;
};

std::vector<IndexEdge> WalkEdges(const Image& image, uint64_t p, const IndexFacts& facts, const IndexWalk& walk) {
  std::optional<IndexedAddress> access;
  const uint32_t above = walk.from_above.count(p) ? image.Word(p - 4) : 0;
  std::vector<IndexEdge> edges = EdgesOf(image.Word(p), p, facts, access, walk.image_bases, above);
  for (IndexEdge& edge : edges)
    for (const CounterRange& counter : walk.counters)
      if (edge.to == counter.head) edge.facts[counter.reg] = NumberFact(counter.lo, counter.hi);
  return edges;
}

using IndexStates = std::map<uint64_t, IndexWordState>;

// Whether `p` is one of the function's reached words.
bool IsReachedWord(const Function& function, const std::vector<bool>& reached, uint64_t p) {
  return p >= function.start && p < function.end && reached[(p - function.start) / 4];
}

// Each reached word's facts where it starts, followed from the function's
// start; none where a reached word is on no way the walk follows.
IndexStates Solved(const Image& image, const Function& function, const std::vector<bool>& reached,
                   const IndexWalk& walk) {
  const uint64_t start = function.start, end = function.end;
  auto inside = [&](uint64_t p) { return IsReachedWord(function, reached, p); };
  IndexFacts entry;
  for (unsigned r = 0; r < entry.size(); ++r) {
    entry[r].base = static_cast<int>(r);
    entry[r].value = BoundOf(0, 0);
  }
  IndexStates states{{start, {entry, 0}}};
  std::vector<uint64_t> work{start};
  while (!work.empty()) {
    const uint64_t p = work.back();
    work.pop_back();
    for (IndexEdge& edge : WalkEdges(image, p, states[p].facts, walk)) {
      if (!inside(edge.to)) continue;
      const auto found = states.find(edge.to);
      if (found == states.end()) {
        states.emplace(edge.to, IndexWordState{edge.facts, 0});
        work.push_back(edge.to);
      } else if (JoinInto(found->second, edge.facts)) {
        work.push_back(edge.to);
      }
    }
  }
  for (uint64_t p = start; p < end; p += 4)
    if (inside(p) && !states.count(p)) return {};
  return states;
}

WordSuccessors SuccessorsOf(const Image& image, const Function& function, const std::vector<bool>& reached) {
  auto inside = [&](uint64_t p) { return IsReachedWord(function, reached, p); };
  WordSuccessors successors;
  for (uint64_t p = function.start; p < function.end; p += 4) {
    if (!inside(p)) continue;
    std::optional<IndexedAddress> access;
    std::vector<uint64_t>& tos = successors[p];
    for (const IndexEdge& edge : EdgesOf(image.Word(p), p, IndexFacts{}, access, false, 0))
      if (inside(edge.to)) tos.push_back(edge.to);
  }
  return successors;
}

// Whether the word may leave general register `reg` otherwise than it was:
// a marked value there does not come through its every way on unchanged.
bool MayWrite(uint32_t w, uint64_t p, unsigned reg) {
  IndexFacts facts{};
  facts[reg].base = static_cast<int>(reg);
  facts[reg].value = BoundOf(1, 1);
  std::optional<IndexedAddress> access;
  for (const IndexEdge& edge : EdgesOf(w, p, facts, access, false, 0))
    if (edge.facts[reg].base != facts[reg].base || !(edge.facts[reg].value == facts[reg].value)) return true;
  return false;
}

// The loop's counter range where its head starts, from the facts on its
// ways in: the counter from [lo, hi] climbs by one and leaves at the bound,
// which nothing in the loop writes and which is above hi on every way in,
// so it stays below the bound's highest.
std::optional<CounterRange> CounterRangeOf(const Image& image, const CountedUpLoop& loop, const IndexStates& states,
                                           const IndexWalk& walk) {
  for (const uint64_t p : loop.body) {
    const uint32_t w = image.Word(p);
    if ((p != loop.step && MayWrite(w, p, loop.counter)) || MayWrite(w, p, loop.bound)) return std::nullopt;
  }
  std::optional<IndexFact> counter, bound;
  for (const auto& [p, state] : states) {
    if (p == loop.exit) continue;  // its way to the head is the unequal one
    for (const IndexEdge& edge : WalkEdges(image, p, state.facts, walk)) {
      if (edge.to != loop.head) continue;
      counter = counter ? JoinFacts(*counter, edge.facts[loop.counter]) : edge.facts[loop.counter];
      bound = bound ? JoinFacts(*bound, edge.facts[loop.bound]) : edge.facts[loop.bound];
    }
  }
  if (!counter || !IsNumber(*counter) || !IsNumber(*bound) || counter->value.hi >= bound->value.lo)
    return std::nullopt;
  return CounterRange{loop.head, loop.counter, counter->value.lo, bound->value.hi - 1};
}

// The walk solved, and solved again with the ranges of the counted-up
// loops' counters that the first facts prove.
IndexStates SolvedIndexFacts(const Image& image, const Function& function, const std::vector<bool>& reached,
                             bool image_bases) {
  const WordSuccessors successors = SuccessorsOf(image, function, reached);
  IndexWalk walk{image_bases, EnteredOnlyFromAbove(function.start, successors), {}};
  IndexStates states = Solved(image, function, reached, walk);
  if (states.empty()) return states;
  std::vector<CounterRange> counters;
  for (const CountedUpLoop& loop : CountedUpLoopsOf(image, function.start, successors))
    if (const auto counter = CounterRangeOf(image, loop, states, walk)) counters.push_back(*counter);
  if (counters.empty()) return states;
  walk.counters = std::move(counters);
  IndexStates bounded = Solved(image, function, reached, walk);
  return bounded.empty() ? states : bounded;
}

}  // namespace

std::vector<EntryIndexedBase> EntryIndexedBasesOf(const Image& image, const Function& function,
                                                  const std::vector<bool>& reached) {
  const IndexStates states = SolvedIndexFacts(image, function, reached, false);
  // The accesses by their bases, from the words' final facts.
  std::map<unsigned, EntryIndexedBase> bases;
  std::set<unsigned> ranged;
  for (const auto& [p, state] : states) {
    std::optional<IndexedAddress> access;
    EdgesOf(image.Word(p), p, state.facts, access, false, 0);
    if (!access || access->address.base < 0 || !access->address.value.known) continue;
    const unsigned reg = static_cast<unsigned>(access->address.base);
    EntryIndexedBase& base = bases.try_emplace(reg, EntryIndexedBase{reg, kIndexBoundLimit, -kIndexBoundLimit, {}})
                                 .first->second;
    base.lowest = std::min(base.lowest, access->address.value.lo);
    base.highest = std::max(base.highest, access->address.value.hi + access->second);
    base.words.insert(p);
    if (access->address.value.lo != access->address.value.hi) ranged.insert(reg);
  }
  std::vector<EntryIndexedBase> kept;
  for (auto& [reg, base] : bases)
    if (ranged.count(reg) && base.highest - base.lowest <= kIndexedSpanLimit) kept.push_back(std::move(base));
  return kept;
}

std::map<uint64_t, ImageRegisterRanges> ImageRegisterRangesOf(const Image& image, const Function& function,
                                                            const std::vector<bool>& reached) {
  std::map<uint64_t, ImageRegisterRanges> ranges;
  for (const auto& [p, state] : SolvedIndexFacts(image, function, reached, true)) {
    ImageRegisterRanges& word = ranges[p];
    for (unsigned r = 0; r < word.size(); ++r) {
      const IndexFact& f = state.facts[r];
      if (f.value.known && (f.base < 0 || f.base == kImageBaseFact))
        word[r] = ImageRegisterRange{f.base == kImageBaseFact, f.value.lo, f.value.hi};
    }
  }
  return ranges;
}

}  // namespace kestrune

// What the instruction groups of the translator share: the word being
// translated with its output, the dispatch chain, and the small text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::dudori {

// One call of Translate: the word, its image offset and where text goes.
class Emission {
 public:
  Emission(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled)
      : insn_(insn), pc_(pc), out_(out), unhandled_(unhandled) {}

  uint32_t insn() const { return insn_; }
  uint64_t pc() const { return pc_; }

  // Bits [lo, lo + width) of the word.
  unsigned Field(unsigned lo, unsigned width) const {
    return (insn_ >> lo) & ((1u << width) - 1u);
  }
  bool Bit(unsigned position) const { return ((insn_ >> position) & 1u) != 0; }

  // Four spaces, the statement text and a newline.
  void EmitLine(std::string_view text);
  // The report of a word that is not translated; sets the unhandled flag.
  void EmitUnhandled();

 private:
  uint32_t insn_;
  uint64_t pc_;
  std::string& out_;
  bool* unhandled_;
};

// A handler either translated the word (its text is appended, or it refused
// the word with the unhandled line) or declined it, leaving the walk to go on
// with the next test of the chain.
enum class Outcome { kDone, kDeclined };

// Every group the dispatch chain can select. Groups without a translation yet
// refuse their words.
enum class Group {
  kFpEstimate,
  kHint,
  kClrex,
  kBarrier,
  kMoveWide,
  kAddSubImmediate,
  kLogicalShifted,
  kAddSubShifted,
  kPcRelative,
  kPrefetchUnsigned,
  kPrefetchOther,
  kLoadLiteral,
  kLoadStoreUnsigned,
  kLoadStorePair,
  kLogicalImmediate,
  kBitfield,
  kCondCompare,
  kCondSelect,
  kLoadStoreUnscaled,
  kLoadStoreExclusive,
  kMultiply,
  kAddSubExtended,
  kLoadStoreRegister,
  kSimdShiftSameWidth,
  kSimdTwoRegInteger,
  kSimdShiftImmediate,
  kSimdThreeDifferent,
  kSimdShiftNarrowSaturating,
  kSimdThreeSameInteger,
  kSimdByElementInteger,
  kSimdScalarPairwiseFp,
  kSimdThreeSameFp,
  kScalarFp,
  kSimdAcrossLanesInteger,
  kSimdScalarPairwiseInteger,
  kSimdSha,
  kSimdLoadStoreMultiple,
  kSimdAes,
  kCrc32,
  kSimdTable,
  kSimdLoadStoreSingle,
  kSimdShiftWidening,
  kSimdPermute,
  kSimdExtract,
  kSimdModifiedImmediate,
  kSimdLoadReplicate,
  kOneSource,
  kSystem,
  kSimdScalarThreeSameFp,
  kSimdTwoRegFp,
  kSimdAcrossLanesFp,
  kSimdShiftFixedPoint,
  kFpThreeSource,
  kTwoSource,
  kSimdByElementFp,
  kSimdCopy,
  kSimdThreeSame,
  kFpLoadStore,
  kExtract,
  kAddSubCarry,
  kLoadPairSignedWord,
};

// One test of the chain: (insn & mask) equals value (or value2, when set),
// and the extra condition holds when there is one.
struct ChainTest {
  uint32_t mask;
  uint32_t value;
  uint32_t value2;
  bool has_value2;
  bool (*extra)(uint32_t insn);
  Group group;
};

// The tests in the order they are tried.
const std::vector<ChainTest>& DispatchChain();

// Runs the handler of a group.
Outcome RunGroup(Group group, Emission& e);

// Group handlers of the integer data-processing instructions.
Outcome TranslateMoveWide(Emission& e);
Outcome TranslateAddSubImmediate(Emission& e);
Outcome TranslatePcRelative(Emission& e);
Outcome TranslateLogicalImmediate(Emission& e);
Outcome TranslateBitfield(Emission& e);
Outcome TranslateExtract(Emission& e);
Outcome TranslateLogicalShifted(Emission& e);
Outcome TranslateAddSubShifted(Emission& e);
Outcome TranslateAddSubExtended(Emission& e);
Outcome TranslateAddSubCarry(Emission& e);
Outcome TranslateCondCompare(Emission& e);
Outcome TranslateCondSelect(Emission& e);
Outcome TranslateMultiply(Emission& e);
Outcome TranslateTwoSource(Emission& e);
Outcome TranslateCrc32(Emission& e);
Outcome TranslateOneSource(Emission& e);

// Scalar floating-point arithmetic: the scalar floating-point group and the
// three-source forms.
Outcome TranslateScalarFp(Emission& e);
Outcome TranslateFpThreeSource(Emission& e);

// Register field 31: the stack pointer or the zero register, by operand.
inline constexpr unsigned kRegister31 = 31;

// The fields most integer forms share: sf (bit 31), Rd, Rn and Rm.
struct IntegerFields {
  bool sf;
  unsigned rd, rn, rm;
};

inline IntegerFields ReadIntegerFields(const Emission& e) {
  return {e.Bit(31), e.Field(0, 5), e.Field(5, 5), e.Field(16, 5)};
}

// Text helpers.
// "c->x[n]" for every n, 31 (the stack pointer's slot) included.
std::string RegisterSlot(unsigned n);
std::string UllText(uint64_t value);        // decimal and "ULL"
std::string HexUllText(uint64_t value);     // "0x" lower-case hexadecimal and "ULL"
std::string ElementText(std::string_view name, unsigned index);  // "name[index]"
// The shifted-register operand: shift 0 LSL, 1 LSR, 2 ASR, 3 ROR. A 32-bit
// amount must be below 32. The text is a name, a cast of one or in
// parentheses: it stands as an operand of any binary operator.
std::string ShiftedOperand(const std::string& reg, unsigned shift, unsigned amount, bool is64);
// The value cut to its low 32 bits unless the form is 64-bit.
std::string Cut32(const std::string& value, bool is64);
// "c->x[rd] = " + the value (cut to 32 bits for a 32-bit form) + ";".
std::string Assignment(unsigned rd, const std::string& value, bool is64);

}  // namespace zunt::dudori

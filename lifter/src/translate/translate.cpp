// The translator's entry: walks the dispatch chain and hands the word to the
// group whose test it passes.
#include "translate.h"

#include <cstdio>

#include "group.h"
#include "memory_groups.h"
#include "scalar_fp_groups.h"
#include "simd_data_groups.h"
#include "simd_fp_groups.h"
#include "simd_groups.h"

namespace zunt::dudori {

bool g_emit_fpx = true;

void Emission::EmitLine(std::string_view text) {
  out_.append("    ");
  out_.append(text);
  out_.push_back('\n');
}

void Emission::EmitUnhandled() {
  if (unhandled_ != nullptr) *unhandled_ = true;
  char line[128];
  std::snprintf(line, sizeof line,
                "dudori_unhandled(c,0x%08xU,g_module_base+0x%llxULL); if(c->halted) return;", insn_,
                static_cast<unsigned long long>(pc_));
  EmitLine(line);
}

Outcome RunGroup(Group group, Emission& e) {
  switch (group) {
    case Group::kMoveWide: return TranslateMoveWide(e);
    case Group::kAddSubImmediate: return TranslateAddSubImmediate(e);
    case Group::kPcRelative: return TranslatePcRelative(e);
    case Group::kLogicalImmediate: return TranslateLogicalImmediate(e);
    case Group::kBitfield: return TranslateBitfield(e);
    case Group::kExtract: return TranslateExtract(e);
    case Group::kLogicalShifted: return TranslateLogicalShifted(e);
    case Group::kAddSubShifted: return TranslateAddSubShifted(e);
    case Group::kAddSubExtended: return TranslateAddSubExtended(e);
    case Group::kAddSubCarry: return TranslateAddSubCarry(e);
    case Group::kCondCompare: return TranslateCondCompare(e);
    case Group::kCondSelect: return TranslateCondSelect(e);
    case Group::kMultiply: return TranslateMultiply(e);
    case Group::kTwoSource: return TranslateTwoSource(e);
    case Group::kCrc32: return TranslateCrc32(e);
    case Group::kOneSource: return TranslateOneSource(e);
    case Group::kScalarFp: return RouteScalarFp(e);
    case Group::kFpThreeSource: return TranslateFpThreeSource(e);
    case Group::kHint: return TranslateHint(e);
    case Group::kClrex: return TranslateClrex(e);
    case Group::kBarrier: return TranslateBarrier(e);
    case Group::kSystem: return TranslateSystem(e);
    case Group::kPrefetchUnsigned:
    case Group::kPrefetchOther: return TranslatePrefetch(e);
    case Group::kLoadLiteral: return e.Bit(26) ? TranslateFpLoadLiteral(e) : TranslateLoadLiteral(e);
    case Group::kFpLoadStore: return TranslateFpLoadStore(e);
    case Group::kSimdLoadStoreMultiple: return TranslateSimdLoadStoreMultiple(e);
    case Group::kSimdLoadStoreSingle:
    case Group::kSimdLoadReplicate: return TranslateSimdLoadStoreSingle(e);
    case Group::kSimdThreeDifferent: return TranslateSimdThreeDifferent(e);
    case Group::kSimdByElementInteger: return TranslateSimdByElementInteger(e);
    case Group::kSimdCopy: return TranslateSimdCopy(e);
    case Group::kSimdPermute: return TranslateSimdPermute(e);
    case Group::kSimdExtract: return TranslateSimdExtract(e);
    case Group::kSimdTable: return TranslateSimdTable(e);
    case Group::kSimdAes: return TranslateSimdAes(e);
    case Group::kSimdSha: return TranslateSimdSha(e);
    case Group::kLoadStoreUnsigned: return TranslateLoadStoreUnsigned(e);
    case Group::kLoadStorePair: return TranslateLoadStorePair(e);
    case Group::kLoadStoreUnscaled: return TranslateLoadStoreUnscaled(e);
    case Group::kLoadStoreExclusive: return TranslateLoadStoreExclusive(e);
    case Group::kLoadStoreRegister: return TranslateLoadStoreRegister(e);
    case Group::kLoadPairSignedWord: return TranslateLoadPairSignedWord(e);
    case Group::kSimdThreeSameInteger: return TranslateSimdThreeSameInteger(e);
    case Group::kSimdThreeSame: return TranslateSimdThreeSame(e);
    case Group::kSimdShiftSameWidth: return TranslateSimdShiftSameWidth(e);
    case Group::kSimdShiftNarrowSaturating: return TranslateSimdShiftNarrowSaturating(e);
    case Group::kSimdShiftWidening: return TranslateSimdShiftWidening(e);
    // Only words the same-width shift handler declined reach these tests.
    case Group::kSimdShiftImmediate: return Outcome::kDeclined;
    case Group::kSimdModifiedImmediate: return TranslateSimdModifiedImmediate(e);
    case Group::kSimdTwoRegInteger: return TranslateSimdTwoRegInteger(e);
    case Group::kSimdAcrossLanesInteger: return TranslateSimdAcrossLanesInteger(e);
    case Group::kSimdScalarPairwiseInteger: return TranslateSimdScalarPairwiseInteger(e);
    case Group::kFpEstimate: return TranslateSimdFpEstimate(e);
    case Group::kSimdThreeSameFp:
    case Group::kSimdScalarThreeSameFp: return TranslateSimdThreeSameFp(e);
    case Group::kSimdScalarPairwiseFp:
    case Group::kSimdAcrossLanesFp: return TranslateSimdPairwiseOrAcrossFp(e);
    case Group::kSimdByElementFp: return TranslateSimdByElementFp(e);
    case Group::kSimdTwoRegFp: return TranslateSimdTwoRegFp(e);
    case Group::kSimdShiftFixedPoint: return TranslateSimdShiftFixedPoint(e);
    default:
      // Groups not translated yet refuse their words, except the scalar
      // floating-point words (bit 28 set, bit 30 clear) that some vector
      // tests also match: their handlers decline those, so that the
      // floating-point groups later in the chain take them.
      if ((e.insn() & 0x5e000000u) == 0x1e000000u) return Outcome::kDeclined;
      e.EmitUnhandled();
      return Outcome::kDone;
  }
}

namespace {

bool Passes(const ChainTest& test, uint32_t insn) {
  uint32_t masked = insn & test.mask;
  bool match = masked == test.value || (test.has_value2 && masked == test.value2);
  return match && (test.extra == nullptr || test.extra(insn));
}

// FRECPE and FRSQRTE, vector and scalar, are taken before the chain.
bool IsFpEstimate(uint32_t insn) {
  return (insn & 0x9fbffc00u) == 0x0ea1d800u || (insn & 0xdfbffc00u) == 0x5ea1d800u;
}

}  // namespace

bool Translate(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled) {
  if (unhandled != nullptr) *unhandled = false;
  Emission e(insn, pc, out, unhandled);
  if (IsFpEstimate(insn)) {
    RunGroup(Group::kFpEstimate, e);
    return true;
  }
  for (const ChainTest& test : DispatchChain()) {
    if (Passes(test, insn) && RunGroup(test.group, e) == Outcome::kDone) return true;
  }
  e.EmitUnhandled();
  return true;
}

}  // namespace zunt::dudori

// The single-precision constants that SIMD&FP registers hold where each word
// starts: an FMOV of an immediate, or of a W register that MOVZ, MOVN and
// MOVK set, writes the constant into the low lane and zeros the rest, and
// where every way from the function's start leaves the register so, a
// floating-point run that reads it knows its grid (the exponent of its last
// bit) without a band test. Any other write, a call or a helper that may
// write the register forgets it. A loop's factors and addends (a time step,
// a damping factor) are set so in front of the loop. A scalar SCVTF or
// UCVTF of an integer into a double, or an FMOV of a whole immediate (3.0),
// leaves a whole number in the low double, which a run's products by it know
// too (a count of quarter turns that a reduction multiplies its parts of pi
// by). The doubles' grids and the small integers of double_grids.h are
// solved with them, an FMOV of an X register taking its constant from here.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "a64.h"
#include "function_emitter.h"
#include "register_liveness.h"
#include "simd/groups.h"

namespace kestrune {
namespace {

// The general registers' constants (0 to 30) and the vector registers'
// singles and whole doubles, each where its bit of `general` or `fp` is set.
struct KnownConstants {
  uint32_t general = 0;
  std::array<uint64_t, 31> value{};
  KnownFpValues fp;
};

bool IsFmovSingleImmediate(uint32_t w) { return (w & 0xffe01fe0u) == 0x1e201000u; }
bool IsFmovSingleFromW(uint32_t w) { return (w & 0xfffffc00u) == 0x1e270000u; }
// SCVTF and UCVTF into a double of a W or X register, or of a scalar D
// register's integer; the fixed-point forms (other encodings) are left out.
bool IsWholeDoubleConversion(uint32_t w) {
  return (w & 0x7ffefc00u) == 0x1e620000u || (w & 0xdffffc00u) == 0x5e61d800u;
}
// FMOV of an immediate into a D register that is a whole number (1.0, 3.0,
// 16.0; not 0.5 or 1.5).
bool IsWholeFmovDouble(uint32_t w) {
  if (!IsFmovDoubleImmediate(w)) return false;
  const uint64_t bits = simd::ExpandFpImm(w >> 13 & 0xff, true);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return std::floor(value) == value;
}

// What a span may write: its texts' writes, a helper's marked writes, and
// every register across a call.
RegisterMask NodeWrites(const RegisterNode& node) {
  RegisterMask written = 0;
  for (const RegisterOp& op : node.ops) {
    if (op.kind == RegisterOp::kText) written |= op.may;
    if (op.kind == RegisterOp::kRecord) written |= op.read;
    if (op.kind != RegisterOp::kMark || op.sync == SyncKind::kReturn || op.sync == SyncKind::kBeforeHelper) continue;
    written |= op.sync == SyncKind::kAfterHelper ? op.target : kAllRegisters;
  }
  return written;
}

// MOVZ, MOVN and MOVK: the value the word leaves in its register, where
// known.
std::optional<uint64_t> MoveWideValue(uint32_t w, const KnownConstants& known) {
  if ((w & 0x1f800000u) != 0x12800000u) return std::nullopt;
  const unsigned opc = w >> 29 & 3, shift = (w >> 21 & 3) * 16, d = a64::Rd(w);
  const bool wide = w >> 31;
  if (opc == 1 || (!wide && shift > 16)) return std::nullopt;
  const uint64_t part = uint64_t{(w >> 5) & 0xffffu} << shift;
  uint64_t value = part;
  if (opc == 0) value = ~part;
  if (opc == 3) {
    if (!(known.general >> d & 1u)) return std::nullopt;
    value = (known.value[d] & ~(uint64_t{0xffff} << shift)) | part;
  }
  return wide ? value : value & 0xffffffffu;
}

// The constants a span leaves, from those it starts with.
void StepConstants(KnownConstants& known, uint32_t w, bool plain, RegisterMask written) {
  std::optional<uint64_t> general;
  std::optional<uint32_t> single;
  const bool whole = plain && (IsWholeDoubleConversion(w) || IsWholeFmovDouble(w));
  if (plain) {
    general = MoveWideValue(w, known);
    if (IsFmovSingleImmediate(w)) single = static_cast<uint32_t>(simd::ExpandFpImm(w >> 13 & 0xff, false));
    const unsigned n = a64::Rn(w);
    if (IsFmovSingleFromW(w) && n != 31 && (known.general >> n & 1u))
      single = static_cast<uint32_t>(known.value[n]);
    if (IsFmovSingleFromW(w) && n == 31) single = 0;
  }
  known.general &= ~static_cast<uint32_t>(written & 0x7fffffffu);
  known.fp.known &= ~static_cast<uint32_t>(written >> 32);
  known.fp.whole_doubles &= ~static_cast<uint32_t>(written >> 32);
  const unsigned d = a64::Rd(w);
  if (general && d != 31) {
    known.general |= 1u << d;
    known.value[d] = *general;
  }
  if (single) {
    known.fp.known |= 1u << d;
    known.fp.bits[d] = *single;
  }
  if (whole) known.fp.whole_doubles |= 1u << d;
}

// The grids and small integers a span leaves (double_grids.h), from the
// constants it starts with.
void StepGrids(KnownConstants& known, const KnownConstants& before, uint32_t w, bool plain, RegisterMask written) {
  const unsigned n = a64::Rn(w);
  const std::optional<uint64_t> general =
      n != 31 && (before.general >> n & 1u) ? std::optional<uint64_t>(before.value[n]) : std::nullopt;
  const DoubleGridFact fact = plain ? DoubleGridOfWord(w, before.fp.doubles, general, false) : DoubleGridFact{};
  StepDoubleGrids(known.fp.doubles, w, static_cast<uint32_t>(written >> 32), fact);
}

// The constants both ways agree on; whether `into` changed.
bool MeetConstants(KnownConstants& into, const KnownConstants& way) {
  const KnownConstants before = into;
  for (unsigned r = 0; r < 31; ++r)
    if ((into.general >> r & 1u) && (!(way.general >> r & 1u) || way.value[r] != into.value[r]))
      into.general &= ~(1u << r);
  for (unsigned r = 0; r < 32; ++r)
    if ((into.fp.known >> r & 1u) && (!(way.fp.known >> r & 1u) || way.fp.bits[r] != into.fp.bits[r]))
      into.fp.known &= ~(1u << r);
  into.fp.whole_doubles &= way.fp.whole_doubles;
  const bool grids = MeetDoubleGrids(into.fp.doubles, way.fp.doubles);
  return grids || into.general != before.general || into.fp.known != before.fp.known ||
         into.fp.whole_doubles != before.fp.whole_doubles;
}

}  // namespace

// Solved forward from the function's start, which knows none; a span no
// way reaches knows none either.
std::vector<KnownFpValues> FunctionEmitter::FpValuesAtSpans(
    const std::vector<WordSpan>& spans) const {
  std::vector<KnownFpValues> at(spans.size());
  bool any = false;
  for (const WordSpan& s : spans) {
    const uint32_t w = image_.Word(s.p);
    any = any || IsFmovSingleImmediate(w) || IsFmovSingleFromW(w) || IsWholeDoubleConversion(w) ||
          IsWholeFmovDouble(w) || StartsDoubleGrid(w);
  }
  if (!any || spans.empty()) return at;
  const std::vector<RegisterNode> nodes = RegisterNodes(spans);
  std::vector<std::optional<KnownConstants>> in(spans.size());
  in[0] = KnownConstants{};
  std::vector<size_t> work{0};
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    const WordSpan& s = spans[i];
    KnownConstants out = *in[i];
    const bool plain = !s.modded && !s.unhandled && s.last == s.p;
    StepConstants(out, image_.Word(s.p), plain, NodeWrites(nodes[i]));
    StepGrids(out, *in[i], image_.Word(s.p), plain, NodeWrites(nodes[i]));
    for (size_t j : nodes[i].next) {
      bool changed = !in[j];
      if (!in[j])
        in[j] = out;
      else
        changed = MeetConstants(*in[j], out);
      if (changed) work.push_back(j);
    }
  }
  for (size_t i = 0; i < spans.size(); ++i)
    if (in[i]) at[i] = in[i]->fp;
  return at;
}

}  // namespace kestrune

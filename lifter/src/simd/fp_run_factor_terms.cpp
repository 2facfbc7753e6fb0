// A run's double products d*m whose factor d has its square in the scalar
// minimum. Where the run is kept that minimum is above the smallest normal,
// so d^2 is (rounding is monotone) and |d| > 2^-511: the product is not
// tiny where |m| * 2^-511 is above the smallest normal too, an exact test
// of |m| (the scaling is by a power of two). That term, rounded, is never
// above the rounded |d*m|, so it stands in the scalar minimum for the
// product's magnitude, also for the scaled minimum's products by one value
// (ScaledProduct). One term serves every product by one factor, and a term
// of a factor from before the run is the same at every pass of a loop. A
// NaN factor leaves the minimum alone: the product is a NaN, which its own
// result times zero or a later word's finds.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "simd/simd.h"

namespace kestrune::simd {
namespace {

// Where a term's first flag goes once the run knows which statement
// changes the scalar minimum first (as the products' own flags).
constexpr char kTermFirstFlag[] = "\x01";

std::string TermLocal(unsigned reg) { return "_v" + std::to_string(reg); }

// An operand "zrv_fpx_half(_vN, H)" as N and H.
bool HalfOfRegister(const std::string& operand, unsigned& reg, unsigned& half) {
  static const std::string kOpen = "zrv_fpx_half(_v";
  const size_t comma = operand.find(", ", kOpen.size());
  if (operand.rfind(kOpen, 0) != 0 || comma == std::string::npos || comma == kOpen.size() ||
      comma > kOpen.size() + 2 || operand.size() != comma + 4 || operand.back() != ')' ||
      (operand[comma + 2] != '0' && operand[comma + 2] != '1'))
    return false;
  const std::string number = operand.substr(kOpen.size(), comma - kOpen.size());
  if (number.find_first_not_of("0123456789") != std::string::npos) return false;
  reg = static_cast<unsigned>(std::stoul(number));
  half = operand[comma + 2] == '1' ? 1u : 0u;
  return reg < 32;
}

// The term of a least magnitude into the scalar minimum.
std::string TermStatement(const std::string& magnitude) {
  return "zrv_fpx_factor_term64(&_ld, " + magnitude + ", " + kTermFirstFlag + ");";
}

}  // namespace

FpRun::DoubleLane FpRun::DoubleOrigin(unsigned reg, unsigned lane) const {
  const int value = value_of_[reg];
  if (lane == 0)
    for (const auto& copy : double_copies_)
      if (copy.first == value) return copy.second;
  return {value, lane};
}

bool FpRun::SquareHeld(const std::vector<DoubleLane>& lanes) const {
  for (const DoubleLane& lane : lanes)
    if (std::find(squared_.begin(), squared_.end(), lane) == squared_.end()) return false;
  return !lanes.empty();
}

// A scalar square (both operands one register's half) whose magnitude the
// scalar minimum takes.
void FpRun::NoteSquare(const std::string& operand) {
  unsigned reg = 0, half = 0;
  if (HalfOfRegister(operand, reg, half) && value_of_[reg] >= 0) squared_.push_back(DoubleOrigin(reg, half));
}

// DUP (element) of a double to a scalar, MOV Dd, Vn.D[i].
bool FpRun::DoubleLaneMove(uint32_t word, unsigned& from, unsigned& lane) {
  if ((word & 0xffeffc00u) != 0x5e080400u) return false;
  from = word >> 5 & 31u;
  lane = word >> 20 & 1u;
  return true;
}

void FpRun::NoteDoubleLaneCopy(unsigned reg, DoubleLane source) {
  if (source.first >= 0) double_copies_.push_back({value_of_[reg], source});
}

// A scalar product's side: d and m each a register's half as it stands.
FpRun::FactorSide FpRun::ScalarFactorSide(const std::string& d, const std::string& m) const {
  FactorSide side;
  unsigned dr = 0, dh = 0, mr = 0, mh = 0;
  if (!HalfOfRegister(d, dr, dh) || !HalfOfRegister(m, mr, mh) || value_of_[dr] < 0 || value_of_[mr] < 0) return side;
  side.squares.push_back(DoubleOrigin(dr, dh));
  side.factor.push_back(DoubleOrigin(mr, mh));
  side.magnitude = "zrv_fpx_abs64(" + m + ")";
  side.from_before = values_[static_cast<size_t>(value_of_[mr])].statement < 0;
  return side;
}

// A vector product's side: d's lanes `d_lanes` (1 the low, 2 the high),
// m the register's two lanes, or its lane `m_element` for a product by
// element.
FpRun::FactorSide FpRun::VectorFactorSide(unsigned d, uint32_t d_lanes, unsigned m, int m_element) const {
  FactorSide side;
  for (unsigned lane = 0; lane < 2; ++lane)
    if (d_lanes >> lane & 1u) side.squares.push_back(DoubleOrigin(d, lane));
  if (m_element >= 0) {
    const unsigned lane = static_cast<unsigned>(m_element);
    side.factor.push_back(DoubleOrigin(m, lane));
    side.magnitude = "zrv_fpx_abs64(zrv_fpx_half(" + TermLocal(m) + ", " + std::to_string(lane) + "))";
  } else {
    side.factor = {DoubleOrigin(m, 0), DoubleOrigin(m, 1)};
    side.magnitude = "zrv_fpx_vleast_abs64(" + TermLocal(m) + ")";
  }
  side.from_before = values_[static_cast<size_t>(value_of_[m])].statement < 0;
  return side;
}

// The term's statement goes in front of the product's, empty until the
// run takes it, with a use of the scalar minimum that may change it first.
int FpRun::OpenFactorTerm(unsigned reg, unsigned own_kind, std::vector<FactorSide> sides) {
  sides.erase(std::remove_if(sides.begin(), sides.end(), [](const FactorSide& s) { return s.magnitude.empty(); }),
              sides.end());
  if (sides.empty()) return -1;
  uses_.push_back({statements_.size(), 0u, false, true, 0u, 1u});
  factor_terms_.push_back({statements_.size(), uses_.size(), reg, -1, own_kind, std::move(sides)});
  statements_.emplace_back();
  return static_cast<int>(factor_terms_.size() - 1);
}

// The side whose squares the minimum holds, where its term pays: a scalar
// product's own magnitude costs an absolute value and a minimum, its term a
// product more, unless the term is the same at every pass (a factor from
// before the run) or serves other products too. A vector product's term
// takes its bound out of the vector minimum.
int FpRun::SideHeld(const FactorTerm& term) const {
  for (size_t i = 0; i < term.sides.size(); ++i) {
    const FactorSide& side = term.sides[i];
    if (!SquareHeld(side.squares)) continue;
    if (term.own_kind != 0 || side.from_before || SharesFactor(term, side.factor)) return static_cast<int>(i);
  }
  return -2;
}

// Whether another product whose squares the minimum holds has the factor.
bool FpRun::SharesFactor(const FactorTerm& term, const std::vector<DoubleLane>& factor) const {
  for (const FactorTerm& other : factor_terms_) {
    if (&other == &term || other.taken == -2) continue;
    for (size_t i = 0; i < other.sides.size(); ++i)
      if ((other.taken < 0 || other.taken == static_cast<int>(i)) && other.sides[i].factor == factor &&
          SquareHeld(other.sides[i].squares))
        return true;
  }
  return false;
}

// Decided where a scaling may count on the product's bound: taken, the
// scalar minimum holds the bound of the register's value in place of the
// product's own minimum.
void FpRun::SettleFactorTerm(FactorTerm& term) {
  if (term.taken != -1) return;
  term.taken = SideHeld(term);
  if (term.taken < 0 || value_of_[term.reg] != term.value) return;
  const uint32_t bit = 1u << term.reg;
  const bool held = held_[term.own_kind] & bit;
  held_[term.own_kind] &= ~bit;
  if (held) held_[0] |= bit;
}

void FpRun::SettleFactorTermOf(unsigned reg) {
  for (FactorTerm& term : factor_terms_)
    if (term.reg == reg && term.value == value_of_[reg]) SettleFactorTerm(term);
}

// Those of the registers a scaling's minimum holds now.
void FpRun::SettleFactorTermsIn(uint32_t regs) {
  for (unsigned reg = 0; reg < 32; ++reg)
    if (regs >> reg & 1u) SettleFactorTermOf(reg);
}

// Whether a term taken bounds the register's value in the scalar minimum
// in front of the statement (a scaling's).
bool FpRun::TermBefore(unsigned reg, size_t statement) const {
  for (const FactorTerm& term : factor_terms_)
    if (term.reg == reg && term.value == value_of_[reg] && term.taken >= 0 && term.statement < statement) return true;
  return false;
}

// Whether the scalar minimum holds the bound of the register's value by a
// term taken.
bool FpRun::TermHolds(unsigned reg) const {
  for (const FactorTerm& term : factor_terms_)
    if (term.reg == reg && term.value == value_of_[reg] && term.taken >= 0) return true;
  return false;
}

// The kinds of minima in use, the scalar one where a term is taken.
unsigned FpRun::SumsWithTerms() const {
  for (const FactorTerm& term : factor_terms_)
    if (term.taken >= 0 || (term.taken == -1 && SideHeld(term) >= 0)) return sums_ | 1u;
  return sums_;
}

// The terms the run takes once its words are known, one for each factor
// value; their products take no magnitude of their own. The factors from
// before the run take one term, the least of their magnitudes, where the
// first of them stands (their registers hold them from the run's start to
// there), which a loop then computes once.
void FpRun::TakeFactorTerms(std::vector<std::string>& statements, std::vector<MinimumUse>& uses) const {
  std::vector<std::vector<DoubleLane>> made;
  std::string before;
  size_t before_at = 0;
  for (const FactorTerm& term : factor_terms_) {
    const int taken = term.taken == -1 ? SideHeld(term) : term.taken;
    if (taken < 0) continue;
    const FactorSide& side = term.sides[static_cast<size_t>(taken)];
    MinimumUse& product = uses[term.product_use];
    product.flags = term.own_kind == 0 ? 4u : 16u;
    product.first = 0;
    if (std::find(made.begin(), made.end(), side.factor) != made.end()) continue;
    made.push_back(side.factor);
    if (!side.from_before) {
      statements[term.statement] = TermStatement(side.magnitude);
    } else if (before.empty()) {
      before = side.magnitude;
      before_at = term.statement;
    } else {
      before = "zrv_fpx_lesser64(" + before + ", " + side.magnitude + ")";
    }
  }
  if (!before.empty()) statements[before_at] = TermStatement(before);
}

}  // namespace kestrune::simd

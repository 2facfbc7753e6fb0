// A run of floating-point words tested once: each word's native attempt
// rewritten as a statement on register values in locals (the zrv_fpx_f..,
// zrv_fpx_run.. and ..val functions of "zr_simd.h"), the registers the run
// reads first loaded from the record, one test of every word's results, and
// the registers it wrote stored back.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emit_text.h"
#include "register_liveness.h"
#include "simd/fast_path.h"
#include "simd/simd.h"

namespace kestrune::simd {
namespace {

// The arguments of a call text "name(a, b(c, d), e)", split at the commas
// outside parentheses; empty when the text is no call.
std::vector<std::string> CallArguments(const std::string& call, std::string& name) {
  std::vector<std::string> args;
  const size_t open = call.find('(');
  if (open == std::string::npos || call.back() != ')') return args;
  name = call.substr(0, open);
  int depth = 0;
  size_t from = open + 1;
  for (size_t i = open + 1; i + 1 < call.size(); ++i) {
    if (call[i] == '(') ++depth;
    if (call[i] == ')') --depth;
    if (call[i] == ',' && depth == 0) {
      args.push_back(call.substr(from, i - from));
      from = i + 2;  // past ", "
    }
  }
  args.push_back(call.substr(from, call.size() - 1 - from));
  return args;
}

bool RegisterNumber(const std::string& text, unsigned& value) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = static_cast<unsigned>(std::stoul(text));
  return value < 32;
}

// A register given whole, "c->vreg[N]".
bool RegisterArgument(const std::string& text, unsigned& value) {
  static const std::string kField = "c->vreg[";
  return text.size() > kField.size() + 1 && text.compare(0, kField.size(), kField) == 0 && text.back() == ']' &&
         RegisterNumber(text.substr(kField.size(), text.size() - kField.size() - 1), value);
}

std::string Local(unsigned reg) { return "_v" + std::to_string(reg); }

// A general register given by its address, "&c->x[N]" (not the zero
// register, which has no such text).
bool GeneralAddress(const std::string& text, unsigned& value) {
  static const std::string kField = "&c->x[";
  return text.size() > kField.size() + 1 && text.compare(0, kField.size(), kField) == 0 && text.back() == ']' &&
         RegisterNumber(text.substr(kField.size(), text.size() - kField.size() - 1), value) && value < 31;
}

// The local holding a general register's value that a kept run stores.
std::string GeneralLocal(unsigned reg) { return "_g" + std::to_string(reg); }

// An address of a load or store that reads general registers, which no
// word of a run writes, and nothing else of the record.
bool PlainAddress(const std::string& address) {
  if (address.empty()) return false;
  for (const char* marker : {";", "=", "{", "vreg", "rt_", "fp", "_v", "_s"})
    if (address.find(marker) != std::string::npos) return false;
  return true;
}

// The operations whose run form is tested on its values, by an accumulator
// and a minimum of magnitudes, rather than by a lane mask.
bool TestedOnValues(const std::string& op) {
  for (const char* name : {"ZRV_FADD", "ZRV_FSUB", "ZRV_FABD", "ZRV_FMUL", "ZRV_FDIV"})
    if (op == name) return true;
  return false;
}

// The operations whose run form leaves the minimum alone.
bool Sum(const std::string& op) { return op == "ZRV_FADD" || op == "ZRV_FSUB" || op == "ZRV_FABD"; }

// The name of a run's minimum of one precision and shape (which its
// results times zero are added to as well), its first value and its test;
// for scalar single precision only the finite test of its results, whose
// operands take the band test instead (zrv_fpx_band32).
struct Accumulator {
  const char* type;
  const char* least;
  const char* init_least;
  const char* test;
};

constexpr Accumulator kAccumulators[4] = {
    {"double", "_ld", "__builtin_inf()", "zrv_fpx_fine64"},
    {"float", "_lf", "0.0f", "zrv_fpx_finite32"},
    {"zrv_f64x2", "_lvd", "(zrv_f64x2){__builtin_inf(), __builtin_inf()}", "zrv_fpx_vfine64"},
    {"zrv_f32x4", "_lvf", "(zrv_f32x4){__builtin_inff(), __builtin_inff(), __builtin_inff(), __builtin_inff()}",
     "zrv_fpx_vfine32"},
};

// Where a product's flags go once the run knows whether it changes its
// minimum first.
constexpr char kFirstMark[] = "\x01";

// The lanes a word of `lanes` lanes computes or reads ("2" or "4" single
// lanes; every double word has two).
uint32_t LaneMask(const std::string& lanes) { return lanes == "2" ? 3u : 15u; }

// The lane of a by-element operand.
uint32_t ElementMask(const std::string& index) {
  return index.size() == 1 && index[0] >= '0' && index[0] <= '3' ? 1u << (index[0] - '0') : 0u;
}

// Whether a later word's result is a NaN or an infinity where the named
// operand (0 the first) of the operation is.
bool Propagates(const std::string& op, size_t operand) {
  return Sum(op) || op == "ZRV_FMUL" || (op == "ZRV_FDIV" && operand == 0);
}

// A base and offset access "{ uint64_t _b=B; int64_t _o=O; { ... } }" as
// its opening "{ uint64_t _b=B; int64_t _o=O; ", B, O and the text "{ {
// ... } }" with the address (_b+_o); false when the text has no such
// opening or B is no plain address. Other texts are left as they are.
bool PeelBaseOffset(std::string& text, std::string& opening, std::string& base_text, std::string& offset_text) {
  static const std::string kBase = "{ uint64_t _b=", kOffset = "; int64_t _o=";
  opening.clear();
  base_text.clear();
  offset_text.clear();
  if (text.rfind(kBase, 0) != 0) return true;
  const size_t offset = text.find(kOffset, kBase.size());
  if (offset == std::string::npos) return false;
  const size_t end = text.find("; ", offset + kOffset.size());
  if (end == std::string::npos) return false;
  const std::string base = text.substr(kBase.size(), offset - kBase.size());
  const std::string value = text.substr(offset + kOffset.size(), end - offset - kOffset.size());
  if (!PlainAddress(base) || base.find("_b") != std::string::npos || value.empty() ||
      value.find_first_not_of("-0123456789") != std::string::npos)
    return false;
  opening = text.substr(0, end + 2);
  text = "{ " + text.substr(end + 2);
  base_text = base;
  offset_text = value;
  return true;
}

// The statement wrapped in the opening of its access, if any.
std::string InOpening(const std::string& opening, const std::string& statement) {
  return opening.empty() ? statement : opening + statement + " }";
}

// The longest byte range of one base that a test of loads and stores
// being apart covers.
constexpr long long kApartSpan = 64;

// Whether the bytes [a, a + n) and [b, b + m) of two offsets from one base
// meet.
bool OffsetsMeet(const std::string& a, unsigned n, const std::string& b, unsigned m) {
  const long long x = std::stoll(a), y = std::stoll(b);
  return x < y + static_cast<long long>(m) && y < x + static_cast<long long>(n);
}

// Whether the text of a vector word names nothing of the record but SIMD&FP
// registers ("c->vreg[N]") and calls nothing that could see it: the word
// then computes on register values alone.
bool OnVectorRegistersAlone(const std::string& text) {
  for (const char* marker : {"goto", "return", "dudori_", "ZR_MEM", "RT_", "fp_", "L_", "R_", "g_"})
    if (text.find(marker) != std::string::npos) return false;
  auto identifier = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  static const std::string kField = "->vreg[";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'c' || (i > 0 && identifier(text[i - 1])) || (i + 1 < text.size() && identifier(text[i + 1])))
      continue;
    if (text.compare(i + 1, kField.size(), kField) != 0) return false;
    const size_t close = text.find(']', i + 1 + kField.size());
    unsigned reg = 0;
    if (close == std::string::npos ||
        !RegisterNumber(text.substr(i + 1 + kField.size(), close - i - 1 - kField.size()), reg))
      return false;
  }
  return text.size() > 4 && text.compare(0, 2, "{ ") == 0 && text.compare(text.size() - 2, 2, " }") == 0;
}

// A scalar operand that is a register's half as it stands ("zrv_fpx_half(_vN,
// H)"), as N and H.
bool RegisterHalf(const std::string& operand, unsigned& reg, unsigned& half) {
  static const std::string kHalf = "zrv_fpx_half(_v";
  const size_t comma = operand.find(", ", kHalf.size());
  if (operand.rfind(kHalf, 0) != 0 || comma == std::string::npos || operand.size() != comma + 4 ||
      operand.back() != ')' || (operand[comma + 2] != '0' && operand[comma + 2] != '1') ||
      !RegisterNumber(operand.substr(kHalf.size(), comma - kHalf.size()), reg))
    return false;
  half = operand[comma + 2] == '1' ? 1u : 0u;
  return true;
}

// A band test of a value's low lane alone: made by the statement before
// `made`, due in front of statement `due`.
struct BandLow {
  size_t made, due;
  std::string operand;
};

// The low lanes' tests four at once into the accumulator, each four with
// the one due first and the others made by then.
void BandFours(std::vector<BandLow>& low, const std::string& accumulator, std::vector<std::string>& banded) {
  std::stable_sort(low.begin(), low.end(), [](const BandLow& x, const BandLow& y) { return x.due < y.due; });
  std::vector<bool> done(low.size(), false);
  for (size_t first = 0; first < low.size(); ++first) {
    if (done[first]) continue;
    const size_t at = low[first].due;
    std::string call = "        zrv_fpx_band32x4(&" + accumulator;
    unsigned taken = 0;
    for (size_t j = first; j < low.size() && taken < 4; ++j)
      if (!done[j] && low[j].made <= at) {
        done[j] = true;
        call += ", " + low[j].operand;
        ++taken;
      }
    for (; taken < 4; ++taken) call += ", (zrv_u32x4){0, 0, 0, 0}";
    banded[at] += call + ");\n";
  }
}

}  // namespace

std::string FpRun::Accumulators(bool single, bool vector) {
  const unsigned kind = (vector ? 2u : 0u) + (single ? 1u : 0u);
  sums_ |= 1u << kind;
  return std::string("&") + kAccumulators[kind].least + ", &" + kAccumulators[kind].least;
}

// The hint of a vector product on registers n and m (read already): which
// factors the run takes from before it (1 n, 2 m), whose zero lanes the host
// compiler may then take out of a loop. Whether it is the first word to
// change the minimum (4) is the run's to say (MinimumUse).
unsigned FpRun::ProductHint(unsigned n, unsigned m) const {
  return (written_ >> n & 1u ? 0u : 1u) | (written_ >> m & 1u ? 0u : 2u);
}

// An access at `address`, or at `base` and `offset` where it was peeled
// from them ("(_b+_o)").
FpRun::Access FpRun::MemoryAccess(const std::string& address, const std::string& base, const std::string& offset,
                                  unsigned bytes) {
  if (!base.empty()) return {base, offset, bytes};
  // "(B+NULL)": a register (no operator in B but "->") and an offset.
  const size_t plus = address.find('+');
  if (address.size() > 6 && address.front() == '(' && address.compare(address.size() - 4, 4, "ULL)") == 0 &&
      plus != std::string::npos) {
    std::string reg = address.substr(1, plus - 1), arrows = reg;
    for (size_t at = arrows.find("->"); at != std::string::npos; at = arrows.find("->")) arrows.erase(at, 2);
    const std::string value = address.substr(plus + 1, address.size() - plus - 5);
    if (!reg.empty() && arrows.find_first_of("+-*/%&|^<>?=!~(), ") == std::string::npos && !value.empty() &&
        value.size() < 10 && value.find_first_not_of("0123456789") == std::string::npos)
      return {reg, value, bytes};
  }
  return {address, "0", bytes};
}

// The host address of a direct access at guest address g is ZR_MEM_BASE
// plus g's low 39 bits (ZR_MEM_MASK), its bytes following it: two ranges
// of n and m bytes at l and s meet there only where (l - s) modulo 2^39
// lies within (-n, m), so the test is taken on the guest bases and that
// modulus (a range wrapping at the window's end counts as meeting).
std::string FpRun::Apart::Test() const {
  const long long loads = load_end - load_from, stores = store_end - store_from;
  return "(((uint64_t)(" + load_base + ") - (uint64_t)(" + store_base + ") + (uint64_t)(int64_t)(" +
         std::to_string(load_from - store_from + loads - 1) + ")) & ZR_MEM_MASK) >= " +
         std::to_string(loads + stores - 1) + "u";
}

// A register first read from before the run: a known constant lies on the
// grid of its last bit, and its zero lanes need no test.
void FpRun::Read(unsigned reg) {
  if (!((written_ | loaded_) >> reg & 1u)) {
    loaded_ |= 1u << reg;
    loads_.push_back(reg);
    value_of_[reg] = static_cast<int>(values_.size());
    values_.push_back({-1, reg, 15u, 0u, UnknownGrid()});
    whole64_ |= whole_before_ & (1u << reg);
    const int grid = known_singles_ >> reg & 1u ? ConstantGrid(single_bits_[reg]) : kNoGrid;
    if (grid != kNoGrid) {
      values_.back().nonzero = single_bits_[reg] & 0x7fffffffu ? 1u : 0u;
      values_.back().grid[0] = grid;
    }
  }
}

// A single is its significand times 2^(exponent - 150), or for a subnormal
// its fraction times 2^-149; a zero is a multiple of 1.
int FpRun::ConstantGrid(uint32_t bits) {
  const unsigned exponent = bits >> 23 & 0xffu;
  const uint32_t significand = (bits & 0x7fffffu) | (exponent ? 0x800000u : 0u);
  if (exponent == 0xffu) return kNoGrid;
  if (significand == 0) return 0;
  int last = 0;
  while (!(significand >> last & 1u)) ++last;
  return static_cast<int>(exponent ? exponent : 1u) - 150 + last;
}

FpRun::Value& FpRun::ValueOf(unsigned reg) {
  if (value_of_[reg] < 0) throw std::logic_error("a value of a register the run has not read");
  return values_[static_cast<size_t>(value_of_[reg])];
}

void FpRun::Banded(unsigned reg, unsigned lane, int level) {
  if (value_of_[reg] < 0) throw std::logic_error("a value of a register the run has not read");
  BandValue(static_cast<size_t>(value_of_[reg]), lane, level);
}

// A lane copied from another value takes its test there, where it was made.
// A lane tested for more than one use takes the test of the coarsest grid
// they ask for (every grid found from a finer one before still holds).
void FpRun::BandValue(size_t value, unsigned lane, int level) {
  Value& v = values_[value];
  const Link link = v.link[lane];
  if (lane == 0 && v.copy_of >= 0) {
    BandValue(static_cast<size_t>(v.copy_of), v.copy_lane, level);
  } else if (link.value >= 0 && link.addend >= level) {
    BandValue(static_cast<size_t>(link.value), link.lane, level - link.partner);
  } else {
    v.level[lane] = v.tested >> lane & 1u ? std::max(v.level[lane], level) : level;
    v.tested |= 1u << lane;
  }
  v.grid[lane] = std::max(v.grid[lane], level);
}

bool FpRun::Tested(unsigned reg, unsigned lane) {
  const Value& v = ValueOf(reg);
  if (lane == 0 && v.copy_of >= 0) return values_[static_cast<size_t>(v.copy_of)].tested >> v.copy_lane & 1u;
  return v.tested >> lane & 1u;
}

// Whether a coarser grid of the lane costs no test of its own: the lane
// takes one already, or raises its factor's.
bool FpRun::Raisable(unsigned reg, unsigned lane) {
  return Tested(reg, lane) || (ValueOf(reg).copy_of < 0 && ValueOf(reg).link[lane].value >= 0);
}

void FpRun::Nonzero(unsigned reg, uint32_t lanes) { ValueOf(reg).nonzero = lanes; }

// A product's factors, lane lx of x and ly of y: where their grids together
// are finer than a single's last bit, 2^-149, x takes the band test unless
// it is a multiple of 2^-63, then y too where that is not enough. An exact
// product on 2^-149's grid that lies below the smallest normal is a single
// itself, so it rounds to nothing and raises no underflow. The product's
// grid. A factor whose partner is a whole number (on the grid of 2^g,
// g >= 0) never takes a test here, but the product links to it (`link`):
// asked for a coarser grid later, the product raises the factor's test
// rather than taking its own.
int FpRun::Factors(unsigned x, unsigned lx, unsigned y, unsigned ly, Link& link) {
  const int gx = Grid(x, lx), gy = Grid(y, ly);
  if (gx + gy < kSubnormalGrid) {
    if (gx < kBandGrid && !RaisedFor(x, lx, gy)) Banded(x, lx);
    if (gy < kBandGrid && Grid(x, lx) + gy < kSubnormalGrid && !RaisedFor(y, ly, Grid(x, lx))) Banded(y, ly);
  }
  // (Also where such a factor's test came from an earlier product.)
  link = Link{};
  if (gy >= 0 && Grid(x, lx) < kBandGrid && Raisable(x, lx))
    link = {value_of_[x], lx, gy, kNoAddend};
  else if (gx >= 0 && Grid(y, ly) < kBandGrid && Raisable(y, ly))
    link = {value_of_[y], ly, gx, kNoAddend};
  NoteTerms(link, x, lx, y, ly);
  return Grid(x, lx) + Grid(y, ly);
}

void FpRun::NoteTerms(Link& link, unsigned x, unsigned lx, unsigned y, unsigned ly) {
  link.terms[0] = {value_of_[x], lx};
  link.terms[1] = {value_of_[y], ly};
}

void FpRun::NoteAddend(Link& link, unsigned z, unsigned lane) { link.terms[2] = {value_of_[z], lane}; }

// A factor's grid with its test at kRaisedGrid where it takes one (on its
// own lane, or on the one it was copied from).
int FpRun::RaisedTermGrid(std::pair<int, unsigned> term) const {
  const Value& f = values_[static_cast<size_t>(term.first)];
  const unsigned lane = term.second;
  const int grid = std::max(f.grid[lane], kSubnormalGrid);
  const bool tested = lane == 0 && f.copy_of >= 0
                          ? (values_[static_cast<size_t>(f.copy_of)].tested >> f.copy_lane & 1u) != 0
                          : (f.tested >> lane & 1u) != 0;
  return tested ? std::max(grid, kRaisedGrid) : grid;
}

// The grid of a product's lane (or of a chain of fused products) once the
// tests its factors take are raised to kRaisedGrid: a transform's
// products of values tested at 2^-40 lie on 2^-126's grid, at 2^-36 on
// 2^-118's, and times a blend weight on 2^-31's on 2^-149's.
int FpRun::RaisedGrid(size_t value, unsigned lane) const {
  const Value& v = values_[value];
  const Link& link = v.link[lane];
  if (link.terms[0].first < 0 || link.terms[1].first < 0) return std::max(v.grid[lane], kSubnormalGrid);
  int grid = RaisedTermGrid(link.terms[0]) + RaisedTermGrid(link.terms[1]);
  if (link.terms[2].first >= 0)
    grid = std::min(grid, RaisedGrid(static_cast<size_t>(link.terms[2].first), link.terms[2].second));
  return grid;
}

// Raises the tests of the value's factors (and its addend's, down the
// chain) that lie below kRaisedGrid, and the grids of the values they make.
void FpRun::Raise(size_t value, unsigned lane) {
  const Link link = values_[value].link[lane];
  for (size_t i = 0; i < 2; ++i) {
    const size_t factor = static_cast<size_t>(link.terms[i].first);
    const unsigned factor_lane = link.terms[i].second;
    if (RaisedTermGrid(link.terms[i]) > std::max(values_[factor].grid[factor_lane], kSubnormalGrid))
      BandValue(factor, factor_lane, kRaisedGrid);
  }
  if (link.terms[2].first >= 0) Raise(static_cast<size_t>(link.terms[2].first), link.terms[2].second);
  Value& v = values_[value];
  v.grid[lane] = std::max(v.grid[lane], RaisedGrid(value, lane));
}

// A factor that is itself a product of tested values takes no test of its
// own where raising theirs puts the product by `partner` on 2^-149's grid.
bool FpRun::RaisedFor(unsigned reg, unsigned lane, int partner) {
  const size_t value = static_cast<size_t>(value_of_[reg]);
  if (values_[value].link[lane].terms[0].first < 0 || RaisedGrid(value, lane) + partner < kSubnormalGrid)
    return false;
  Raise(value, lane);
  return true;
}

// Whether lane `lane` of the register's value comes from before the run.
bool FpRun::FromBefore(unsigned reg, unsigned lane) {
  const Value& v = ValueOf(reg);
  if (lane == 0 && v.copy_of >= 0) return values_[static_cast<size_t>(v.copy_of)].statement < 0;
  return v.statement < 0;
}

// A single-precision vector product of n by m (by the lane `element` of m,
// a mask, or lane by lane where 0) on the lanes `lanes`, with the addend z
// where z is not negative, tested as the scalar ones are: its factors'
// grids together on 2^-149's, each lane that is not taking the band test,
// and the result's grids into `grid`. Refused (nothing changed) where a
// lane-by-lane product's factor would take the test on a value from
// before the run: a
// loop's invariant factor, whose zero lanes the minimum's form takes out of
// the loop (vec_saxpy's). A product by element takes the tests on its
// factors from before the run: the element's one lane serves the
// product's four, and the vector's test costs a lane's minimum at most (a
// particle's coordinates times a matrix's columns, a bone's columns times
// a vertex's).
bool FpRun::BandedVectorProduct(unsigned n, unsigned m, uint32_t element, int z, uint32_t lanes,
                                std::array<int, 4>& grid, Links& links) {
  unsigned pick = 0;
  while (element >> pick > 1u) ++pick;
  auto of_m = [&](unsigned lane) { return element ? pick : lane; };
  for (unsigned lane = 0; lane < 4; ++lane) {
    if (!(lanes >> lane & 1u)) continue;
    const int gx = Grid(n, lane), gy = Grid(m, of_m(lane));
    if (!element && gx + gy < kSubnormalGrid &&
        ((gx < kBandGrid && FromBefore(n, lane) && !Tested(n, lane)) ||
         (gy < kBandGrid && FromBefore(m, lane) && !Tested(m, lane))))
      return false;
  }
  for (unsigned lane = 0; lane < 4; ++lane) {
    if (!(lanes >> lane & 1u)) continue;
    grid[lane] = Factors(n, lane, m, of_m(lane), links[lane]);
    if (z >= 0) {
      links[lane].addend = Addend(static_cast<unsigned>(z), lane);
      NoteAddend(links[lane], static_cast<unsigned>(z), lane);
      grid[lane] = std::min(grid[lane], links[lane].addend);
    }
  }
  return true;
}

// A fused product's addend is a single, on 2^-149's grid already: an exact
// sum of it and a product on that grid below the smallest normal is a
// single too.
int FpRun::Addend(unsigned z, unsigned lane) { return Grid(z, lane); }

// A dividend: zero or at least 2^-63, a multiple of it, or tested.
void FpRun::Dividend(unsigned x, unsigned lane) {
  if (Grid(x, lane) < kBandGrid) Banded(x, lane);
}

// Every single is a whole multiple of 2^-149 (a NaN or an infinity is found
// by the finite tests), whatever else is known of it.
int FpRun::Grid(unsigned reg, unsigned lane) { return std::max(ValueOf(reg).grid[lane], kSubnormalGrid); }

std::string FpRun::Finite() {
  sums_ |= 1u << 1;
  return std::string("&") + kAccumulators[1].least;
}

void FpRun::Write(unsigned reg) {
  if (!(written_ >> reg & 1u)) stores_.push_back(reg);
  written_ |= 1u << reg;
  value_of_[reg] = static_cast<int>(values_.size());
  values_.push_back({static_cast<int>(statements_.size()), reg, 15u, 0u, UnknownGrid()});
  pending_[reg] = -1;
  not_negative32_ &= ~(1u << reg);
  not_negative64_ &= ~(1u << reg);
  whole64_ &= ~(1u << reg);
  for (unsigned kind = 0; kind < 4; ++kind) {
    held_[kind] &= ~(1u << reg);
    scales_[kind].held &= ~(1u << reg);
    if (scales_[kind].reg == static_cast<int>(reg)) scales_[kind].reg = -1;
  }
}

// Whether the product of register x's value by the double in lane `lane`
// of register f, tested in minimum `kind`, takes no magnitude of its own.
// Where the minimum holds x's magnitudes it is scaled by |f| once, by a
// statement in front of the first such product, and from then on is never
// above the magnitude of any product by f of a register it held then:
// rounding is monotone, and the scaled minimum, never above the one before,
// only tests more strictly. (A NaN f leaves the minimum alone: the product is a NaN,
// which its own result times zero or a later word's finds; the first
// magnitude of the kind came before the scaling.)
bool FpRun::ScaledProduct(unsigned kind, unsigned x, unsigned f, unsigned lane, bool start) {
  Scale& scale = scales_[kind];
  if (start) SettleFactorTermOf(x);
  if (scale.reg == static_cast<int>(f) && scale.lane == lane &&
      ((scale.held >> x & 1u) || (kind == 0 && TermBefore(x, scale.statement)))) {
    last_scale_ = scale.statement;
    return true;
  }
  if (!start || !(held_[kind] >> x & 1u)) return false;
  SettleFactorTermsIn(held_[kind]);
  scale = {static_cast<int>(f), lane, held_[kind], statements_.size()};
  last_scale_ = scale.statement;
  uses_.push_back({statements_.size(), kind, false, false, 0, 0});
  statements_.push_back(std::string(kind == 2 ? "zrv_fpx_vscale64(&" : "zrv_fpx_scale64(&") +
                        kAccumulators[kind].least + ", zrv_fpx_half(" + Local(f) + ", " + std::to_string(lane) +
                        "));");
  return true;
}

void FpRun::UseScale(MinimumUse& use, unsigned flags, unsigned first) const {
  use.own_flags = use.flags;
  use.own_first = use.first;
  use.scale = last_scale_;
  use.flags = flags;
  use.first = first;
}

// Whether a scalar operand (ScalarOperand's value) is a register's low
// value that an earlier word of the run left not negative but for a NaN or
// a zero's sign: a root, a square, or a sum, product or quotient of two
// such values. (A product taken into the minimum without its absolute value
// is never above its magnitude: were it negative after all, the test would
// fail, never pass.)
bool FpRun::NotNegative(const std::string& operand, bool single) const {
  unsigned reg = 0, half = 0;
  if (!RegisterHalf(operand, reg, half) || half != 0) return false;
  return (single ? not_negative32_ : not_negative64_) >> reg & 1u;
}

void FpRun::Consume(unsigned reg, unsigned bits, uint32_t lanes) {
  if (pending_[reg] < 0) return;
  Result& result = results_[static_cast<size_t>(pending_[reg])];
  if (result.bits == bits) result.consumed |= lanes;
}

void FpRun::Produce(unsigned reg, bool single, bool vector, uint32_t lanes) {
  pending_[reg] = static_cast<int>(results_.size());
  results_.push_back(
      {statements_.size(), kAccumulators[(vector ? 2u : 0u) + (single ? 1u : 0u)].least, single ? 32u : 64u, lanes, 0});
}

// A scalar operand of a native call on the record ("c->vreg[N][H]", maybe
// with a sign flipped, or "zrv_fpx_lane32(c->vreg[N], I)") as the same value of
// the run's locals; false for anything else. `consumed`: a word of `bits`
// wide lanes takes the lane into a result of its own (Consume).
bool FpRun::ScalarOperand(const std::string& operand, std::string& value, unsigned bits, bool consumed,
                          unsigned* reg_out, uint32_t* lanes_out) {
  unsigned reg = 0;
  static const std::string kLane = "zrv_fpx_lane32(";
  if (operand.rfind(kLane, 0) == 0) {
    const size_t comma = operand.find(", ", kLane.size());
    if (comma == std::string::npos || !RegisterArgument(operand.substr(kLane.size(), comma - kLane.size()), reg))
      return false;
    Read(reg);
    const std::string lane = operand.substr(comma + 2, operand.size() - comma - 3);
    if (consumed && bits == 32) Consume(reg, bits, ElementMask(lane));
    value = "(uint64_t)" + Local(reg) + "[" + lane + "]";
    if (reg_out) *reg_out = reg;
    if (lanes_out) *lanes_out = ElementMask(lane);
    return true;
  }
  if (operand.rfind("c->vreg[", 0) != 0) return false;
  const size_t close = operand.find("][", 8);
  if (close == std::string::npos || !RegisterNumber(operand.substr(8, close - 8), reg)) return false;
  const size_t end = operand.find(']', close + 2);
  if (end == std::string::npos) return false;
  Read(reg);
  const std::string half = operand.substr(close + 2, end - close - 2);
  if (consumed && (half == "0" || half == "1")) Consume(reg, bits, 1u << ((half == "1" ? 1u : 0u) * (bits == 32 ? 2u : 1u)));
  value = "zrv_fpx_half(" + Local(reg) + ", " + half + ")" + operand.substr(end + 1);
  if (reg_out) *reg_out = reg;
  // A single's lane: the low one of the half.
  if (lanes_out) *lanes_out = half == "1" ? 4u : half == "0" ? 1u : 15u;
  return true;
}

// Whether a scalar double product's factor is a register's low double
// that is a whole number.
bool FpRun::HasWholeFactor(const std::vector<std::string>& operands) const {
  unsigned reg = 0, half = 0;
  for (size_t i = 0; i < 2 && operands.size() == 2; ++i)
    if (RegisterHalf(operands[i], reg, half) && half == 0 && (whole64_ >> reg & 1u)) return true;
  return false;
}

// A scalar double product of two register values (a low value by any
// half) by ScaledProduct, either factor taken as the scaling one: by the
// value the minimum was scaled by already where it can, else by a new one.
bool FpRun::ScaledScalarProduct(const std::vector<std::string>& operands) {
  unsigned x = 0, low = 0, f = 0, lane = 0;
  for (bool start : {false, true})
    for (size_t i = 0; i < 2 && operands.size() == 2; ++i)
      if (RegisterHalf(operands[i], x, low) && low == 0 && RegisterHalf(operands[1 - i], f, lane) &&
          ScaledProduct(0, x, f, lane, start))
        return true;
  return false;
}

bool FpRun::Add(uint32_t insn) {
  std::string name;
  const std::vector<std::string> args = CallArguments(NativeCall(insn), name);
  // The gate state first.
  if (args.size() < 2) return false;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Every check before the first Read or Write: a word refused leaves the
  // run as it was.
  FpRun before = *this;
  auto reg = [&](size_t i, unsigned& r) { return i < rest.size() && RegisterArgument(rest[i], r); };
  unsigned d = 0, n = 0, m = 0;
  std::string statement;
  struct {
    bool any, single, vector;
    uint32_t lanes;
  } produced = {false, false, false, 0};
  MinimumUse use = {0, 4u, false, false, 0, 0};  // kind 4: none
  bool not_negative = false;  // a scalar result known not to be negative
  bool held = false;          // a double result whose magnitudes its minimum holds
  bool whole = false;         // a double result that is a whole number
  int term = -1;              // a product's factor term (OpenFactorTerm)
  auto kind = [](bool is_single, bool vector) { return (vector ? 2u : 0u) + (is_single ? 1u : 0u); };
  std::array<int, 4> grid = UnknownGrid();  // a single result's, lane by lane
  Links links = {};                         // and the factors its grid came from
  bool banded = false;                      // a vector product on its factors' grids
  const bool three = name == "zrv_fpx_v32" || name == "zrv_fpx_v64";
  const bool element = name == "zrv_fpx_v32x" || name == "zrv_fpx_v64x";
  const bool fused = name == "zrv_fpx_vfma32" || name == "zrv_fpx_vfma64";
  const bool fused_element = name == "zrv_fpx_vfma32x" || name == "zrv_fpx_vfma64x";
  const bool single = name.find("32") != std::string::npos;
  if (name == "zrv_fpx_fcmp32" || name == "zrv_fpx_fcmp64") return AddCompare(single, rest);
  if (three || element) {  // op, d, n, m[, index], lanes
    if (!reg(1, d) || !reg(2, n) || !reg(3, m) || rest.size() != (element ? 6u : 5u)) return false;
    Read(n);
    Read(m);
    const unsigned bits = single ? 32u : 64u;
    const uint32_t all = single ? LaneMask(rest.back()) : 3u;
    if (TestedOnValues(rest[0])) {
      if (Propagates(rest[0], 0)) Consume(n, bits, all);
      if (Propagates(rest[0], 1)) Consume(m, bits, element ? ElementMask(rest[4]) : all);
    }
    const std::string b = element ? std::string(single ? "zrv_fpx_dup32(" : "zrv_fpx_dup64(") + Local(m) +
                                        ", " + rest[4] + ")"
                                  : Local(m);
    const std::string lanes = single ? ", " + rest.back() : std::string();
    if (single && rest[0] == "ZRV_FMUL" && (!element || ElementMask(rest[4]) != 0) &&
        BandedVectorProduct(n, m, element ? ElementMask(rest[4]) : 0u, -1, all, grid, links)) {
      Accumulators(true, true);
      use = {0, kind(true, true), false, false, 0, 0};
      statement = Local(d) + " = zrv_fpx_bv32(" + Local(n) + ", " + b + ", &" + kAccumulators[3].least + lanes +
                  ");";
      produced = {true, true, true, all};
      banded = true;
    } else if (TestedOnValues(rest[0])) {
      const bool product = rest[0] == "ZRV_FMUL" || rest[0] == "ZRV_FDIV";
      use = {0, kind(single, true), !product, product, product ? ProductHint(n, m) : 0u, 4u};
      const bool by_lane = !single && element && rest[0] == "ZRV_FMUL" && (rest[4] == "0" || rest[4] == "1");
      if (by_lane) SettleFactorTermOf(n);
      if (by_lane && ScaledProduct(TermHolds(n) ? 0u : kind(false, true), n, m, rest[4] == "1" ? 1u : 0u, true))
        UseScale(use, use.flags | 16u, 0);
      else if (!single && rest[0] == "ZRV_FMUL" && (!element || by_lane))
        term = OpenFactorTerm(d, kind(false, true),
                              {VectorFactorSide(n, 3u, m, element ? (rest[4] == "1" ? 1 : 0) : -1),
                               element ? VectorFactorSide(m, rest[4] == "1" ? 2u : 1u, n, -1)
                                       : VectorFactorSide(m, 3u, n, -1)});
      held = product && !single;
      statement = Local(d) + " = " + (single ? "zrv_fpx_fv32(" : "zrv_fpx_fv64(") + rest[0] + ", " + Local(n) +
                  ", " + b + lanes + ", " + (product ? kFirstMark : "0") + ", " + Accumulators(single, true) + ");";
      produced = {true, single, true, all};
    } else {
      statement = Local(d) + " = " + (single ? "zrv_fpx_run32(" : "zrv_fpx_run64(") + rest[0] + ", " +
                  Local(n) + ", " + b + lanes + ", &_ok);";
      lanes_ = true;
    }
  } else if (fused || fused_element) {  // d, n, m[, index], negate[, lanes]
    const bool is_single = single;
    const size_t count = (fused_element ? 5u : 4u) + (is_single ? 1u : 0u);
    if (!reg(0, d) || !reg(1, n) || !reg(2, m) || rest.size() != count) return false;
    Read(d);
    Read(n);
    Read(m);
    const unsigned bits = is_single ? 32u : 64u;
    const uint32_t all = is_single ? LaneMask(rest.back()) : 3u;
    Consume(d, bits, all);
    Consume(n, bits, all);
    Consume(m, bits, fused_element ? ElementMask(rest[3]) : all);
    const std::string b = fused_element ? std::string(is_single ? "zrv_fpx_dup32(" : "zrv_fpx_dup64(") +
                                              Local(m) + ", " + rest[3] + ")"
                                        : Local(m);
    const std::string negate = rest[fused_element ? 4 : 3];
    use = {0, kind(is_single, true), false, false, 0, 0};
    banded = is_single && (!fused_element || ElementMask(rest[3]) != 0) &&
             BandedVectorProduct(n, m, fused_element ? ElementMask(rest[3]) : 0u, static_cast<int>(d), all, grid,
                                 links);
    if (banded)
      statement = Local(d) + " = zrv_fpx_bvfma32(" + Local(d) + ", " + Local(n) + ", " + b + ", " + negate +
                  ", " + rest.back() + ", " + Accumulators(true, true) + ");";
    else
      statement = Local(d) + " = " + (is_single ? "zrv_fpx_fvfma32(" : "zrv_fpx_fvfma64(") + Local(d) + ", " +
                  Local(n) + ", " + b + ", " + negate + (is_single ? ", " + rest.back() : std::string()) + ", " +
                  std::to_string(ProductHint(n, m)) + ", " + Accumulators(is_single, true) + ");";
    produced = {true, is_single, true, all};
  } else if (name == "zrv_fpx_vsqrt32" || name == "zrv_fpx_vsqrt64") {  // d, n[, lanes]
    const bool is_single = name == "zrv_fpx_vsqrt32";
    if (!reg(0, d) || !reg(1, n) || rest.size() != (is_single ? 3u : 2u)) return false;
    Read(n);
    const uint32_t all = is_single ? LaneMask(rest.back()) : 3u;
    Consume(n, is_single ? 32u : 64u, all);
    use = {0, kind(is_single, true), false, false, 0, 0};
    statement = Local(d) + " = " + (is_single ? "zrv_fpx_fvsqrt32(" + Local(n) + ", " + rest[2]
                                              : "zrv_fpx_fvsqrt64(" + Local(n)) +
                ", " + Accumulators(is_single, true) + ");";
    produced = {true, is_single, true, all};
  } else if (name == "zrv_fpx_icvtf32" || name == "zrv_fpx_icvtf64") {  // d, integer, kind
    // SCVTF and UCVTF: the run's gate has FPSR.IXC set, where a conversion
    // raises no other flag and its result needs no test. The integer is a
    // general register's, which no word of the run has written, or a
    // scalar's.
    std::string integer = rest.size() == 3 ? rest[1] : "";
    if (!reg(0, d) || integer.empty() || (ScanRegisterText(integer).read & general_written_)) return false;
    if (integer.rfind("c->vreg[", 0) == 0 && !ScalarOperand(rest[1], integer, single ? 32u : 64u, false)) {
      *this = before;
      return false;
    }
    statement = Local(d) + " = " + (single ? "zrv_fpx_fcvtf32(" : "zrv_fpx_fcvtf64(") + integer + ", " + rest[2] +
                ");";
    // An integer's single is a whole number, on its grid; its double is one
    // for the products by it (HasWholeFactor).
    if (single) {
      Write(d);
      Nonzero(d, 1u);
      ValueOf(d).grid[0] = 0;
      statements_.push_back(statement);
      ++words_;
      return true;
    }
    whole = true;
  } else if (name == "zrv_fpx_fcvtz32" || name == "zrv_fpx_fcvtz64") {  // &x, value, kind
    return AddGeneralConversion(single, rest);
  } else if (name == "zrv_fpx_vfcvtz32" || name == "zrv_fpx_vfcvtz64") {  // d, value, kind
    // FCVTZS and FCVTZU of a scalar into a SIMD&FP register: under the
    // run's gate only a value outside the integer's range raises a flag
    // that may not be set, and the word then refuses the run. A NaN or an
    // infinity lies outside, so the word takes its operand whole.
    std::string value;
    if (rest.size() != 3 || !reg(0, d) || !ScalarOperand(rest[1], value, single ? 32u : 64u, true)) {
      *this = before;
      return false;
    }
    statement = std::string("_okn &= ") + (single ? "zrv_fpx_rcvtz32(" : "zrv_fpx_rcvtz64(") + value + ", " +
                rest[2] + ", &" + Local(d) + ");";
    flag_ = true;
  } else {
    // The scalar forms: op, d, a, b; d, a, b, z; d, a.
    // Those tested on values give the register the result leaves; the
    // others (FMAX, FMIN) take it and return whether it was kept.
    std::string value;
    size_t first = 1;
    bool on_values = true, root = false;
    if (name == "zrv_fpx_s32" || name == "zrv_fpx_s64") {
      on_values = TestedOnValues(rest[0]);
      value = on_values ? (single ? "zrv_fpx_bs32(" : "zrv_fpx_fs64(") : (single ? "zrv_fpx_sval32(" : "zrv_fpx_sval64(");
      value += rest[0] + ", ";
      if (rest.size() != 4 || !reg(1, d)) return false;
      first = 2;
    } else if (name == "zrv_fpx_fma32" || name == "zrv_fpx_fma64") {
      value = single ? "zrv_fpx_bfma32(" : "zrv_fpx_ffma64(";
      if (rest.size() != 4 || !reg(0, d)) return false;
    } else if (name == "zrv_fpx_sqrt32" || name == "zrv_fpx_sqrt64") {
      value = single ? "zrv_fpx_bsqrt32(" : "zrv_fpx_fsqrt64(";
      if (rest.size() != 2 || !reg(0, d)) return false;
      root = true;
    } else {
      return false;  // compares set flags, conversions into general registers are left to their words
    }
    // Only the forms tested on values add every result to the accumulator
    // (the fused ones and roots do so only with a host fused multiply-add
    // or native roots). A root, a NaN or an infinity where its operand is
    // one, takes its operand whole and adds nothing where later words take
    // it whole.
    const bool values = on_values && first == 2;
    // A scalar quotient's divisor too: a NaN there makes the quotient one,
    // an infinity makes it a zero or a NaN, and the quotient's magnitude,
    // which the minimum takes whole, fails the test at a zero.
    const bool quotient = values && rest[0] == "ZRV_FDIV";
    // A single fused product takes its three operands whole: a NaN or an
    // infinity in any of them makes its result one, which its own test
    // (the accumulator, or the attempt's rule without a host fused
    // multiply-add) or a later word's finds.
    const bool fused_single = name == "zrv_fpx_fma32";
    bool operands_not_negative = true;
    std::vector<std::string> operands;
    std::vector<unsigned> operand_regs, operand_lanes;
    for (size_t i = first; i < rest.size(); ++i) {
      std::string operand;
      unsigned operand_reg = 0;
      uint32_t operand_lane = 0;
      if (!ScalarOperand(rest[i], operand, single ? 32u : 64u,
                         root || fused_single || (values && Propagates(rest[0], i - first)) ||
                             (quotient && i == first + 1),
                         &operand_reg, &operand_lane)) {
        *this = before;
        return false;
      }
      operand_regs.push_back(operand_reg);
      operand_lanes.push_back(operand_lane == 2u ? 1u : operand_lane == 4u ? 2u : operand_lane == 8u ? 3u : 0u);
      operands_not_negative = operands_not_negative && NotNegative(operand, single);
      operands.push_back(operand);
      value += operand + ", ";
    }
    if (on_values && single) {
      // The grids of the operands (a, b; a, b, z; a) as the band asks.
      auto at = [&](size_t i) { return std::make_pair(operand_regs[i], operand_lanes[i]); };
      if (values && rest[0] == "ZRV_FMUL") {
        grid[0] = Factors(at(0).first, at(0).second, at(1).first, at(1).second, links[0]);
      } else if (values && rest[0] == "ZRV_FDIV") {
        Dividend(at(0).first, at(0).second);
      } else if (values) {
        grid[0] = std::min(Grid(at(0).first, at(0).second), Grid(at(1).first, at(1).second));
      } else if (!root && operand_regs.size() == 3) {
        const int product = Factors(at(0).first, at(0).second, at(1).first, at(1).second, links[0]);
        links[0].addend = Addend(at(2).first, at(2).second);
        NoteAddend(links[0], at(2).first, at(2).second);
        grid[0] = std::min(product, links[0].addend);
      }
      const std::string fin = Finite();
      if (values) value += fin + ", " + (rest[0] == "ZRV_FDIV" ? fin : std::string("0")) + ");";
      else value += fin + ", " + fin + ");";
      statement = Local(d) + " = " + value;
    } else if (on_values) {
      // A product or quotient that is the first word to change the minimum
      // gives it its magnitude (1, MinimumUse); one whose value is its own
      // magnitude (a square, or of two values not negative) takes no
      // absolute value (2).
      const bool sum = values && Sum(rest[0]), product = values && !sum;
      const bool square = product && rest[0] == "ZRV_FMUL" && rest[2] == rest[3];
      const bool keeps_sign = rest[0] == "ZRV_FADD" || rest[0] == "ZRV_FMUL" || rest[0] == "ZRV_FDIV";
      not_negative = root || square || (values && keeps_sign && operands_not_negative);
      // A quotient of a dividend an earlier word made (which may be a
      // residue that cancelled to zero) leaves a zero dividend out (8).
      const bool made = rest[0] == "ZRV_FDIV" && !operand_regs.empty() && (written_ >> operand_regs[0] & 1u);
      use = {0, kind(single, false), sum, product, (product && not_negative ? 2u : 0u) | (made ? 8u : 0u), 1u};
      // A product by a whole number takes no magnitude (4), only its result
      // times zero: every double is a whole multiple of 2^-1074, and so is
      // its product by a whole number, which below the smallest normal has
      // fewer than 53 significant bits. The product is then exact, and an
      // exact tiny result raises no underflow with FPCR at its default, as
      // the gate asks (a reduction by k quarter turns keeps its run at k = 0,
      // where a magnitude would have been zero).
      const bool by_whole = product && !single && rest[0] == "ZRV_FMUL" && HasWholeFactor(operands);
      if (by_whole)
        use.kind = 4u;
      else if (product && !single && !not_negative && rest[0] == "ZRV_FMUL" && ScaledScalarProduct(operands))
        UseScale(use, 4u, 0);
      else if (product && !single && !not_negative && rest[0] == "ZRV_FMUL" && operands.size() == 2)
        term = OpenFactorTerm(d, 0u, {ScalarFactorSide(operands[0], operands[1]),
                                      ScalarFactorSide(operands[1], operands[0])});
      if (square && !single && use.kind == 0u) NoteSquare(operands[0]);
      held = product && !single && !by_whole;
      if (values) value += std::string(by_whole ? "4" : product ? kFirstMark : "0") + ", ";
      statement = Local(d) + " = " + value + Accumulators(single, false) + ");";
    } else {
      statement = "_okn &= " + value + "&" + Local(d) + ");";
      flag_ = true;
    }
    // A single fused product's result is a NaN or an infinity where an
    // operand is one too.
    if (values || root || (single && on_values)) produced = {true, single, false, 1u};
  }
  Write(d);
  if (term >= 0) factor_terms_[static_cast<size_t>(term)].value = value_of_[d];
  if (whole) whole64_ |= 1u << d;
  if (produced.any && produced.single) {
    Nonzero(d, produced.vector ? produced.lanes : 1u);
    if (!produced.vector || banded) {
      ValueOf(d).grid = grid;
      ValueOf(d).link = links;
    }
  }
  if (not_negative) (single ? not_negative32_ : not_negative64_) |= 1u << d;
  if (held) held_[use.kind] |= 1u << d;
  if (produced.any) Produce(d, produced.single, produced.vector, produced.lanes);
  if (use.kind < 4u) {
    use.statement = statements_.size();
    uses_.push_back(use);
  }
  statements_.push_back(statement);
  ++words_;
  return true;
}

// FCVTZS and FCVTZU of a scalar into a general register: under the run's
// gate only a value outside the integer's range raises a flag that may not
// be set, and there the word refuses the run; a NaN or an infinity lies
// outside, so the word takes its operand whole. The integer waits in a
// local that a kept run stores into the register after the run's stores
// (the register's old value is what the run's words read before). It does
// not count among the run's words: with one other word it saves one gate
// test, and at `nbody`'s one conversion behind its loops the run's locals
// made the host compiler spill more in the loops (+0.5 % host
// instructions).
bool FpRun::AddGeneralConversion(bool single, const std::vector<std::string>& operands) {
  unsigned x = 0;
  std::string value;
  if (operands.size() != 3 || !GeneralAddress(operands[0], x) || (general_written_ >> x & 1u)) return false;
  const FpRun before = *this;
  if (!ScalarOperand(operands[1], value, single ? 32u : 64u, true)) {
    *this = before;
    return false;
  }
  general_written_ |= 1u << x;
  statements_.push_back(std::string("_okn &= ") + (single ? "zrv_fpx_gcvtz32(" : "zrv_fpx_gcvtz64(") + value +
                        ", " + operands[2] + ", &" + GeneralLocal(x) + ");");
  flag_ = true;
  return true;
}

// FCMP and FCMPE, against a register or zero: the run is kept only where
// the operands are ordered (no NaN, so no flag is raised; the run's gate
// has FPCR at its default), and where it is kept it sets the flags from the
// less and equal tests of its last compare, taken where the compare stands.
// A compare takes no result into one of its own (an infinity compares as
// any number does): it leaves every result's own test in place.
bool FpRun::AddCompare(bool single, const std::vector<std::string>& operands) {
  if (operands.size() != 2) return false;
  const FpRun before = *this;
  const unsigned bits = single ? 32u : 64u;
  std::string a, b = operands[1];
  if (!ScalarOperand(operands[0], a, bits, false) || (b != "0" && !ScalarOperand(operands[1], b, bits, false))) {
    *this = before;
    return false;
  }
  const std::string width = single ? "32(" : "64(", pair = a + ", " + b + ");";
  statements_.push_back("_okn &= zrv_fpx_fcmp" + width + "1u, " + pair + " _fln = zrv_fpx_lt" + width + pair +
                        " _flz = zrv_fpx_eq" + width + pair);
  flag_ = true;
  compare_ = true;
  ++words_;
  return true;
}

// A load of one SIMD&FP register from guest memory in the direct memory
// mode's text: a scalar B, H, S or D ("{ { uint64_t _v=dudori_loadNN(c,A);
// c->vreg[T][0]=_v; c->vreg[T][1]=0; } }"), a pair of S or D registers
// (PairLoad) or a whole Q ("{ memcpy(c->vreg[T],(const void*)ZR_MEM_AT(A),16);
// }"), whose address A reads general registers alone. It goes to the locals
// of the registers where it stands.
bool FpRun::AddLoad(const std::string& access) {
  if (ScanRegisterText(access).read & general_written_) return false;
  std::string text = access, opening, base, offset;
  if (!PeelBaseOffset(text, opening, base, offset)) return false;
  static const std::string kScalar = "{ { uint64_t _v=dudori_load", kWhole = "{ memcpy(c->vreg[";
  std::string statement, address;
  unsigned t = 0, bytes = 16;
  int second = -1;  // a pair's second register
  if (PairLoad(text, address, t, second, bytes, statement)) {
  } else if (text.rfind(kScalar, 0) == 0) {
    const size_t open = text.find("(c,", kScalar.size());
    const size_t close = text.find("); c->vreg[", kScalar.size());
    if (open == std::string::npos || close == std::string::npos || open > close) return false;
    const std::string width = text.substr(kScalar.size(), open - kScalar.size());
    if (width != "8" && width != "16" && width != "32" && width != "64") return false;
    const size_t bracket = text.find(']', close + 11);
    if (bracket == std::string::npos || !RegisterNumber(text.substr(close + 11, bracket - close - 11), t)) return false;
    const std::string reg = std::to_string(t);
    if (text.substr(close) != "); c->vreg[" + reg + "][0]=_v; c->vreg[" + reg + "][1]=0; } }") return false;
    address = text.substr(open + 3, close - open - 3);
    bytes = static_cast<unsigned>(std::stoul(width)) / 8;
    // A D or S register's bits loaded as a floating-point value (a copy,
    // which keeps every bit), so that the host keeps it in a vector register
    // rather than a general one its uses would move it out of.
    if (width == "64")
      statement = "{ double _d; memcpy(&_d, (const void*)ZR_MEM_AT(" + address + "), 8); " + Local(t) +
                  " = (zrv_u32x4)(zrv_f64x2){_d, 0.0}; }";
    else if (width == "32")
      statement = "{ float _f; memcpy(&_f, (const void*)ZR_MEM_AT(" + address + "), 4); " + Local(t) +
                  " = (zrv_u32x4)(zrv_f32x4){_f, 0.0f, 0.0f, 0.0f}; }";
    else
      statement = Local(t) + " = (zrv_u32x4)(zrv_u64x2){dudori_load" + width + "(c," + address + "), 0};";
  } else if (text.rfind(kWhole, 0) == 0) {
    const size_t bracket = text.find(']', kWhole.size());
    if (bracket == std::string::npos || !RegisterNumber(text.substr(kWhole.size(), bracket - kWhole.size()), t))
      return false;
    const std::string at = "],(const void*)ZR_MEM_AT(", end = "),16); }";
    if (text.compare(bracket, at.size(), at) != 0 || text.size() < bracket + at.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
      return false;
    address = text.substr(bracket + at.size(), text.size() - end.size() - bracket - at.size());
    statement = "memcpy(&" + Local(t) + ", (const void*)ZR_MEM_AT(" + address + "), 16);";
  } else {
    return false;
  }
  if (!PlainAddress(address)) return false;
  // A store before the load is not made yet: the load goes on only where it
  // cannot read the store's bytes. At one base register (which no word of a
  // run writes) the offsets tell; at another the run is kept only where
  // the bytes are apart, tested once for the nearby loads and stores of
  // each two bases.
  const Access load = MemoryAccess(address, base, offset, bytes);
  std::vector<Apart> apart = apart_;
  for (const Access& store : stored_) {
    if (store.base == load.base) {
      if (OffsetsMeet(load.offset, load.bytes, store.offset, store.bytes)) return false;
      continue;
    }
    const long long from = std::stoll(load.offset), at = std::stoll(store.offset);
    Apart both{load.base, store.base, from, from + load.bytes, at, at + store.bytes};
    auto near = [&](const Apart& a) {
      return a.load_base == both.load_base && a.store_base == both.store_base &&
             std::max(a.load_end, both.load_end) - std::min(a.load_from, both.load_from) <= kApartSpan &&
             std::max(a.store_end, both.store_end) - std::min(a.store_from, both.store_from) <= kApartSpan;
    };
    auto found = std::find_if(apart.begin(), apart.end(), near);
    if (found == apart.end()) {
      apart.push_back(both);
      continue;
    }
    found->load_from = std::min(found->load_from, both.load_from);
    found->load_end = std::max(found->load_end, both.load_end);
    found->store_from = std::min(found->store_from, both.store_from);
    found->store_end = std::max(found->store_end, both.store_end);
  }
  apart_ = apart;
  Write(t);
  // A register's bytes of the load (each of a pair's half).
  const unsigned each = second >= 0 ? bytes / 2 : bytes;
  Nonzero(t, each == 16 ? 15u : each == 8 ? 3u : 1u);
  if (second >= 0) {
    Write(static_cast<unsigned>(second));
    Nonzero(static_cast<unsigned>(second), each == 16 ? 15u : each == 8 ? 3u : 1u);
  }
  statements_.push_back(InOpening(opening, statement));
  return true;
}

// LDP of two S or D registers, the text after its base and offset ("{ {
// uint64_t _p0,_p1; dudori_ldpNN(c,A,&_p0,&_p1); c->vreg[T][0]=_p0;
// c->vreg[T][1]=0; c->vreg[U][0]=_p1; c->vreg[U][1]=0; }}"): its address,
// registers, bytes and the statement that loads both words, each as a
// floating-point value, into the locals of T and U. A pair that names one
// register twice is left to its words.
bool FpRun::PairLoad(const std::string& text, std::string& address, unsigned& t, int& u, unsigned& bytes,
                     std::string& statement) {
  static const std::string kPair = "{ { uint64_t _p0,_p1; dudori_ldp", kCall = "(c,", kEnd = ",&_p0,&_p1); ";
  if (text.rfind(kPair, 0) != 0) return false;
  const std::string width = text.substr(kPair.size(), 2);
  const size_t end = text.find(kEnd, kPair.size());
  if ((width != "32" && width != "64") || text.compare(kPair.size() + 2, kCall.size(), kCall) != 0 ||
      end == std::string::npos)
    return false;
  const size_t first = end + kEnd.size() + 8, close = text.find(']', first);
  unsigned second = 0;
  if (text.compare(end + kEnd.size(), 8, "c->vreg[") != 0 || close == std::string::npos ||
      !RegisterNumber(text.substr(first, close - first), t))
    return false;
  const std::string n = std::to_string(t);
  const std::string lead = "[0]=_p0; c->vreg[" + n + "][1]=0; c->vreg[";
  const size_t other = close + 1 + lead.size(), other_close = text.find(']', other);
  if (text.compare(close + 1, lead.size(), lead) != 0 || other_close == std::string::npos ||
      !RegisterNumber(text.substr(other, other_close - other), second) || second == t)
    return false;
  const std::string m = std::to_string(second);
  if (text.substr(end + kEnd.size()) != "c->vreg[" + n + "][0]=_p0; c->vreg[" + n + "][1]=0; c->vreg[" + m +
                                            "][0]=_p1; c->vreg[" + m + "][1]=0; }}")
    return false;
  address = text.substr(kPair.size() + 2 + kCall.size(), end - kPair.size() - 2 - kCall.size());
  const bool wide = width == "64";
  bytes = wide ? 16 : 8;
  u = static_cast<int>(second);
  const std::string type = wide ? "double" : "float", size = wide ? "8" : "4";
  const std::string vector = wide ? "(zrv_u32x4)(zrv_f64x2){" : "(zrv_u32x4)(zrv_f32x4){";
  const std::string rest = wide ? ", 0.0}" : ", 0.0f, 0.0f, 0.0f}";
  statement = "{ " + type + " _e0, _e1; memcpy(&_e0, (const void*)ZR_MEM_AT(" + address + "), " + size +
              "); memcpy(&_e1, (const void*)ZR_MEM_AT((" + address + ")+" + size + "), " + size + "); " +
              Local(t) + " = " + vector + "_e0" + rest + "; " + Local(second) + " = " + vector + "_e1" + rest + "; }";
  return true;
}

// A store of one SIMD&FP register to guest memory in the direct memory
// mode's text, B, H, S or D ("{ { uint64_t _v=0; memcpy(&_v,&c->vreg[T][0],W);
// dudori_storeNN(c,A,_v); } }"), a pair of S or D registers ("{ { uint64_t
// _p0=0,_p1=0; memcpy(&_p0,&c->vreg[T][0],W); memcpy(&_p1,&c->vreg[U][0],W);
// dudori_stpNN(c,A,_p0,_p1); }}") or Q ("{ memcpy((void*)ZR_MEM_AT(A),
// c->vreg[T],16); }"). The value is taken where the store stands and the
// store made when the run is kept, after the run's loads as before.
bool FpRun::AddStore(const std::string& access) {
  if (statements_.empty() || (ScanRegisterText(access).read & general_written_)) return false;
  std::string text = access, opening, base, offset;
  if (!PeelBaseOffset(text, opening, base, offset)) return false;
  static const std::string kScalar = "{ { uint64_t _v=0; memcpy(&_v,&c->vreg[", kWhole = "{ memcpy((void*)ZR_MEM_AT(";
  static const std::string kPair = "{ { uint64_t _p0=0,_p1=0; memcpy(&_p0,&c->vreg[";
  const std::string value = "_s" + std::to_string(deferred_.size());
  unsigned t = 0;
  if (text.rfind(kScalar, 0) == 0) {
    const size_t bracket = text.find("][0],", kScalar.size());
    if (bracket == std::string::npos || !RegisterNumber(text.substr(kScalar.size(), bracket - kScalar.size()), t))
      return false;
    const size_t call = text.find("); dudori_store", bracket);
    if (call == std::string::npos) return false;
    const std::string bytes = text.substr(bracket + 5, call - bracket - 5);
    const size_t open = text.find("(c,", call);
    const std::string end = ",_v); } }";
    if (open == std::string::npos || text.size() < open + 3 + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
      return false;
    const std::string width = text.substr(call + 15, open - call - 15);
    if (std::to_string(std::stoul("0" + bytes) * 8) != width || (width != "8" && width != "16" && width != "32" &&
                                                                   width != "64"))
      return false;
    const std::string address = text.substr(open + 3, text.size() - end.size() - open - 3);
    if (!PlainAddress(address)) return false;
    Read(t);
    stored_.push_back(MemoryAccess(address, base, offset, static_cast<unsigned>(std::stoul(width)) / 8));
    statements_.push_back(value + " = " + Local(t) + ";");
    deferred_.push_back(
        InOpening(opening, "dudori_store" + width + "(c," + address + ",zrv_fpx_half(" + value + ", 0));"));
  } else if (text.rfind(kPair, 0) == 0) {
    // STP of two S or D registers: both values in one local, the pair's
    // two words stored from its halves.
    const size_t first = kPair.size(), close = text.find("][0],", first);
    if (close == std::string::npos || !RegisterNumber(text.substr(first, close - first), t)) return false;
    const std::string size = text.substr(close + 5, 1);
    const std::string second = "); memcpy(&_p1,&c->vreg[";
    const size_t other = close + 6, other_close = text.find("][0],", other + second.size());
    unsigned u = 0;
    if ((size != "4" && size != "8") || text.compare(other, second.size(), second) != 0 ||
        other_close == std::string::npos ||
        !RegisterNumber(text.substr(other + second.size(), other_close - other - second.size()), u))
      return false;
    const std::string width = size == "8" ? "64" : "32", call = "," + size + "); dudori_stp" + width + "(c,";
    const std::string end = ",_p0,_p1); }}";
    if (text.compare(other_close + 4, call.size(), call) != 0 || text.size() < other_close + 4 + call.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
      return false;
    const size_t from = other_close + 4 + call.size();
    const std::string address = text.substr(from, text.size() - end.size() - from);
    if (!PlainAddress(address)) return false;
    Read(t);
    Read(u);
    stored_.push_back(MemoryAccess(address, base, offset, size == "8" ? 16u : 8u));
    statements_.push_back(value + " = (zrv_u32x4)(zrv_u64x2){zrv_fpx_half(" + Local(t) + ", 0), zrv_fpx_half(" +
                          Local(u) + ", 0)};");
    deferred_.push_back(InOpening(opening, "dudori_stp" + width + "(c," + address + ",zrv_fpx_half(" + value +
                                               ", 0),zrv_fpx_half(" + value + ", 1));"));
  } else if (text.rfind(kWhole, 0) == 0) {
    const std::string at = "),c->vreg[", end = "],16); }";
    const size_t comma = text.rfind(at);
    if (comma == std::string::npos || comma < kWhole.size() || text.size() < comma + at.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0 ||
        !RegisterNumber(text.substr(comma + at.size(), text.size() - end.size() - comma - at.size()), t))
      return false;
    const std::string address = text.substr(kWhole.size(), comma - kWhole.size());
    if (!PlainAddress(address)) return false;
    Read(t);
    stored_.push_back(MemoryAccess(address, base, offset, 16));
    statements_.push_back(value + " = " + Local(t) + ";");
    deferred_.push_back(InOpening(opening, "memcpy((void*)ZR_MEM_AT(" + address + "), &" + value + ", 16);"));
  } else {
    return false;
  }
  return true;
}

// A vector word on register values alone: its text runs on copies of the
// registers it names, "c->vreg[N]" becoming "_tN", taken from the run's
// locals and written back to those it may write (as the register passes
// read the text).
bool FpRun::AddVector(const std::string& text, uint32_t word) {
  if (statements_.empty()) return false;  // not in front of the run
  if (!OnVectorRegistersAlone(text)) return false;
  const RegisterText scan = ScanRegisterText(text);
  const uint32_t named = static_cast<uint32_t>((scan.read | scan.may_write) >> 32);
  const uint32_t written = static_cast<uint32_t>(scan.may_write >> 32);
  // A register the text writes whole and does not read needs no value.
  const uint32_t fresh = static_cast<uint32_t>((scan.must_write & ~scan.read) >> 32);
  if (!scan.plain || scan.vectors_through_record || named == 0 || ((scan.read | scan.may_write) & kGeneralRegisters))
    return false;
  std::string declared, in, out;
  for (unsigned r = 0; r < 32; ++r) {
    if (!(named >> r & 1u)) continue;
    const std::string t = "_t" + std::to_string(r);
    declared += (declared.empty() ? "uint64_t " : ", ") + t + "[2]";
    if (!(fresh >> r & 1u)) in += " memcpy(" + t + ", &" + Local(r) + ", 16);";
    if (written >> r & 1u) out += " memcpy(&" + Local(r) + ", " + t + ", 16);";
  }
  std::string body = text;
  for (unsigned r = 0; r < 32; ++r) {
    const std::string name = "c->vreg[" + std::to_string(r) + "]", copy = "_t" + std::to_string(r);
    for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + copy.size()))
      body.replace(at, name.size(), copy);
  }
  for (unsigned r = 0; r < 32; ++r)
    if ((named & ~fresh) >> r & 1u) Read(r);
  // DUP (element) of a single to a scalar, MOV Sd, Vn.S[i]: the lane and
  // zeros.
  const bool lane_move = (word & 0xffe7fc00u) == 0x5e040400u;
  const unsigned from = word >> 5 & 31u, lane = word >> 19 & 3u;
  const int source = lane_move ? value_of_[from] : -1;
  unsigned double_from = 0, double_lane = 0;
  const DoubleLane double_source =
      DoubleLaneMove(word, double_from, double_lane) && value_of_[double_from] >= 0
          ? DoubleOrigin(double_from, double_lane)
          : DoubleLane{-1, 0u};
  for (unsigned r = 0; r < 32; ++r)
    if (written >> r & 1u) Write(r);
  if (double_source.first >= 0) NoteDoubleLaneCopy(word & 31u, double_source);
  if (source >= 0) {
    Value& copy = ValueOf(word & 31u);
    copy.nonzero = 1u;
    copy.copy_of = source;
    copy.copy_lane = lane;
    copy.grid[0] = values_[static_cast<size_t>(source)].grid[lane];
  }
  statements_.push_back("{ " + declared + ";" + in + " " + body + out + " }");
  return true;
}

// The test's 2^-40 stands for 2^(level+23) on a value scaled by
// 2^(kBandGrid-level) (zrv_fpx_band_scale32, exact).
// The lanes at a raised level take the second accumulator, unscaled.
std::string FpRun::BandOperand(const Value& v) {
  std::string scales;
  bool scaled = false;
  for (unsigned lane = 0; lane < 4; ++lane) {
    const bool scalable = (v.tested >> lane & 1u) && !RaisedLevel(v.level[lane]);
    const int power = scalable ? kBandGrid - v.level[lane] : 0;
    if (power < 0) throw std::logic_error("a band test above its grid");
    scaled = scaled || power > 0;
    scales += std::string(lane ? ", " : "") + "0x1p" + std::to_string(power) + "f";
  }
  if (!scaled) return Local(v.reg);
  return "zrv_fpx_band_scale32(" + Local(v.reg) + ", (zrv_f32x4){" + scales + "})";
}

bool FpRun::Band() const {
  for (const Value& v : values_)
    if (v.tested & v.nonzero & ~RaisedLanes(v)) return true;
  return false;
}

bool FpRun::BandRaised() const {
  for (const Value& v : values_)
    if (v.tested & v.nonzero & RaisedLanes(v)) return true;
  return false;
}

uint32_t FpRun::RaisedLanes(const Value& v) {
  uint32_t lanes = 0;
  for (unsigned lane = 0; lane < 4; ++lane)
    if (RaisedLevel(v.level[lane])) lanes |= 1u << lane;
  return lanes;
}

void FpRun::AddLocals(FpRunLocals& locals) const {
  locals.registers |= loaded_ | written_;
  locals.generals |= general_written_;
  locals.sums |= SumsWithTerms();
  locals.lanes = locals.lanes || lanes_;
  locals.flag = locals.flag || flag_;
  locals.compare = locals.compare || compare_;
  locals.band = locals.band || Band();
  locals.raised = locals.raised || BandRaised();
  locals.stores = std::max(locals.stores, deferred_.size());
}

std::string FpRun::FiniteChains() {
  std::string names;
  for (unsigned k = 0; k < kChains; ++k) names += (k ? ", " : "") + FiniteChain(k);
  return names;
}

std::string FpRunLocals::Text() const {
  std::string text;
  auto declare = [&text](const std::string& type, const std::string& names) {
    if (!names.empty()) text += " " + type + " " + names + ";";
  };
  std::string vectors = lanes ? "_ok" : "";
  if (band) vectors += vectors.empty() ? "_bf" : ", _bf";
  if (raised) vectors += vectors.empty() ? "_bfr" : ", _bfr";
  for (unsigned r = 0; r < 32; ++r)
    if (registers >> r & 1u) vectors += (vectors.empty() ? "" : ", ") + Local(r);
  for (size_t i = 0; i < stores; ++i) vectors += (vectors.empty() ? "_s" : ", _s") + std::to_string(i);
  declare("zrv_u32x4", vectors);
  std::string generals_text;
  for (unsigned r = 0; r < 31; ++r)
    if (generals >> r & 1u) generals_text += (generals_text.empty() ? "" : ", ") + GeneralLocal(r);
  declare("uint64_t", generals_text);
  if (flag) declare("int", "_okn");
  if (compare) declare("uint8_t", "_fln, _flz");
  for (unsigned kind = 0; kind < 4; ++kind)
    if (sums >> kind & 1u)
      declare(kAccumulators[kind].type, kind == 1 ? FpRun::FiniteChains() : kAccumulators[kind].least);
  return text.empty() ? text : "   " + text + "\n";
}

// The finite tests of scalar single results (`_lf`: a zero while every
// result is finite, a NaN once one is not) spread over up to kChains
// accumulators in turn, one for every kChainLength results, and summed in
// the run's test (a NaN stays one, zeros stay zeros): on one chain of
// dependent fused multiply-adds a long run waited for the whole chain at
// its test.
void FpRun::SpreadFiniteTests(std::vector<std::string>& statements, std::string& text, std::string& test) {
  const Accumulator& n = kAccumulators[1];
  const std::string least = std::string("&") + n.least, whole = std::string(n.test) + "(" + n.least + ")";
  const size_t at = test.find(whole);
  if (at == std::string::npos) return;
  // The places of the accumulator's names in each statement.
  std::vector<std::vector<size_t>> names(statements.size());
  unsigned named = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& statement = statements[i];
    for (size_t from = statement.find(least); from != std::string::npos; from = statement.find(least, from + 1)) {
      const size_t end = from + least.size();
      if (end == statement.size() || !IdentifierChar(statement[end])) names[i].push_back(from + 1);
    }
    if (!names[i].empty()) ++named;
  }
  // A short chain costs less than the sum of more.
  const unsigned chains = std::min(kChains, named / kChainLength);
  if (chains < 2) return;
  unsigned turn = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (names[i].empty()) continue;
    const std::string chain = FiniteChain(turn++ % chains);
    for (auto name = names[i].rbegin(); name != names[i].rend(); ++name)
      statements[i].replace(*name, least.size() - 1, chain);
  }
  std::string sum = n.least;
  for (unsigned k = 1; k < chains; ++k) {
    text += "        " + FiniteChain(k) + " = " + n.init_least + ";\n";
    sum += " + " + FiniteChain(k);
  }
  // The sum's bits are tested; one chain keeps the compare of floats, which
  // the host compiler schedules better beside the band test (`frame`'s
  // particle integration 6 % slower by the bits).
  test.replace(at, whole.size(), "zrv_fpx_finite32_sum(" + sum + ")");
}

std::string FpRun::FiniteChain(unsigned k) {
  return kAccumulators[1].least + (k == 0 ? std::string() : std::to_string(k));
}

std::string FpRun::Text(const std::string& gate, const std::string& label, const std::string& kept,
                        bool kept_likely) const {
  if (statements_.empty()) throw std::logic_error("an empty floating-point run");
  // Indented as the function's statements are: a line "}" alone ends a
  // function. The locals are the function's (FpRunLocals).
  // The gate is open on the kept path: the host compiler then keeps the
  // run's hoisted values in registers across a loop rather than in stack
  // slots around the exact helpers' calls. (The end test marked so as well
  // made clang -O1 keep some of nbody's register copies in stack slots,
  // written half by half and read whole.)
  // A run whose results are all exact raises no flag under FPCR's default
  // whatever FPSR.IXC holds, and its values need no test (only its
  // accesses do).
  const bool exact = exact_ && !lanes_ && !flag_ && !compare_ && !Band() && !BandRaised();
  std::string text = "    if (DUDORI_LIKELY((" + gate + ") & " + (exact ? "1u" : "2u") + ")) {\n";
  if (lanes_) text += "        _ok = ~(zrv_u32x4){0, 0, 0, 0};\n";
  if (flag_) text += "        _okn = 1;\n";
  std::string test = lanes_ ? "zrv_fpx_all32(_ok, 4)" : "";
  if (flag_) test = test.empty() ? "_okn" : "_okn && " + test;
  const unsigned sums = SumsWithTerms();
  for (unsigned kind = 0; kind < 4; ++kind) {
    if (!(sums >> kind & 1u)) continue;
    const Accumulator& n = kAccumulators[kind];
    text += std::string("        ") + n.least + " = " + n.init_least + ";\n";
    test += std::string(test.empty() ? "" : " & ") + n.test + "(" + n.least + ")";
  }
  // A result whose every lane a later word takes into its own adds nothing
  // to the minimum.
  std::vector<std::string> statements = statements_;
  for (const Apart& apart : apart_) test += (test.empty() ? "(" : " & (") + apart.Test() + ")";
  for (const Result& result : results_) {
    if (result.lanes & ~result.consumed) continue;
    std::string& statement = statements[result.statement];
    const std::string fin = std::string("&") + result.fin + ", ";
    const size_t at = statement.find(fin);
    if (at != std::string::npos) statement.replace(at, fin.size(), "0, ");
  }
  // The products whose other factor's square the minimum holds take that
  // factor's term (fp_run_factor_terms.cpp).
  std::vector<MinimumUse> uses = uses_;
  TakeFactorTerms(statements, uses);
  // A scaling that serves one product only puts a product and a minimum
  // on the minimum's chain of dependent instructions, where the product's
  // own magnitude takes an absolute value beside it: there the product
  // takes its own and the scaling goes.
  std::map<size_t, unsigned> served;
  for (const MinimumUse& use : uses)
    if (use.scale != kNoScale) ++served[use.scale];
  for (MinimumUse& use : uses) {
    if (use.scale == kNoScale || served[use.scale] != 1) continue;
    statements[use.scale].clear();
    use.flags = use.own_flags;
    use.first = use.own_first;
  }
  // The first statement to change a minimum gives it its magnitudes where
  // it is a product or quotient: a sum changes it only by its result times
  // zero, which it may have left out above.
  unsigned changed = 0;
  for (const MinimumUse& use : uses) {
    std::string& statement = statements[use.statement];
    if (statement.empty()) continue;  // a scaling that went
    if (use.may_be_first) {
      const size_t at = statement.find(kFirstMark);
      if (at == std::string::npos) throw std::logic_error("a product without its flags");
      statement.replace(at, 1, std::to_string(use.flags | (changed >> use.kind & 1u ? 0u : use.first)));
    }
    const std::string least = kAccumulators[use.kind].least;
    if (!use.sum || statement.find("&" + least + ", &" + least) != std::string::npos) changed |= 1u << use.kind;
  }
  SpreadFiniteTests(statements, text, test);
  for (unsigned r : loads_) text += "        memcpy(&" + Local(r) + ", c->vreg[" + std::to_string(r) + "], 16);\n";
  // The band tests, each of the lanes in use that may be other than zero,
  // before its register changes next or at the run's end (the value is the
  // register's until then); those of low lanes alone four at once, each
  // four with the one due first and the others made by then.
  std::vector<std::string> banded(statements.size() + 1);
  std::vector<BandLow> low, low_raised;
  for (size_t k = 0; k < values_.size(); ++k) {
    const Value& v = values_[k];
    if ((v.tested & v.nonzero) == 0) continue;
    size_t due = statements.size();
    for (size_t next = k + 1; next < values_.size(); ++next)
      if (values_[next].reg == v.reg) {
        due = static_cast<size_t>(values_[next].statement);
        break;
      }
    for (const bool raised : {false, true}) {
      const uint32_t lanes = v.tested & v.nonzero & (raised ? RaisedLanes(v) : ~RaisedLanes(v));
      if (lanes == 0) continue;
      const std::string operand = raised ? Local(v.reg) : BandOperand(v);
      if (lanes == 1u) {
        (raised ? low_raised : low).push_back({static_cast<size_t>(v.statement + 1), due, operand});
        continue;
      }
      const uint32_t mask = (v.nonzero & ~lanes) == 0 ? 15u : lanes;
      banded[due] += std::string("        zrv_fpx_band32(") + (raised ? "&_bfr, " : "&_bf, ") + operand + ", " +
                     std::to_string(mask) + "u);\n";
    }
  }
  BandFours(low, "_bf", banded);
  BandFours(low_raised, "_bfr", banded);
  if (Band()) {
    text += "        _bf = ~(zrv_u32x4){0, 0, 0, 0};\n";
    test += std::string(test.empty() ? "" : " & ") + "zrv_fpx_banded32(_bf)";
  }
  if (BandRaised()) {
    text += "        _bfr = ~(zrv_u32x4){0, 0, 0, 0};\n";
    test += std::string(test.empty() ? "" : " & ") + "zrv_fpx_banded_raised32(_bfr)";
  }
  // (A scaling that went leaves its statement empty.)
  for (size_t i = 0; i < statements.size(); ++i)
    text += banded[i] + (statements[i].empty() ? std::string() : "        " + statements[i] + "\n");
  text += banded.back();
  // A register the run writes before reading it is stored in front of the
  // test: where the run is not kept its words write it again before any of
  // them reads it (nothing between them sees the record). The host compiler
  // then need not keep the register's earlier value for that path, which
  // in a loop that only leaves the copy for the loop's exit cost a store
  // at every pass.
  std::string early, late;
  for (unsigned r : stores_)
    (loaded_ >> r & 1u ? late : early) += " memcpy(c->vreg[" + std::to_string(r) + "], &" + Local(r) + ", 16);";
  if (!early.empty()) text += "       " + early + "\n";
  // A run of words that need no test (conversions from integers) is kept
  // whenever its gate is open.
  if (exact) {
    test.clear();
    for (const Apart& apart : apart_) test += (test.empty() ? "(" : " & (") + apart.Test() + ")";
  }
  if (test.empty()) test = "1";
  text += "        if (" + (kept_likely ? "DUDORI_LIKELY(" + test + ")" : test) + ") {";
  for (const std::string& store : deferred_) text += " " + store;
  if (compare_) text += " c->n=_fln; c->z=_flz; c->c=(uint8_t)!_fln; c->v=0;";
  for (unsigned r = 0; r < 31; ++r)
    if (general_written_ >> r & 1u) late += " c->x[" + std::to_string(r) + "] = " + GeneralLocal(r) + ";";
  return text + late + " " + kept + "goto " + label + "; }\n    }\n";
}

}  // namespace kestrune::simd

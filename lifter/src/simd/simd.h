// The host-vector emitter: Advanced SIMD words as C over the host compiler's
// vector types, and the generated header "zr_simd.h" that this C uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::simd {

// When the word is covered, appends one line "{ ...}\n" of host-vector C for
// it and returns true; otherwise appends nothing and returns false. Never
// throws for an uncovered word.
bool Emit(uint32_t insn, std::string& out);

// When the two words, one after the other with nothing between them, have
// one text that computes both (a pair of widening multiplies on the low and
// high halves of the same registers), appends it as one line "{ ...}\n" and
// returns true; otherwise appends nothing and returns false.
bool EmitPair(uint32_t first, uint32_t second, std::string& out);

// When a native floating-point fast path exists for the word, appends
// "{ if (!<attempt>) { <fallback> } }\n" and returns true; otherwise appends
// nothing and returns false. The attempt tests the gate state `gate` (a C
// expression of the value of ZRV_FPX_STATE(c), such as a variable that holds
// it for a run of instructions); the three-argument form tests
// ZRV_FPX_STATE(c) itself. FCMP and FCMPE get "{ if (<test>) { <the flags
// set> } else { <fallback> } }\n" instead.
bool EmitFp(uint32_t insn, const std::string& gate, const std::string& fallback, std::string& out);
bool EmitFp(uint32_t insn, const std::string& fallback, std::string& out);

// Consecutive floating-point words with native attempts, computed together
// on register values in locals and tested once: the run's text keeps every
// result only when every lane of every word is exact, and jumps past the
// words' own texts, which run one by one otherwise.
// The locals of a function's runs, declared once after its opening lines:
// a run's text only assigns them, so that its jump past the words leaves no
// block with declarations, whose exits the host compiler routes through a
// selector it does not fold at -O1.
struct FpRunLocals {
  uint32_t registers = 0;  // _vN
  uint32_t generals = 0;   // _gN, general registers' values stored where kept
  unsigned sums = 0;       // kinds of accumulators
  bool lanes = false, flag = false;
  bool compare = false;  // _fln, _flz: a compare's less and equal tests
  bool band = false;  // _bf, the band test of single operands
  bool raised = false;  // _bfr, the same at 2^-36
  size_t stores = 0;  // _sN, the values of deferred stores
  // The declaration line, empty when no run names anything.
  std::string Text() const;
};

class FpRun {
 public:
  // Adds the word when its native attempt has a form on locals; returns
  // false and leaves the run as it was otherwise.
  bool Add(uint32_t insn);
  // Adds a load of a SIMD&FP register (or a pair) from guest memory by its direct
  // memory text (one statement, without its comment line); false for any
  // other text and after a store at the same base register whose bytes it
  // may read. After a store at another base the run is kept only where the
  // load's bytes and the store's are apart.
  bool AddLoad(const std::string& text);
  // The same for a store of a SIMD&FP register, made only where the run is
  // kept, after the run's loads.
  bool AddStore(const std::string& text);
  // Adds a vector word whose text computes on SIMD&FP registers alone (lane
  // moves and permutes, integer vector words); false for any other text and
  // in front of the run's first word. `word` is the instruction: a single
  // moved from a lane to a scalar keeps what the run knows of the lane.
  bool AddVector(const std::string& text, uint32_t word);
  // The single-precision constants of registers where the run starts (bit n
  // of `known`: Vn's low lane holds bits[n], its others zeros): a value
  // the run reads from before it then lies on its constant's grid.
  void KnowSingles(uint32_t known, const std::array<uint32_t, 32>& bits) {
    known_singles_ = known;
    single_bits_ = bits;
  }
  // The registers whose low double is a whole number where the run starts
  // (bit n: Vn), which a scalar double product by it knows (HasWholeFactor).
  void KnowWholeDoubles(uint32_t whole) { whole_before_ = whole; }
  // The words with native attempts in the run, but for conversions into
  // general registers (AddGeneralConversion).
  size_t Size() const { return words_; }
  // The registers the run writes, each stored whole where the run is kept
  // (bit n: Vn).
  uint32_t Written() const { return written_; }
  // The general registers the run writes (bit n: Xn), each stored whole
  // where it is kept, after its stores and in front of `kept` (Text).
  uint32_t GeneralWritten() const { return general_written_; }
  // The flags the run sets where it is kept (as flag_liveness.h's masks):
  // all four after a compare.
  uint8_t Flags() const { return compare_ ? 15 : 0; }
  // The run's statements under the gate state `gate`, ending with the jump
  // to `label` where every result was kept, after the statements `kept`;
  // that end test marked likely where `kept_likely` (EndsSmallLoop).
  std::string Text(const std::string& gate, const std::string& label, const std::string& kept,
                   bool kept_likely = false) const;
  // Every attempt of the run is known at lift time to compute an exact
  // result (double_grids.h): the run then needs FPCR at its default alone
  // and no test of its values.
  void KnowExact() { exact_ = true; }
  // Only scalar double words are tested (one minimum, no lane masks, flags
  // or bands), and the run writes no register it reads (each it writes is
  // stored in front of its end test).
  bool ScalarDoubleFresh() const { return sums_ == 1u && !lanes_ && !flag_ && !Band() && !(loaded_ & written_); }
  // Adds the locals the run's text names.
  void AddLocals(FpRunLocals& locals) const;
  // The names of the finite tests' accumulators of scalar single results
  // (SpreadFiniteTests), declared together.
  static std::string FiniteChains();

 private:
  // A guest memory access of a run: its base and offset, and bytes.
  struct Access {
    std::string base, offset;
    unsigned bytes;
  };
  static Access MemoryAccess(const std::string& address, const std::string& base, const std::string& offset,
                             unsigned bytes);
  // Loads at one base after stores at another, as the byte ranges of their
  // offsets that hold them all, and the run's test that the two are apart.
  struct Apart {
    std::string load_base, store_base;
    long long load_from, load_end, store_from, store_end;
    std::string Test() const;
  };

  // A result tested on values: a statement that adds the result times zero
  // to the minimum `fin`, with the lanes it computes. A NaN or an
  // infinity stays one through a later sum, difference, product, fused
  // product or root (and as a dividend), which the run tests on its own
  // result: when later words of the run take every lane of the result so,
  // its own accumulation is left out.
  struct Result {
    size_t statement;
    const char* fin;
    unsigned bits;
    uint32_t lanes, consumed;
  };

  // The finite tests of scalar single results on up to kChains chains,
  // one for every kChainLength results (SpreadFiniteTests).
  static constexpr unsigned kChains = 4, kChainLength = 8;
  static std::string FiniteChain(unsigned k);
  static void SpreadFiniteTests(std::vector<std::string>& statements, std::string& text, std::string& test);
  void Read(unsigned reg);
  void Write(unsigned reg);
  bool NotNegative(const std::string& operand, bool single) const;
  // A later word takes `lanes` of the register's value, of `bits` wide
  // lanes, into a result of its own that a NaN or infinity in them makes
  // one too.
  void Consume(unsigned reg, unsigned bits, uint32_t lanes);
  // The statement about to be added gives the register a result tested on
  // values.
  void Produce(unsigned reg, bool single, bool vector, uint32_t lanes);
  // The register and the single lanes of the operand go to reg_out and
  // lanes_out where given.
  bool ScalarOperand(const std::string& operand, std::string& value, unsigned bits, bool consumed,
                     unsigned* reg_out = nullptr, uint32_t* lanes_out = nullptr);
  // The single-precision band test (zrv_fpx_band32) and the grids of
  // values: each value a register holds in the run, made by statement
  // `statement` (-1: read from the record in front of the run), with the
  // lanes that may be other than zero, those that take the test, and per
  // lane the exponent e of a power 2^e that the value is known to be a
  // whole multiple of (a zero, or a value at least 2^(e+23)), and the grid
  // the test of a lane gives (`level`: kBandGrid, or below it for a factor
  // whose partner is a whole number).
  static constexpr int kBandGrid = -63, kSubnormalGrid = -149, kNoGrid = -1000;
  static std::array<int, 4> UnknownGrid() { return {kNoGrid, kNoGrid, kNoGrid, kNoGrid}; }
  // A product whose grid a factor's test below kBandGrid gave (its partner
  // a whole number on the grid of 2^partner): asked for a coarser grid, the
  // product raises that factor's test instead of taking one of its own,
  // where its addend's grid (kNoAddend: none) allows.
  static constexpr int kNoAddend = 1000;
  struct Link {
    int value = -1;
    unsigned lane = 0;
    int partner = 0, addend = kNoAddend;
    // The product's factors and a fused product's addend (values and
    // lanes; -1: none), for RaisedGrid.
    std::array<std::pair<int, unsigned>, 3> terms = {{{-1, 0u}, {-1, 0u}, {-1, 0u}}};
  };
  using Links = std::array<Link, 4>;
  struct Value {
    int statement;
    unsigned reg;
    uint32_t nonzero, tested;
    std::array<int, 4> grid;
    int copy_of = -1;  // a value whose lane copy_lane this one's low lane is
    unsigned copy_lane = 0;
    std::array<int, 4> level = {kBandGrid, kBandGrid, kBandGrid, kBandGrid};
    Links link = {};
  };
  // A second band accumulator asks for zero or at least 2^-36 (the grid of
  // 2^kRaisedGrid): the factors of a product of products take it where
  // that puts the product's own product on 2^-149's grid.
  static constexpr int kRaisedGrid = -59;
  static bool RaisedLevel(int level) { return level > kBandGrid; }
  // The band test's operand for the lanes of a value: scaled where a lane
  // takes the test at a level below kBandGrid.
  static std::string BandOperand(const Value& v);
  void BandValue(size_t value, unsigned lane, int level);
  int RaisedTermGrid(std::pair<int, unsigned> term) const;
  int RaisedGrid(size_t value, unsigned lane) const;
  void Raise(size_t value, unsigned lane);
  bool RaisedFor(unsigned reg, unsigned lane, int partner);
  void NoteTerms(Link& link, unsigned x, unsigned lx, unsigned y, unsigned ly);
  void NoteAddend(Link& link, unsigned z, unsigned lane);
  bool BandRaised() const;
  static uint32_t RaisedLanes(const Value& v);
  Value& ValueOf(unsigned reg);
  void Banded(unsigned reg, unsigned lane, int level = kBandGrid);
  bool Tested(unsigned reg, unsigned lane);
  bool Raisable(unsigned reg, unsigned lane);
  void Nonzero(unsigned reg, uint32_t lanes);
  int Factors(unsigned x, unsigned lx, unsigned y, unsigned ly, Link& link);
  int Addend(unsigned z, unsigned lane);
  bool FromBefore(unsigned reg, unsigned lane);
  bool BandedVectorProduct(unsigned n, unsigned m, uint32_t element, int z, uint32_t lanes,
                           std::array<int, 4>& grid, Links& links);
  void Dividend(unsigned x, unsigned lane);
  int Grid(unsigned reg, unsigned lane);
  bool Band() const;
  // The finite test's accumulator of scalar single results.
  std::string Finite();
  // The grid of a single constant's last bit; kNoGrid for an infinity or
  // a NaN.
  static int ConstantGrid(uint32_t bits);
  uint32_t known_singles_ = 0;
  std::array<uint32_t, 32> single_bits_{};
  // Registers whose low double is a whole number: where the run starts, and
  // as the run's words leave them (read from before, or an integer's
  // conversion since).
  uint32_t whole_before_ = 0, whole64_ = 0;
  bool HasWholeFactor(const std::vector<std::string>& operands) const;
  std::vector<Value> values_;
  std::array<int, 32> value_of_ = FreshPending();
  // The arguments of a form tested on values: the value its result times
  // zero is added to and its minimum, both the run's minimum of the kind.
  std::string Accumulators(bool single, bool vector);
  unsigned ProductHint(unsigned n, unsigned m) const;

  // A statement naming a minimum of the kind: whether it changes it only by
  // its result times zero (a sum, which may leave that out), and for a
  // product or quotient that may give the minimum its first magnitudes
  // instead, its flags and the flag that says so, written where the mark
  // stands once the run knows which statement changes the minimum first.
  struct MinimumUse {
    size_t statement;
    unsigned kind;
    bool sum, may_be_first;
    unsigned flags, first;
    // A product that takes no magnitude of its own (ScaledProduct): the
    // scaling's statement, and the flags and first flag it has without it.
    size_t scale = kNoScale;
    unsigned own_flags = 0, own_first = 0;
  };
  static constexpr size_t kNoScale = ~size_t{0};
  // The product a statement about to be added is the one that `use`
  // describes, by the scaling ScaledProduct last took (in place of `flags`
  // and `first`).
  void UseScale(MinimumUse& use, unsigned flags, unsigned first) const;

  std::vector<std::string> statements_;
  std::vector<std::string> deferred_;  // the stores, made when kept
  std::vector<Access> stored_;         // their accesses
  std::vector<Apart> apart_;           // loads after stores at another base
  size_t words_ = 0;
  std::vector<unsigned> loads_, stores_;  // in the order first read, written
  uint32_t loaded_ = 0, written_ = 0;     // register masks
  uint32_t general_written_ = 0;          // general registers' (GeneralWritten)
  bool lanes_ = false, flag_ = false;     // forms tested by lane masks and by flags
  bool exact_ = false;                    // KnowExact
  bool compare_ = false;                  // the run holds a compare
  unsigned sums_ = 0;                     // kinds of accumulators in use
  // Registers whose low single or double value an earlier word of the run
  // left not negative (NotNegative).
  uint32_t not_negative32_ = 0, not_negative64_ = 0;
  std::vector<Result> results_;
  std::vector<MinimumUse> uses_;
  // Products by one double value (ScaledProduct): per kind of minimum the
  // registers whose values' magnitudes it holds (a scalar's low value), and
  // the lane of a register it was last scaled by with those registers then.
  struct Scale {
    int reg;
    unsigned lane;
    uint32_t held;
    size_t statement;  // the scaling's
  };
  bool ScaledProduct(unsigned kind, unsigned x, unsigned f, unsigned lane, bool start);
  static bool PairLoad(const std::string& text, std::string& address, unsigned& t, int& u, unsigned& bytes,
                       std::string& statement);
  bool ScaledScalarProduct(const std::vector<std::string>& operands);
  bool AddCompare(bool single, const std::vector<std::string>& operands);
  bool AddGeneralConversion(bool single, const std::vector<std::string>& operands);
  // Double products d*m whose factor d has its square in the scalar
  // minimum (fp_run_factor_terms.cpp): the lanes (value, lane) of the
  // squares it holds, a scalar copied from a double lane, and the products
  // that may take |m| * 2^-511 there in place of their own magnitudes.
  using DoubleLane = std::pair<int, unsigned>;
  struct FactorSide {
    std::vector<DoubleLane> squares;  // d's lanes
    std::vector<DoubleLane> factor;   // m's lanes
    std::string magnitude;            // the least magnitude of m's lanes, a double
    bool from_before = false;         // m the register's value from before the run
  };
  struct FactorTerm {
    size_t statement, product_use;  // the term's (empty unless taken), and the product's use
    unsigned reg;
    int value;  // the product's result
    unsigned own_kind;
    std::vector<FactorSide> sides;
    int taken = -1;  // the side taken, -2 the product's own magnitudes
  };
  std::vector<DoubleLane> squared_;
  std::vector<std::pair<int, DoubleLane>> double_copies_;
  std::vector<FactorTerm> factor_terms_;
  DoubleLane DoubleOrigin(unsigned reg, unsigned lane) const;
  bool SquareHeld(const std::vector<DoubleLane>& lanes) const;
  void NoteSquare(const std::string& operand);
  static bool DoubleLaneMove(uint32_t word, unsigned& from, unsigned& lane);
  void NoteDoubleLaneCopy(unsigned reg, DoubleLane source);
  int OpenFactorTerm(unsigned reg, unsigned own_kind, std::vector<FactorSide> sides);
  FactorSide ScalarFactorSide(const std::string& d, const std::string& m) const;
  FactorSide VectorFactorSide(unsigned d, uint32_t d_lanes, unsigned m, int m_element) const;
  int SideHeld(const FactorTerm& term) const;
  bool SharesFactor(const FactorTerm& term, const std::vector<DoubleLane>& factor) const;
  void SettleFactorTerm(FactorTerm& term);
  void SettleFactorTermOf(unsigned reg);
  void SettleFactorTermsIn(uint32_t regs);
  bool TermBefore(unsigned reg, size_t statement) const;
  bool TermHolds(unsigned reg) const;
  void TakeFactorTerms(std::vector<std::string>& statements, std::vector<MinimumUse>& uses) const;
  unsigned SumsWithTerms() const;
  std::array<uint32_t, 4> held_ = {0, 0, 0, 0};
  std::array<Scale, 4> scales_ = {{{-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}}};
  size_t last_scale_ = 0;  // the scaling ScaledProduct took last
  std::array<int, 32> pending_ = FreshPending();  // the result each register holds, -1 for none
  static std::array<int, 32> FreshPending() {
    std::array<int, 32> none;
    none.fill(-1);
    return none;
  }
};

// The complete text of "zr_simd.h", built once; the same string object on
// every call.
const std::string& Header();

}  // namespace kestrune::simd

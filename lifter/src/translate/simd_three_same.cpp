// Advanced SIMD integer three-same, vector and scalar: which arrangements
// each opcode accepts, and the texts of the arithmetic, logic, compare and
// pairwise forms. The saturating forms and the shifts by register are in
// simd_three_same_saturating.cpp.
#include "simd_three_same.h"

#include "simd_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

// Opcodes (bits 15-11) of the group.
enum : unsigned {
  kHalvingAdd = 0x00,
  kSaturatingAdd = 0x01,
  kRoundingHalvingAdd = 0x02,
  kBitwise = 0x03,
  kHalvingSub = 0x04,
  kSaturatingSub = 0x05,
  kCompareGreater = 0x06,
  kCompareGreaterEqual = 0x07,
  kShift = 0x08,
  kSaturatingShift = 0x09,
  kRoundingShift = 0x0a,
  kSaturatingRoundingShift = 0x0b,
  kMax = 0x0c,
  kMin = 0x0d,
  kAbsoluteDifference = 0x0e,
  kAbsoluteDifferenceAccumulate = 0x0f,
  kAddSub = 0x10,
  kTestEqual = 0x11,
  kMultiplyAccumulate = 0x12,
  kMultiply = 0x13,
  kMaxPairwise = 0x14,
  kMinPairwise = 0x15,
  kDoublingMultiplyHigh = 0x16,
  kAddPairwise = 0x17,
  kFirstFloatingPoint = 0x18,
};

unsigned Opcode(const Emission& e) { return e.Field(11, 5); }

// The vector arrangements the architecture allocates for the opcode.
bool AcceptsVector(unsigned opcode, bool u, unsigned size, bool q) {
  bool all_but_1d = size != 3 || q;
  switch (opcode) {
    case kBitwise: return true;
    case kCompareGreater:
    case kCompareGreaterEqual:
    case kAddSub:
    case kTestEqual:
    case kSaturatingAdd:
    case kSaturatingSub:
    case kShift:
    case kSaturatingShift:
    case kRoundingShift:
    case kSaturatingRoundingShift: return all_but_1d;
    case kAddPairwise: return !u && all_but_1d;
    case kMultiply: return !u && size < 3;  // PMUL is not translated
    case kDoublingMultiplyHigh: return size == 1 || size == 2;
    default: return size < 3;
  }
}

// The scalar sizes of the opcodes that have a scalar form.
bool AcceptsScalar(unsigned opcode, unsigned size) {
  switch (opcode) {
    case kCompareGreater:
    case kCompareGreaterEqual:
    case kAddSub:
    case kTestEqual:
    case kShift:
    case kRoundingShift: return size == 3;
    case kSaturatingAdd:
    case kSaturatingSub:
    case kSaturatingShift:
    case kSaturatingRoundingShift: return true;
    case kDoublingMultiplyHigh: return size == 1 || size == 2;
    default: return false;
  }
}

// " c->vreg[d][1]=0;" after a 64-bit vector result.
const char* ClearHighWhenHalf(bool q) { return q ? "" : " c->vreg[${d}][1]=0;"; }

// ADD, SUB, MUL.
std::string PlainLanewise(unsigned opcode, bool u, const SimdFields& f, const LaneText& t) {
  const char* lane = opcode == kMultiply ? "(${T})((uint64_t)_a[_i]*(uint64_t)_b[_i])"
                     : u                 ? "(${T})(_a[_i]-_b[_i])"
                                         : "(${T})(_a[_i]+_b[_i])";
  return t.Fill(std::string("{ ${T} _a[${L}],_b[${L}],_r[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                            "memcpy(_b,c->vreg[${m}],${W}); for(int _i=0;_i<${L};_i++) _r[_i]=") +
                lane + "; memcpy(c->vreg[${d}],_r,${W});" + ClearHighWhenHalf(f.q) + " }");
}

// MLA, MLS.
std::string MultiplyAccumulate(bool u, const SimdFields& f, const LaneText& t) {
  return t.Fill(std::string("{ ${T} _a[${L}],_b[${L}],_d[${L}],_r[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                            "memcpy(_b,c->vreg[${m}],${W}); memcpy(_d,c->vreg[${d}],${W}); "
                            "for(int _i=0;_i<${L};++_i) _r[_i]=(${T})((uint64_t)_d[_i]") +
                (u ? "-" : "+") + "(uint64_t)_a[_i]*(uint64_t)_b[_i]); memcpy(c->vreg[${d}],_r,${W});" +
                ClearHighWhenHalf(f.q) + " }");
}

// Halving adds and subtracts, absolute differences: lanes widened to int64_t.
std::string HalvingAndDifference(unsigned opcode, const LaneText& t) {
  bool accumulate = opcode == kAbsoluteDifferenceAccumulate;
  const char* op = (opcode == kHalvingAdd || opcode == kRoundingHalvingAdd) ? "+" : "-";
  const char* extra = opcode == kRoundingHalvingAdd ? "+1" : "";
  const char* lane = "_r[_j]=(${T})(_x<0?-((-_x+1)/2):_x/2);";
  if (opcode == kAbsoluteDifference) lane = "uint64_t _abs=(uint64_t)(_x<0?-_x:_x); _r[_j]=(${T})(_abs);";
  if (accumulate) lane = "uint64_t _abs=(uint64_t)(_x<0?-_x:_x); _r[_j]=(${T})((uint64_t)_r[_j]+_abs);";
  return t.Fill(std::string("{ ${S} _a[${L}]; ${T} _r[${L}]; memcpy(_a,c->vreg[${n}],${W}); ${S} _b[${L}]; "
                            "memcpy(_b,c->vreg[${m}],${W});") +
                (accumulate ? " memcpy(_r,c->vreg[${d}],${W});" : "") +
                " for(int _j=0;_j<${L};++_j) { int64_t _x=(int64_t)_a[_j]" + op + "(int64_t)_b[_j]" + extra +
                "; " + lane + " } memset(c->vreg[${d}],0,16); memcpy(c->vreg[${d}],_r,${W}); }");
}

// CMGT, CMHI (">"), CMGE, CMHS (">="), vector and scalar.
std::string CompareGreater(unsigned opcode, const LaneText& t) {
  return t.Fill(std::string("{ ${S} _a[${L}],_b[${L}]; ${T} _r[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                            "memcpy(_b,c->vreg[${m}],${W}); for(int _i=0;_i<${L};_i++) _r[_i]=(_a[_i]") +
                (opcode == kCompareGreater ? ">" : ">=") +
                "_b[_i])?(${T})~(${T})0:0; memset(c->vreg[${d}],0,16); memcpy(c->vreg[${d}],_r,${W}); }");
}

// CMTST, CMEQ, SMAX, UMAX, SMIN, UMIN.
std::string SelectAndTest(unsigned opcode, bool u, const LaneText& t) {
  const char* statement;
  if (opcode == kTestEqual) {
    statement = u ? "_r[_i]=(_a[_i]==_b[_i])?(${T})~(${T})0:(${T})0;"
                  : "_r[_i]=((_a[_i]&_b[_i])!=0)?(${T})~(${T})0:(${T})0;";
  } else if (opcode == kMax) {
    statement = u ? "_r[_i]=(_a[_i]>_b[_i])?_a[_i]:_b[_i];"
                  : "{ ${I} _x=(${I})_a[_i],_y=(${I})_b[_i]; _r[_i]=(${T})(_x>_y?_x:_y); }";
  } else {
    statement = u ? "_r[_i]=(_a[_i]<_b[_i])?_a[_i]:_b[_i];"
                  : "{ ${I} _x=(${I})_a[_i],_y=(${I})_b[_i]; _r[_i]=(${T})(_x<_y?_x:_y); }";
  }
  return t.Fill(std::string("{ ${T} _a[${L}],_b[${L}],_r[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                            "memcpy(_b,c->vreg[${m}],${W}); for(int _i=0;_i<${L};_i++) ") +
                statement + " c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],_r,${W}); }");
}

// One result lane of SMAXP, UMAXP, SMINP, UMINP or ADDP from the pair 2j,
// 2j+1 of the source array.
std::string PairText(unsigned opcode, const std::string& source) {
  std::string first = source + "[2*_j]", second = source + "[2*_j+1]";
  if (opcode == kAddPairwise) return "(${T})(" + first + "+" + second + ")";
  std::string op = opcode == kMaxPairwise ? ">" : "<";
  return first + op + second + "?" + first + ":" + second;
}

// Pairs of Vn fill the low half of the result lanes, pairs of Vm the high.
std::string Pairwise(unsigned opcode, const LaneText& t) {
  return t.Fill("{ ${S} _a[${L}],_r[${L}]={0}; ${S} _b[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                "memcpy(_b,c->vreg[${m}],${W}); for(int _j=0;_j<${H};++_j) { _r[_j]=" +
                PairText(opcode, "_a") + "; _r[_j+${H}]=" + PairText(opcode, "_b") +
                "; } memset(c->vreg[${d}],0,16); memcpy(c->vreg[${d}],_r,${W}); }");
}

// BSL (size 1), BIT (size 2), BIF (size 3) on half h of the registers.
std::string SelectHalf(unsigned size, const std::string& h) {
  std::string d = "c->vreg[${d}][" + h + "]", n = "c->vreg[${n}][" + h + "]", m = "c->vreg[${m}][" + h + "]";
  if (size == 1) return "(" + d + " & " + n + ") | (~" + d + " & " + m + ")";
  if (size == 2) return "(" + d + " & ~" + m + ") | (" + n + " & " + m + ")";
  return "(" + d + " & " + m + ") | (" + n + " & ~" + m + ")";
}

// AND, BIC, ORR, ORN, EOR, BSL, BIT, BIF on the two 64-bit halves; each
// half is written after its own reads.
std::string Bitwise(bool u, const SimdFields& f, const LaneText& t) {
  static const char* const kOperators[4] = {"&", "&~", "|", "|~"};
  if (!u || f.size == 0) {
    std::string op = u ? "^" : kOperators[f.size];
    return t.Fill("{ c->vreg[${d}][0]=c->vreg[${n}][0]" + op + "c->vreg[${m}][0]; c->vreg[${d}][1]=c->vreg[${n}][1]" +
                  op + "c->vreg[${m}][1];" + ClearHighWhenHalf(f.q) + " }");
  }
  std::string text = "{ c->vreg[${d}][0] = " + SelectHalf(f.size, "0") + "; ";
  text += f.q ? "c->vreg[${d}][1] = " + SelectHalf(f.size, "1") + ";" : std::string("c->vreg[${d}][1]=0;");
  return t.Fill(text + " }");
}

// Scalar ADD, SUB, CMTST, CMEQ on D registers.
std::string Scalar64(unsigned opcode, bool u, const LaneText& t) {
  const char* value = opcode == kAddSub ? (u ? "_a-_b" : "_a+_b") : (u ? "(_a==_b)?~0ULL:0" : "(_a&_b)?~0ULL:0");
  return t.Fill(std::string("{ uint64_t _a=c->vreg[${n}][0],_b=c->vreg[${m}][0]; c->vreg[${d}][0]=") + value +
                "; c->vreg[${d}][1]=0; }");
}

std::string ThreeSameText(unsigned opcode, const SimdFields& f) {
  unsigned bits = LaneBits(f.size);
  Lanes lanes = f.scalar ? ScalarLanes(bits) : VectorLanes(bits, f.q);
  // Sources are signed for U clear, except in ADDP.
  LaneText t = ArrangementText(lanes, !f.u && opcode != kAddPairwise, f);
  switch (opcode) {
    case kSaturatingAdd:
    case kSaturatingSub:
    case kDoublingMultiplyHigh: return SaturatingArithmeticText(opcode, f, lanes);
    case kShift:
    case kRoundingShift: return ShiftByRegisterText(opcode, f, lanes);
    case kSaturatingShift:
    case kSaturatingRoundingShift: return SaturatingShiftByRegisterText(opcode, f, lanes);
    case kAddSub: return f.scalar ? Scalar64(opcode, f.u, t) : PlainLanewise(opcode, f.u, f, t);
    case kMultiply: return PlainLanewise(opcode, f.u, f, t);
    case kMultiplyAccumulate: return MultiplyAccumulate(f.u, f, t);
    case kCompareGreater:
    case kCompareGreaterEqual: return CompareGreater(opcode, t);
    case kTestEqual: return f.scalar ? Scalar64(opcode, f.u, t) : SelectAndTest(opcode, f.u, t);
    case kMax:
    case kMin: return SelectAndTest(opcode, f.u, t);
    case kMaxPairwise:
    case kMinPairwise:
    case kAddPairwise: return Pairwise(opcode, t);
    case kBitwise: return Bitwise(f.u, f, t);
    default: return HalvingAndDifference(opcode, t);
  }
}

}  // namespace

Outcome TranslateSimdThreeSameInteger(Emission& e) {
  unsigned opcode = Opcode(e);
  if (IsFloatingPointSpace(e.insn()) || e.Bit(31) || opcode >= kFirstFloatingPoint) return Outcome::kDeclined;
  SimdFields f = ReadSimdFields(e);
  bool accepted = f.scalar ? AcceptsScalar(opcode, f.size) : AcceptsVector(opcode, f.u, f.size, f.q);
  if (!accepted) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  e.EmitLine(ThreeSameText(opcode, f));
  return Outcome::kDone;
}

Outcome TranslateSimdThreeSame(Emission& e) {
  if (Opcode(e) >= kFirstFloatingPoint) return RunGroup(Group::kSimdThreeSameFp, e);
  return TranslateSimdThreeSameInteger(e);
}

}  // namespace zunt::dudori

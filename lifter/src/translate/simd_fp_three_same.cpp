// Advanced SIMD floating point with two sources: the three-same forms
// (vector and scalar), the scalar pairwise forms and the reductions across
// lanes. Whole registers are copied into lane arrays of 16/S elements and the
// result array, zero beyond the lanes written, is stored as 16 bytes; the
// product and quotient forms copy only the bytes in use instead.
#include <string>

#include "translate/fp_exact.h"
#include "translate/simd_fp_groups.h"

namespace zunt::dudori {

const SimdFpFormat& SimdFpFormatOf(bool is_double) {
  static const SimdFpFormat kSingle{false, 4, "uint32_t", "0x80000000ULL", "0x7f800000ULL",
                                    "0x7fffffULL", "0x400000ULL"};
  static const SimdFpFormat kDouble{true, 8, "uint64_t", "0x8000000000000000ULL",
                                    "0x7ff0000000000000ULL", "0xfffffffffffffULL",
                                    "0x8000000000000ULL"};
  return is_double ? kDouble : kSingle;
}

namespace {

// The operands of one word: registers, format, lane count and array length.
struct FpOperands {
  const SimdFpFormat* f;
  std::string d, n, m;
  unsigned lanes;  // L
  unsigned array;  // A = 16/S
};

FpOperands ReadOperands(const Emission& e, unsigned lanes) {
  const SimdFpFormat& f = SimdFpFormatOf(e.Bit(22));
  return {&f, std::to_string(e.Field(0, 5)), std::to_string(e.Field(5, 5)),
          std::to_string(e.Field(16, 5)), lanes, 16u / f.bytes};
}

std::string Num(unsigned value) { return std::to_string(value); }

// "{ T _n[A],_m[A],_r[A]={0};" with the copies of both sources, in the
// spacing of the form (`spaced` puts a blank after each semicolon).
std::string WholeArrays(const FpOperands& o, bool spaced) {
  const std::string sep = spaced ? "; " : ";";
  const std::string a = Num(o.array);
  return std::string("{ ") + o.f->type + " _n[" + a + "],_m[" + a + "],_r[" + a + "]={0}" + sep +
         "memcpy(_n,c->vreg[" + o.n + "],16)" + sep + "memcpy(_m,c->vreg[" + o.m + "],16);";
}

// The operand texts of result lane i: lane i of n and m, or for the pairwise
// forms the pairs of m above n concatenated.
std::pair<std::string, std::string> LaneOperands(const FpOperands& o, unsigned i, bool pairwise) {
  if (!pairwise) return {ElementText("_n", i), ElementText("_m", i)};
  unsigned half = o.lanes / 2;
  if (o.lanes == 1 || i < half) return {ElementText("_n", 2 * i), ElementText("_n", 2 * i + 1)};
  unsigned j = i - half;
  return {ElementText("_m", 2 * j), ElementText("_m", 2 * j + 1)};
}

std::string LaneStore(const FpOperands& o, const std::string& target) {
  return target + "=(" + o.f->type + ")_v;";
}

// FADD, FSUB, FADDP: one exact addition per result lane.
void EmitAddLanes(Emission& e, const FpOperands& o, bool subtract, bool pairwise) {
  e.EmitLine(WholeArrays(o, false));
  for (unsigned i = 0; i < o.lanes; ++i) {
    auto [a, b] = LaneOperands(o, i, pairwise);
    e.EmitLine("{uint64_t _a=" + a + ",_b=" + b + ",_v=0;" +
               EmitFPAddSubValue(o.f->is_double, subtract) + LaneStore(o, ElementText("_r", i)) + "}");
  }
  e.EmitLine("memcpy(c->vreg[" + o.d + "],_r,16);}");
}

// FMAX, FMIN, FMAXNM, FMINNM and the pairwise forms.
void EmitMinMaxLanes(Emission& e, const FpOperands& o, bool minimum, bool number, bool pairwise) {
  e.EmitLine(WholeArrays(o, true));
  for (unsigned i = 0; i < o.lanes; ++i) {
    auto [a, b] = LaneOperands(o, i, pairwise);
    e.EmitLine(EmitFPMinMax(o.f->is_double, minimum, number, a, b,
                            LaneStore(o, ElementText("_r", i))));
  }
  e.EmitLine("memcpy(c->vreg[" + o.d + "],_r,16); }");
}

// FMAXV, FMINV, FMAXNMV, FMINNMV of four single lanes, reduced in pairs.
void EmitAcrossLanes(Emission& e, const FpOperands& o, bool minimum, bool number) {
  e.EmitLine(WholeArrays(o, true));
  auto reduce = [&](const std::string& a, const std::string& b, const std::string& target) {
    e.EmitLine(EmitFPMinMax(false, minimum, number, a, b, LaneStore(o, target)));
  };
  reduce("_n[0]", "_n[1]", "_n[0]");
  reduce("_n[2]", "_n[3]", "_n[2]");
  reduce("_n[0]", "_n[2]", "_r[0]");
  e.EmitLine("memcpy(c->vreg[" + o.d + "],_r,16); }");
}

// FMUL, FDIV, FMLA, FMLS over the bytes in use; FMLA and FMLS are fused.
enum class Product { kMul, kDiv, kMla, kMls };

void EmitProductLoop(Emission& e, const FpOperands& o, Product p, bool q) {
  const std::string l = Num(o.lanes);
  const std::string w = q ? "16" : "8";
  std::string line = std::string("{") + o.f->type + " _n[" + l + "],_m[" + l + "],_d[" + l +
                     "];memcpy(_n,c->vreg[" + o.n + "]," + w + ");memcpy(_m,c->vreg[" + o.m + "]," +
                     w + ");";
  bool accumulate = p == Product::kMla || p == Product::kMls;
  if (accumulate) line += "memcpy(_d,c->vreg[" + o.d + "]," + w + ");";
  line += "for(unsigned _j=0;_j<" + l + ";++_j){uint64_t _a=_n[_j],_b=_m[_j],";
  if (p == Product::kMul) {
    line += std::string("_z=(_a^_b)&") + o.f->sign + ",_v;";
  } else if (accumulate) {
    line += "_z=_d[_j],_v;";
  } else {
    line += "_v;";
  }
  e.EmitLine(line);
  if (p == Product::kMls) e.EmitLine(std::string("_a^=") + o.f->sign + ";");
  e.EmitLine(p == Product::kDiv ? EmitFPDivideValue(o.f->is_double)
                                : EmitFPMulAddValue(o.f->is_double, p == Product::kMul));
  e.EmitLine(std::string("_d[_j]=(") + o.f->type + ")_v;}memcpy(c->vreg[" + o.d + "],_d," + w + ");");
  if (!q) e.EmitLine("c->vreg[" + o.d + "][1]=0;");
  e.EmitLine("}");
}

// FCMEQ, FCMGE, FCMGT (register), vector: all-ones lanes where it holds.
void EmitCompareLanes(Emission& e, const FpOperands& o, const std::string& condition) {
  e.EmitLine(WholeArrays(o, true) + " for(int _i=0;_i<" + Num(o.lanes) + ";_i++) " +
             EmitFPCompareMask(o.f->is_double, condition, "_n[_i]", "_m[_i]",
                               LaneStore(o, "_r[_i]")) +
             " memcpy(c->vreg[" + o.d + "],_r,16); }");
}

// The scalar register compares: one element, the rest of the register zero.
void EmitCompareScalar(Emission& e, const FpOperands& o, const std::string& condition) {
  const SimdFpFormat& f = *o.f;
  const std::string s = Num(f.bytes);
  std::string t = std::string("{ ") + f.type + " _aa,_bb;memcpy(&_aa,c->vreg[" + o.n + "]," + s +
                  ");memcpy(&_bb,c->vreg[" + o.m + "]," + s +
                  ");uint64_t _a=_aa,_b=_bb,_r=0;const uint64_t _sign=" + f.sign + ",_exp=" + f.exp +
                  ",_frac=" + f.frac + ",_quiet=" + f.quiet + ";";
  t += fp_text::Flush("_a") + fp_text::Flush("_b");
  t += "int _an=(_a&_exp)==_exp&&(_a&_frac)!=0,_bn=(_b&_exp)==_exp&&(_b&_frac)!=0;";
  const bool eq = condition == "eq";
  t += std::string("if(_an||_bn) { if(") +
       (eq ? "(_an&&!(_a&_quiet))||(_bn&&!(_b&_quiet))" : "1") + ")c->fpsr|=1; }";
  t += " else { int _equal=_a==_b||!((_a|_b)&~_sign);"
       "int _greater=!_equal&&(((_a^_b)&_sign)?!(_a&_sign):(_a&_sign)?_a<_b:_a>_b);";
  const char* relation = eq ? "_equal" : condition == "ge" ? "_equal||_greater" : "_greater";
  t += std::string("if(") + relation + ")_r=" + (f.is_double ? "UINT64_MAX" : "UINT32_MAX") + "; }";
  t += "c->vreg[" + o.d + "][0]=_r;c->vreg[" + o.d + "][1]=0;}";
  e.EmitLine(t);
}

// FACGE, FACGT: magnitudes compared as unsigned integers.
void EmitAbsoluteCompare(Emission& e, const FpOperands& o, bool greater_equal) {
  const SimdFpFormat& f = *o.f;
  e.EmitLine(WholeArrays(o, true));
  const std::string abs = f.is_double ? "0x7fffffffffffffffULL" : "0x7fffffffULL";
  const std::string min = f.is_double ? "0x10000000000000ULL" : "0x800000ULL";
  e.EmitLine("for(unsigned _j=0;_j<" + Num(o.lanes) + ";++_j) { uint64_t _a=_n[_j]&" + abs +
             ",_b=_m[_j]&" + abs + "; const uint64_t _exp=" + f.exp + ",_min=" + min +
             "; if(c->fpcr&(1ULL<<24)) { if(_a&&_a<_min) { _a=0; c->fpsr|=128; } if(_b&&_b<_min) "
             "{ _b=0; c->fpsr|=128; } } if(_a>_exp||_b>_exp) c->fpsr|=1; else if(_a" +
             (greater_equal ? ">=" : ">") + "_b) _r[_j]=~(" + f.type + ")0; } memcpy(c->vreg[" + o.d +
             "],_r,16); }");
}

// FRECPS, FRSQRTS: the fused Newton-Raphson steps.
void EmitStep(Emission& e, const FpOperands& o, bool rsqrt, bool scalar) {
  const SimdFpFormat& f = *o.f;
  const std::string step = EmitFPStepValue(f.is_double, rsqrt);
  if (scalar) {
    const std::string s = Num(f.bytes);
    e.EmitLine(std::string("{ ") + f.type + " _aa,_bb;memcpy(&_aa,c->vreg[" + o.n + "]," + s +
               ");memcpy(&_bb,c->vreg[" + o.m + "]," + s + ");" + step + "c->vreg[" + o.d +
               "][0]=_v;c->vreg[" + o.d + "][1]=0;}");
    return;
  }
  e.EmitLine(WholeArrays(o, false) + "for(unsigned _l=0;_l<" + Num(o.lanes) +
             ";++_l){uint64_t _aa=_n[_l],_bb=_m[_l];" + step + "_r[_l]=(" + f.type +
             ")_v;}memcpy(c->vreg[" + o.d + "],_r,16);}");
}

// FABD: the lane frame of the square root with the NaN prologue, then the
// exact subtraction, and the absolute value of any result, NaN included.
void EmitAbsoluteDifference(Emission& e, const FpOperands& o) {
  const SimdFpFormat& f = *o.f;
  e.EmitLine(WholeArrays(o, true));
  e.EmitLine("for(unsigned _lane=0;_lane<" + Num(o.lanes) +
             ";++_lane) { uint64_t _a=_n[_lane],_b=_m[_lane],_v=0; const unsigned _f=" +
             (f.is_double ? "52" : "23") + "; const uint64_t _hidden=1ULL<<_f, _frac=_hidden-1,_exp=" +
             f.exp + ",_sign=" + f.sign + ",_quiet=_hidden>>1; " + fp_text::Flush("_a") +
             fp_text::Flush("_b") + fp_text::NanClass("_a") + fp_text::NanClass("_b") +
             fp_text::NanPair());
  e.EmitLine("else " + EmitFPAddSubValue(f.is_double, true));
  e.EmitLine(std::string("_r[_lane]=(") + f.type + ")(_v&~_sign); } memcpy(c->vreg[" + o.d +
             "],_r,16); }");
}

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

// The scalar three-same words: FABD, the compares and the steps.
Outcome TranslateScalarThreeSame(Emission& e) {
  const unsigned key = (e.Bit(29) ? 4u : 0u) | (e.Bit(23) ? 2u : 0u);
  const unsigned opcode = e.Field(11, 5);
  FpOperands o = ReadOperands(e, 1);
  switch (key << 8 | opcode) {
    case 0x0 << 8 | 0x1c: EmitCompareScalar(e, o, "eq"); break;
    case 0x4 << 8 | 0x1c: EmitCompareScalar(e, o, "ge"); break;
    case 0x6 << 8 | 0x1c: EmitCompareScalar(e, o, "gt"); break;
    case 0x4 << 8 | 0x1d: EmitAbsoluteCompare(e, o, true); break;
    case 0x6 << 8 | 0x1d: EmitAbsoluteCompare(e, o, false); break;
    case 0x0 << 8 | 0x1f: EmitStep(e, o, false, true); break;
    case 0x2 << 8 | 0x1f: EmitStep(e, o, true, true); break;
    case 0x6 << 8 | 0x1a: EmitAbsoluteDifference(e, o); break;
    default: e.EmitUnhandled(); break;  // FMULX and the unallocated opcodes
  }
  return Outcome::kDone;
}

Outcome TranslateVectorThreeSame(Emission& e) {
  const bool q = e.Bit(30);
  const bool is_double = e.Bit(22);
  const unsigned key = (e.Bit(29) ? 4u : 0u) | (e.Bit(23) ? 2u : 0u);
  const unsigned opcode = e.Field(11, 5);
  const unsigned lanes = is_double ? (q ? 2 : 1) : (q ? 4 : 2);
  FpOperands o = ReadOperands(e, lanes);
  const unsigned form = key << 8 | opcode;
  // The product forms take Q=0 with double lanes as one lane.
  switch (form) {
    case 0x0 << 8 | 0x19: EmitProductLoop(e, o, Product::kMla, q); return Outcome::kDone;
    case 0x2 << 8 | 0x19: EmitProductLoop(e, o, Product::kMls, q); return Outcome::kDone;
    case 0x4 << 8 | 0x1b: EmitProductLoop(e, o, Product::kMul, q); return Outcome::kDone;
    case 0x4 << 8 | 0x1f: EmitProductLoop(e, o, Product::kDiv, q); return Outcome::kDone;
    default: break;
  }
  if (is_double && !q) return Refuse(e);
  switch (form) {
    case 0x0 << 8 | 0x1a: EmitAddLanes(e, o, false, false); break;
    case 0x2 << 8 | 0x1a: EmitAddLanes(e, o, true, false); break;
    case 0x4 << 8 | 0x1a: EmitAddLanes(e, o, false, true); break;
    case 0x6 << 8 | 0x1a: EmitAbsoluteDifference(e, o); break;
    case 0x0 << 8 | 0x18: EmitMinMaxLanes(e, o, false, true, false); break;   // FMAXNM
    case 0x2 << 8 | 0x18: EmitMinMaxLanes(e, o, true, true, false); break;    // FMINNM
    case 0x0 << 8 | 0x1e: EmitMinMaxLanes(e, o, false, false, false); break;  // FMAX
    case 0x2 << 8 | 0x1e: EmitMinMaxLanes(e, o, true, false, false); break;   // FMIN
    case 0x4 << 8 | 0x18: EmitMinMaxLanes(e, o, false, true, true); break;    // FMAXNMP
    case 0x6 << 8 | 0x18: EmitMinMaxLanes(e, o, true, true, true); break;     // FMINNMP
    case 0x4 << 8 | 0x1e: EmitMinMaxLanes(e, o, false, false, true); break;   // FMAXP
    case 0x6 << 8 | 0x1e: EmitMinMaxLanes(e, o, true, false, true); break;    // FMINP
    case 0x0 << 8 | 0x1c: EmitCompareLanes(e, o, "eq"); break;
    case 0x4 << 8 | 0x1c: EmitCompareLanes(e, o, "ge"); break;
    case 0x6 << 8 | 0x1c: EmitCompareLanes(e, o, "gt"); break;
    case 0x4 << 8 | 0x1d: EmitAbsoluteCompare(e, o, true); break;
    case 0x6 << 8 | 0x1d: EmitAbsoluteCompare(e, o, false); break;
    case 0x0 << 8 | 0x1f: EmitStep(e, o, false, false); break;
    case 0x2 << 8 | 0x1f: EmitStep(e, o, true, false); break;
    default: e.EmitUnhandled(); break;  // FMULX and the unallocated opcodes
  }
  return Outcome::kDone;
}

}  // namespace

Outcome TranslateSimdThreeSameFp(Emission& e) {
  // Scalar floating point of the same tests belongs to later groups.
  if ((e.insn() & 0x50000000u) == 0x10000000u) return Outcome::kDeclined;
  // Bit 21 clear: half precision and the complex and widening forms.
  if (!e.Bit(21) || e.Field(10, 1) != 1 || e.Field(24, 4) != 0xe) return Refuse(e);
  return e.Bit(28) ? TranslateScalarThreeSame(e) : TranslateVectorThreeSame(e);
}

Outcome TranslateSimdPairwiseOrAcrossFp(Emission& e) {
  if ((e.insn() & 0x50000000u) == 0x10000000u) return Outcome::kDeclined;
  // Only U=1 (single and double); U=0 holds the half-precision forms.
  if (!e.Bit(29) || e.Field(17, 5) != 0x18 || e.Field(10, 2) != 2) return Refuse(e);
  const unsigned opcode = e.Field(12, 5);
  const bool minimum = e.Bit(23);
  if (opcode != 0x0c && opcode != 0x0f && !(opcode == 0x0d && !minimum)) return Refuse(e);
  const bool number = opcode == 0x0c;
  if (e.Bit(28)) {  // scalar pairwise: lane 0 from elements 0 and 1 of n
    FpOperands o = ReadOperands(e, 1);
    if (opcode == 0x0d) {
      EmitAddLanes(e, o, false, true);
    } else {
      EmitMinMaxLanes(e, o, minimum, number, true);
    }
    return Outcome::kDone;
  }
  // Across lanes: 4S only.
  if (opcode == 0x0d || !e.Bit(30) || e.Bit(22)) return Refuse(e);
  EmitAcrossLanes(e, ReadOperands(e, 4), minimum, number);
  return Outcome::kDone;
}

Outcome TranslateSimdByElementFp(Emission& e) {
  if ((e.insn() & 0x50000000u) == 0x10000000u) return Outcome::kDeclined;
  const unsigned op = e.Field(12, 4);
  const bool u = e.Bit(29);
  // Bit 23 clear: half precision; U=1 with op 9: FMULX.
  if (!e.Bit(23) || u) return Refuse(e);
  const bool is_double = e.Bit(22);
  if (is_double && e.Bit(21)) return Refuse(e);
  const unsigned index = is_double ? e.Field(11, 1) : (e.Field(11, 1) << 1 | e.Field(21, 1));
  const SimdFpFormat& f = SimdFpFormatOf(is_double);
  const bool scalar = e.Bit(28);
  const bool q = e.Bit(30);
  const unsigned lanes = scalar ? 1 : is_double ? (q ? 2 : 1) : (q ? 4 : 2);
  const unsigned width = scalar ? f.bytes : (q ? 16 : 8);
  const std::string l = Num(lanes), w = Num(width), s = Num(f.bytes);
  const std::string d = Num(e.Field(0, 5)), n = Num(e.Field(5, 5)), m = Num(e.Field(16, 5));
  std::string t = std::string("{ ") + f.type + " _a[" + l + "],_r[" + l + "],_m; ";
  t += "memcpy(_a,c->vreg[" + n + "]," + w + "); ";
  t += "memcpy(&_m,(const uint8_t*)c->vreg[" + m + "]+" + Num(index * f.bytes) + "," + s + "); ";
  t += "memcpy(_r,c->vreg[" + d + "]," + w + ");";
  t += "for(int _i=0;_i<" + l + ";++_i){uint64_t _n=_a[_i],_z0=_r[_i];{uint64_t _a=_n,_b=_m,_z=_z0,_v;";
  if (op == 5) t += std::string("_a^=") + f.sign + ";";
  if (op == 9) t += std::string("_z=(_a^_b)&") + f.sign + ";";
  t += EmitFPMulAddValue(is_double, op == 9);
  t += std::string("_r[_i]=(") + f.type + ")_v;}}";
  t += "c->vreg[" + d + "][0]=0; c->vreg[" + d + "][1]=0; ";
  t += "memcpy(c->vreg[" + d + "],_r," + w + "); }";
  e.EmitLine(t);
  return Outcome::kDone;
}

}  // namespace zunt::dudori

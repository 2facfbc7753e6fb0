// Scalar floating-point arithmetic: FMOV (register and immediate), FABS,
// FNEG, FSQRT, the two-source forms (FMUL, FDIV, FADD, FSUB, FMAX, FMIN,
// FMAXNM, FMINNM, FNMUL) and the three-source forms (FMADD, FMSUB, FNMADD,
// FNMSUB), single and double precision. Apart from the sign operations the
// text computes in integers on the raw bit patterns (fp_exact.h), so results
// and FPSR flags are the guest's whatever the host's floating-point state.
// Half precision is not an arithmetic format here: its forms are refused.
#include <cstdio>
#include <string>

#include "group.h"
#include "translate/fp_exact.h"
#include "translate/fp_square_root.h"

namespace zunt::dudori {
namespace {

// Everything that differs between single and double precision in the text.
struct FpFormat {
  bool is_double;
  const char* size;       // bytes of a scalar
  const char* lane_type;  // C type of one element
  const char* lanes;      // elements in 16 bytes
  const char* sign;       // sign bit constant
};

constexpr FpFormat kSingle{false, "4", "uint32_t", "4", "0x80000000ULL"};
constexpr FpFormat kDouble{true, "8", "uint64_t", "2", "0x8000000000000000ULL"};

// Register numbers of the word: d, n, m and the addend a.
struct FpRegisters {
  std::string d, n, m, a;
};

FpRegisters ReadRegisters(const Emission& e) {
  return {std::to_string(e.Field(0, 5)), std::to_string(e.Field(5, 5)),
          std::to_string(e.Field(16, 5)), std::to_string(e.Field(10, 5))};
}

// "c->vreg[d][0]=<value>;c->vreg[d][1]=0;}": the whole register rewritten.
std::string StoreScalar(const std::string& d, const std::string& value) {
  return "c->vreg[" + d + "][0]=" + value + ";c->vreg[" + d + "][1]=0;}";
}

// FMOV (register), FABS, FNEG: the host's sign operations, which keep NaN
// payloads and raise no flag.
void EmitSignOperation(Emission& e, const FpFormat& f, const FpRegisters& r, unsigned opcode) {
  const char* type = f.is_double ? "double" : "float";
  const char* value = opcode == 0 ? "_a" : opcode == 2 ? "-_a" : f.is_double ? "fabs(_a)" : "fabsf(_a)";
  e.EmitLine(std::string("{ ") + type + " _a,_b,_r; memcpy(&_a,&c->vreg[" + r.n + "][0]," + f.size +
             "); (void)_b; _r = " + value + "; c->vreg[" + r.d + "][0]=0; c->vreg[" + r.d +
             "][1]=0; memcpy(&c->vreg[" + r.d + "][0],&_r," + f.size + "); }");
}

// FMOV, FABS, FNEG, FSQRT (opcodes 0 to 3) in single or double precision.
Outcome TranslateFpOneSource(Emission& e, const FpFormat* f) {
  unsigned opcode = e.Field(15, 6);
  FpRegisters r = ReadRegisters(e);
  if (f != nullptr && opcode <= 2) {
    EmitSignOperation(e, *f, r, opcode);
  } else if (f != nullptr && opcode == 3) {
    EmitFPSquareRoot(e, f->is_double, e.Field(5, 5), e.Field(16, 5), e.Field(0, 5), 1);
  } else {
    // Half precision; precision conversions and roundings to integral,
    // which are not translated yet; unallocated opcodes.
    e.EmitUnhandled();
  }
  return Outcome::kDone;
}

// FADD, FSUB: the element arrays of the lane frame, one lane.
void EmitAddSub(Emission& e, const FpFormat& f, const FpRegisters& r, bool subtract) {
  const std::string lanes = f.lanes;
  e.EmitLine(std::string("{ ") + f.lane_type + " _n[" + lanes + "],_m[" + lanes + "],_r[" + lanes +
             "]={0};memcpy(_n,c->vreg[" + r.n + "],16);memcpy(_m,c->vreg[" + r.m + "],16);");
  e.EmitLine("{uint64_t _a=" + ElementText("_n", 0) + ",_b=" + ElementText("_m", 0) + ",_v=0;" +
             EmitFPAddSubValue(f.is_double, subtract) + ElementText("_r", 0) + "=(" + f.lane_type +
             ")_v;}");
  e.EmitLine("memcpy(c->vreg[" + r.d + "],_r,16);}");
}

// FMUL, FNMUL (a fused multiply-add whose addend is the product's signed
// zero) and FDIV.
void EmitProductOrQuotient(Emission& e, const FpFormat& f, const FpRegisters& r, unsigned opcode) {
  e.EmitLine(std::string("{uint64_t _a=0,_b=0,_z,_v;memcpy(&_a,c->vreg[") + r.n + "]," + f.size +
             ");memcpy(&_b,c->vreg[" + r.m + "]," + f.size + ");_z=(_a^_b)&" + f.sign + ";");
  if (opcode == 1) {
    e.EmitLine("(void)_z;");
    e.EmitLine(EmitFPDivideValue(f.is_double));
  } else {
    e.EmitLine(EmitFPMulAddValue(f.is_double, true));
  }
  if (opcode == 8) e.EmitLine(std::string("_v^=") + f.sign + ";");
  e.EmitLine(StoreScalar(r.d, "_v"));
}

// FMAX, FMIN, FMAXNM, FMINNM (opcodes 4 to 7).
void EmitMinMax(Emission& e, const FpFormat& f, const FpRegisters& r, unsigned opcode) {
  e.EmitLine(std::string("{ uint64_t _n=0,_m=0,_r; memcpy(&_n,c->vreg[") + r.n + "]," + f.size +
             "); memcpy(&_m,c->vreg[" + r.m + "]," + f.size + ");");
  bool minimum = opcode == 5 || opcode == 7;
  bool number = opcode >= 6;
  e.EmitLine(EmitFPMinMax(f.is_double, minimum, number, "_n", "_m", "_r=_v;"));
  e.EmitLine("c->vreg[" + r.d + "][0]=_r; c->vreg[" + r.d + "][1]=0; }");
}

Outcome TranslateTwoSourceFp(Emission& e, const FpFormat* format) {
  if (format == nullptr) {  // half precision, the reserved type
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  const FpFormat& f = *format;
  unsigned opcode = e.Field(12, 4);
  FpRegisters r = ReadRegisters(e);
  switch (opcode) {
    case 0: case 1: case 8: EmitProductOrQuotient(e, f, r, opcode); break;
    case 2: case 3: EmitAddSub(e, f, r, opcode == 3); break;
    case 4: case 5: case 6: case 7: EmitMinMax(e, f, r, opcode); break;
    default: e.EmitUnhandled(); break;  // unallocated
  }
  return Outcome::kDone;
}

// The value of imm8 "abcdefgh" as the architecture expands it: sign a,
// exponent NOT(b) then b repeated then cd, fraction efgh then zeros.
uint64_t ExpandImmediate(unsigned imm8, bool is_double) {
  uint64_t sign = (imm8 >> 7) & 1, b = (imm8 >> 6) & 1, cd = (imm8 >> 4) & 3, efgh = imm8 & 15;
  if (is_double) {
    return sign << 63 | (b ^ 1) << 62 | (b ? 0xffULL : 0) << 54 | cd << 52 | efgh << 48;
  }
  return sign << 31 | (b ^ 1) << 30 | (b ? 0x1fULL : 0) << 25 | cd << 23 | efgh << 19;
}

Outcome TranslateImmediate(Emission& e, const FpFormat* f) {
  if (f == nullptr || e.Field(5, 5) != 0) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  uint64_t value = ExpandImmediate(e.Field(13, 8), f->is_double);
  char text[96];
  std::snprintf(text, sizeof text, "c->vreg[%u][0]=0x%llxULL; c->vreg[%u][1]=0;", e.Field(0, 5),
                static_cast<unsigned long long>(value), e.Field(0, 5));
  e.EmitLine(text);
  return Outcome::kDone;
}

// The format of the type field (bits 23-22), or null for half precision and
// the reserved type.
const FpFormat* FormatOf(const Emission& e) {
  switch (e.Field(22, 2)) {
    case 0: return &kSingle;
    case 1: return &kDouble;
    default: return nullptr;
  }
}

}  // namespace

Outcome TranslateScalarFp(Emission& e) {
  // The arithmetic classes have bit 21 set: two-source (bits 11-10 = 10),
  // immediate (bits 12-10 = 100) and one-source (bits 14-10 = 10000). The
  // compares, conditional compares and selects and the conversions have no
  // translation yet; words with M (bit 31) or S (bit 29) set are refused.
  const FpFormat* format = FormatOf(e);
  if (!e.Bit(31) && !e.Bit(30) && !e.Bit(29) && e.Bit(21)) {
    if (e.Field(10, 2) == 2) return TranslateTwoSourceFp(e, format);
    if (e.Field(10, 3) == 4) return TranslateImmediate(e, format);
    if (e.Field(10, 5) == 16) return TranslateFpOneSource(e, format);
  }
  e.EmitUnhandled();
  return Outcome::kDone;
}

// FMADD, FMSUB, FNMADD, FNMSUB: d = a*b + z with one rounding; the negations
// flip sign bits first (NaN operands keep the flipped sign).
Outcome TranslateFpThreeSource(Emission& e) {
  const FpFormat* f = FormatOf(e);
  if (f == nullptr || e.Bit(31) || e.Bit(29)) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  FpRegisters r = ReadRegisters(e);
  bool o1 = e.Bit(21), o0 = e.Bit(15);
  e.EmitLine(std::string("{ uint64_t _a=0,_b=0,_z=0,_v; memcpy(&_a,c->vreg[") + r.n + "]," + f->size +
             ");memcpy(&_b,c->vreg[" + r.m + "]," + f->size + ");memcpy(&_z,c->vreg[" + r.a + "]," +
             f->size + ");");
  if (o0 != o1) e.EmitLine(std::string("_a^=") + f->sign + ";");  // FMSUB, FNMADD
  if (o1) e.EmitLine(std::string("_z^=") + f->sign + ";");         // FNMADD, FNMSUB
  e.EmitLine(EmitFPMulAddValue(f->is_double, false));
  e.EmitLine(StoreScalar(r.d, "_v"));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

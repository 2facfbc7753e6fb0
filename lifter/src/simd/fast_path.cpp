// The native floating-point fast path: for a floating-point word whose exact
// translation sits in a shared helper, a call of one of the zrv_fpx_
// functions of "zr_simd.h" in front of the helper's call. The function
// computes with host floating point and keeps its result only where it is
// provably the guest's; otherwise the helper runs.
#include <string>

#include "simd/fast_path.h"
#include "simd/simd.h"

namespace kestrune::simd {
namespace {

unsigned Bits(uint32_t word, unsigned lo, unsigned width) {
  return (word >> lo) & ((1u << width) - 1u);
}

std::string Num(unsigned value) { return std::to_string(value); }

std::string Low(unsigned reg) { return "c->vreg[" + Num(reg) + "][0]"; }

// A register given whole: the address of its 16 bytes, which the register
// pass turns into the function's own copy.
std::string Reg(unsigned reg) { return "c->vreg[" + Num(reg) + "]"; }

// The 32-bit lane of Vr as an operand.
std::string Lane(unsigned reg, unsigned index) {
  return "zrv_fpx_lane32(" + Reg(reg) + ", " + Num(index) + ")";
}

// The first argument of every native call: the gate state, which EmitFp
// fills in for the \x01.
constexpr const char* kGate = "\x01, ";

// The low lane of Vr with its sign bit inverted when `negate` is set.
std::string Operand(unsigned reg, bool negate, bool is_double) {
  if (!negate) return Low(reg);
  return Low(reg) + (is_double ? " ^ 0x8000000000000000ULL" : " ^ 0x80000000ULL");
}

// FNMUL's opcode (bits 15-12 of the scalar two-source words).
constexpr unsigned kFnmul = 8;

// FMUL, FDIV, FADD, FSUB, FMAX, FMIN, FMAXNM, FMINNM and FNMUL by opcode
// bits 15-12; null for the unallocated opcodes. The NM forms differ only
// for NaN operands, which the native path never keeps. FNMUL is FMUL of
// the first operand negated (ScalarTwoSource): rounding to nearest, which
// the native path runs under, gives -(a * b) and (-a) * b the same bits
// and flags wherever the result is not a NaN.
const char* ScalarOperation(unsigned opcode) {
  static const char* const ops[16] = {
      "ZRV_FMUL", "ZRV_FDIV", "ZRV_FADD", "ZRV_FSUB", "ZRV_FMAX", "ZRV_FMIN", "ZRV_FMAX", "ZRV_FMIN",
      "ZRV_FMUL", nullptr,    nullptr,    nullptr,    nullptr,    nullptr,    nullptr,    nullptr,
  };
  return ops[opcode];
}

// The floating-point three-same operations by (opcode - 24) * 4 + U * 2 +
// bit 23; null where no native form exists (pairwise maximum and minimum,
// FMLA, FMLS, FMULX and the unallocated entries).
const char* VectorOperation(unsigned opcode, unsigned u, unsigned bit23) {
  static const char* const ops[32] = {
      "ZRV_FMAX",   "ZRV_FMIN",    nullptr,     nullptr,      // 24: FMAXNM, FMINNM
      nullptr,      nullptr,       nullptr,     nullptr,      // 25: FMLA, FMLS
      "ZRV_FADD",   "ZRV_FSUB",    "ZRV_FADDP", "ZRV_FABD",   // 26
      nullptr,      nullptr,       "ZRV_FMUL",  nullptr,      // 27: FMULX, FMUL
      "ZRV_FCMEQ",  nullptr,       "ZRV_FCMGE", "ZRV_FCMGT",  // 28
      nullptr,      nullptr,       "ZRV_FACGE", "ZRV_FACGT",  // 29
      "ZRV_FMAX",   "ZRV_FMIN",    nullptr,     nullptr,      // 30: FMAX, FMIN
      "ZRV_FRECPS", "ZRV_FRSQRTS", "ZRV_FDIV",  nullptr,      // 31
  };
  return ops[(opcode - 24) * 4 + u * 2 + bit23];
}

// The native call for the word, or "" when it has none.
std::string ScalarTwoSource(uint32_t word) {
  if (Bits(word, 23, 1)) return "";  // half precision and the reserved type
  const unsigned opcode = Bits(word, 12, 4);
  const char* op = ScalarOperation(opcode);
  if (op == nullptr) return "";
  const bool is_double = Bits(word, 22, 1);
  return std::string(is_double ? "zrv_fpx_s64(" : "zrv_fpx_s32(") + kGate + op + ", " + Reg(Bits(word, 0, 5)) +
         ", " + Operand(Bits(word, 5, 5), opcode == kFnmul, is_double) + ", " + Low(Bits(word, 16, 5)) + ")";
}

// FCMP and FCMPE against a register or against zero: the operands, and the
// names of the precision's tests. Without NaN operands neither word raises a
// flag, so both have the same native form.
bool CompareOperands(uint32_t word, std::string& a, std::string& b, std::string& bits) {
  if ((word & 0xff20fc07u) != 0x1e202000u || Bits(word, 23, 1)) return false;
  a = Low(Bits(word, 5, 5));
  b = Bits(word, 3, 1) ? "0" : Low(Bits(word, 16, 5));
  bits = Bits(word, 22, 1) ? "64(" : "32(";
  return true;
}

std::string Compare(uint32_t word) {
  std::string a, b, bits;
  if (!CompareOperands(word, a, b, bits)) return "";
  return "zrv_fpx_fcmp" + bits + kGate + a + ", " + b + ")";
}

// The compare's text sets the flags itself where the native test allows:
// the flag pass keeps them in the function's copies, which the fallback,
// whose helper writes the record, takes back after it.
std::string CompareText(uint32_t word, const std::string& call, const std::string& fallback) {
  std::string a, b, bits;
  CompareOperands(word, a, b, bits);
  const std::string operands = a + ", " + b + ")";
  return "{ if (" + call + ") { c->n=zrv_fpx_lt" + bits + operands + "; c->z=zrv_fpx_eq" + bits + operands +
         "; c->c=(uint8_t)!zrv_fpx_lt" + bits + operands + "; c->v=0; } else { " + fallback + " } }\n";
}

std::string VectorThreeSame(uint32_t word) {
  const unsigned opcode = Bits(word, 11, 5), q = Bits(word, 30, 1), is_double = Bits(word, 22, 1);
  if (opcode < 24) return "";  // the integer forms
  const unsigned u = Bits(word, 29, 1);
  const char* op = VectorOperation(opcode, u, Bits(word, 23, 1));
  if (op == nullptr || (is_double && !q)) return "";  // 1D is reserved
  if (is_double && u == 0 && opcode == 31) return "";  // no double FRECPS, FRSQRTS
  const unsigned lanes = is_double || !q ? 2 : 4;
  return std::string(is_double ? "zrv_fpx_v64(" : "zrv_fpx_v32(") + kGate + op + ", " +
         Reg(Bits(word, 0, 5)) + ", " + Reg(Bits(word, 5, 5)) + ", " + Reg(Bits(word, 16, 5)) + ", " +
         Num(lanes) + ")";
}

// FCMGT, FCMGE, FCMEQ, FCMLE and FCMLT against zero; the last two compare
// zero >= a and zero > a.
std::string VectorCompareZero(uint32_t word) {
  const unsigned opcode = Bits(word, 12, 5), u = Bits(word, 29, 1), q = Bits(word, 30, 1);
  const unsigned is_double = Bits(word, 22, 1);
  const char* op = nullptr;
  bool swap = false;
  if (opcode == 12) {
    op = u ? "ZRV_FCMGE" : "ZRV_FCMGT";
  } else if (opcode == 13) {
    op = u ? "ZRV_FCMGE" : "ZRV_FCMEQ";
    swap = u != 0;
  } else if (opcode == 14 && !u) {
    op = "ZRV_FCMGT";
    swap = true;
  }
  if (op == nullptr || (is_double && !q)) return "";
  const unsigned lanes = !is_double && q ? 4 : 2;
  return std::string(is_double ? "zrv_fpx_v64z(" : "zrv_fpx_v32z(") + kGate + op + ", " +
         Reg(Bits(word, 0, 5)) + ", " + Reg(Bits(word, 5, 5)) + ", " + (swap ? "1" : "0") + ", " +
         Num(lanes) + ")";
}

// FMUL by element, vector or scalar: the element is M:Rm lane H:L (single)
// or H (double, where L set is reserved).
std::string MultiplyByElement(uint32_t word, bool scalar) {
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5), rm = Bits(word, 16, 5);
  const unsigned h = Bits(word, 11, 1), l = Bits(word, 21, 1), q = Bits(word, 30, 1);
  if (!Bits(word, 22, 1)) {
    const unsigned index = h * 2 + l;
    if (scalar) {
      return std::string("zrv_fpx_s32(") + kGate + "ZRV_FMUL, " + Reg(rd) + ", " + Low(rn) + ", " + Lane(rm, index) + ")";
    }
    return std::string("zrv_fpx_v32x(") + kGate + "ZRV_FMUL, " + Reg(rd) + ", " + Reg(rn) + ", " + Reg(rm) + ", " +
           Num(index) + ", " + Num(q ? 4 : 2) + ")";
  }
  if (l || (!scalar && !q)) return "";
  if (scalar) {
    return std::string("zrv_fpx_s64(") + kGate + "ZRV_FMUL, " + Reg(rd) + ", " + Low(rn) + ", c->vreg[" + Num(rm) + "][" +
           Num(h) + "])";
  }
  return std::string("zrv_fpx_v64x(") + kGate + "ZRV_FMUL, " + Reg(rd) + ", " + Reg(rn) + ", " + Reg(rm) + ", " + Num(h) +
         ", 2)";
}

// FADDP of a scalar (sz 0: the two singles of Vn, sz 1: its two doubles).
std::string ScalarPairwiseAdd(uint32_t word) {
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5);
  if (Bits(word, 22, 1))
    return std::string("zrv_fpx_s64(") + kGate + "ZRV_FADD, " + Reg(rd) + ", " + Low(rn) + ", c->vreg[" +
           Num(rn) + "][1])";
  return std::string("zrv_fpx_s32(") + kGate + "ZRV_FADD, " + Reg(rd) + ", " + Low(rn) + ", " + Lane(rn, 1) + ")";
}

// FMADD (o1 0, o0 0): a + n * m; FMSUB (0, 1): a - n * m; FNMADD (1, 0):
// -a - n * m; FNMSUB (1, 1): -a + n * m. The negations go on the operands:
// n for o1 != o0, a for o1.
std::string FusedMultiplyAdd(uint32_t word) {
  if (Bits(word, 23, 1)) return "";
  const bool is_double = Bits(word, 22, 1), o1 = Bits(word, 21, 1), o0 = Bits(word, 15, 1);
  return std::string(is_double ? "zrv_fpx_fma64(" : "zrv_fpx_fma32(") + kGate + Reg(Bits(word, 0, 5)) +
         ", " + Operand(Bits(word, 5, 5), o1 != o0, is_double) + ", " + Low(Bits(word, 16, 5)) + ", " +
         Operand(Bits(word, 10, 5), o1, is_double) + ")";
}

// FSQRT of a scalar, and of a vector (2S, 4S, 2D).
std::string SquareRoot(uint32_t word, bool scalar) {
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5), is_double = Bits(word, 22, 1);
  if (scalar) {
    if (Bits(word, 23, 1)) return "";
    return std::string(is_double ? "zrv_fpx_sqrt64(" : "zrv_fpx_sqrt32(") + kGate + Reg(rd) + ", " + Low(rn) +
           ")";
  }
  const unsigned q = Bits(word, 30, 1);
  if (is_double) return q ? std::string("zrv_fpx_vsqrt64(") + kGate + Reg(rd) + ", " + Reg(rn) + ")" : "";
  return std::string("zrv_fpx_vsqrt32(") + kGate + Reg(rd) + ", " + Reg(rn) + ", " + Num(q ? 4 : 2) + ")";
}

// SCVTF, UCVTF (convert 1) and FCVTZS, FCVTZU (convert 0) of a vector, the
// unsigned forms with U set.
std::string VectorConversion(uint32_t word, bool to_float) {
  const unsigned q = Bits(word, 30, 1), is_double = Bits(word, 22, 1);
  const std::string name = std::string(to_float ? "zrv_fpx_cvtf" : "zrv_fpx_cvtz") + (is_double ? "64(" : "32(");
  const std::string args = Reg(Bits(word, 0, 5)) + ", " + Reg(Bits(word, 5, 5)) + ", " + Num(Bits(word, 29, 1));
  if (is_double) return q ? name + kGate + args + ")" : "";
  return name + kGate + args + ", " + Num(q ? 4 : 2) + ")";
}

// FMLA (bit 23 clear) and FMLS by vector.
std::string VectorFusedMultiplyAdd(uint32_t word) {
  const unsigned q = Bits(word, 30, 1), is_double = Bits(word, 22, 1);
  const std::string registers = Reg(Bits(word, 0, 5)) + ", " + Reg(Bits(word, 5, 5)) + ", " +
                                Reg(Bits(word, 16, 5)) + ", " + Num(Bits(word, 23, 1));
  if (is_double) return q ? std::string("zrv_fpx_vfma64(") + kGate + registers + ")" : "";
  return std::string("zrv_fpx_vfma32(") + kGate + registers + ", " + Num(q ? 4 : 2) + ")";
}

// FMLA (opcode 1) and FMLS (opcode 5) by element, vector or scalar; the
// element as for FMUL by element.
std::string FusedMultiplyAddByElement(uint32_t word, bool scalar) {
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5), rm = Bits(word, 16, 5);
  const unsigned h = Bits(word, 11, 1), l = Bits(word, 21, 1), q = Bits(word, 30, 1);
  const bool negate = Bits(word, 14, 1), is_double = Bits(word, 22, 1);
  if (is_double && l) return "";
  const unsigned index = is_double ? h : h * 2 + l;
  if (scalar) {
    const std::string element = is_double ? "c->vreg[" + Num(rm) + "][" + Num(h) + "]"
                                          : Lane(rm, index);
    return std::string(is_double ? "zrv_fpx_fma64(" : "zrv_fpx_fma32(") + kGate + Reg(rd) + ", " +
           Operand(rn, negate, is_double) + ", " + element + ", " + Low(rd) + ")";
  }
  const std::string args = Reg(rd) + ", " + Reg(rn) + ", " + Reg(rm) + ", " + Num(index) + ", " +
                           Num(negate ? 1 : 0);
  if (is_double) return q ? std::string("zrv_fpx_vfma64x(") + kGate + args + ")" : "";
  return std::string("zrv_fpx_vfma32x(") + kGate + args + ", " + Num(q ? 4 : 2) + ")";
}

// Scalar SCVTF and UCVTF (to_float) or FCVTZS and FCVTZU of a general
// register (sf: 64 bits, bit 29 clear) or of a scalar register's low lane
// (`simd`: an integer as wide as the value). The integer's kind: 0 signed
// 32-bit, 1 unsigned 32-bit, 2 signed 64-bit, 3 unsigned 64-bit.
std::string ScalarConversion(uint32_t word, bool to_float, bool simd) {
  const unsigned rd = Bits(word, 0, 5), rn = Bits(word, 5, 5), is_double = Bits(word, 22, 1);
  const unsigned is_unsigned = simd ? Bits(word, 29, 1) : Bits(word, 16, 1);
  const unsigned wide = simd ? is_double : Bits(word, 31, 1);
  if (!simd && Bits(word, 23, 1)) return "";  // half precision and the reserved type
  const std::string kind = Num(wide * 2 + is_unsigned), bits = is_double ? "64(" : "32(";
  if (to_float) {
    const std::string x = simd ? Low(rn) : rn == 31 ? std::string("0") : "c->x[" + Num(rn) + "]";
    return "zrv_fpx_icvtf" + bits + kGate + Reg(rd) + ", " + x + ", " + kind + ")";
  }
  if (simd) return "zrv_fpx_vfcvtz" + bits + kGate + Reg(rd) + ", " + Low(rn) + ", " + kind + ")";
  if (rd == 31) return "";  // the zero register: the helper raises the flags alone
  return "zrv_fpx_fcvtz" + bits + kGate + "&c->x[" + Num(rd) + "], " + Low(rn) + ", " + kind + ")";
}

}  // namespace

std::string NativeCall(uint32_t word) {
  // The fused and square-root forms first: some lie inside the wider masks
  // below.
  if ((word & 0xff000000u) == 0x1f000000u) return FusedMultiplyAdd(word);
  if ((word & 0x7f3efc00u) == 0x1e220000u) return ScalarConversion(word, true, false);
  if ((word & 0x7f3efc00u) == 0x1e380000u) return ScalarConversion(word, false, false);
  if ((word & 0xdfbffc00u) == 0x5e21d800u) return ScalarConversion(word, true, true);
  if ((word & 0xdfbffc00u) == 0x5ea1b800u) return ScalarConversion(word, false, true);
  if ((word & 0xff3ffc00u) == 0x1e21c000u) return SquareRoot(word, true);
  if ((word & 0xbfbffc00u) == 0x2ea1f800u) return SquareRoot(word, false);
  if ((word & 0xbf20fc00u) == 0x0e20cc00u) return VectorFusedMultiplyAdd(word);
  if ((word & 0x9fbffc00u) == 0x0e21d800u) return VectorConversion(word, true);
  if ((word & 0x9fbffc00u) == 0x0ea1b800u) return VectorConversion(word, false);
  if ((word & 0xbf80b400u) == 0x0f801000u) return FusedMultiplyAddByElement(word, false);
  if ((word & 0xff80b400u) == 0x5f801000u) return FusedMultiplyAddByElement(word, true);
  if ((word & 0xffbffc00u) == 0x7e30d800u) return ScalarPairwiseAdd(word);
  if ((word & 0xff200c00u) == 0x1e200800u) return ScalarTwoSource(word);
  if ((word & 0xff20fc07u) == 0x1e202000u) return Compare(word);
  if ((word & 0x9f200400u) == 0x0e200400u) return VectorThreeSame(word);
  if ((word & 0x9fbe0c00u) == 0x0ea00800u) return VectorCompareZero(word);
  if ((word & 0xbf80f400u) == 0x0f809000u) return MultiplyByElement(word, false);
  if ((word & 0xff80f400u) == 0x5f809000u) return MultiplyByElement(word, true);
  return "";
}

bool EmitFp(uint32_t insn, const std::string& gate, const std::string& fallback, std::string& out) {
  std::string call = NativeCall(insn);
  if (call.empty()) return false;
  call.replace(call.find('\x01'), 1, gate);
  if (call.rfind("zrv_fpx_fcmp", 0) == 0)
    out += CompareText(insn, call, fallback);
  else
    out += "{ if (!" + call + ") { " + fallback + " } }\n";
  return true;
}

bool EmitFp(uint32_t insn, const std::string& fallback, std::string& out) {
  return EmitFp(insn, "ZRV_FPX_STATE(c)", fallback, out);
}

}  // namespace kestrune::simd

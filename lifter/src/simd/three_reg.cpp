// Three-register integer operations: the same-arrangement table, the bitwise
// opcode and the widening long and wide forms.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// Type names of one same-arrangement instruction.
struct SameTypes {
  std::string ts, tu, te;
};

// The saturating doubling multiply-high SQDMULH / SQRDMULH on 16- or 32-bit
// lanes: the exact product in doubled-width lanes, shifted, clamped at the
// top (only the most negative squared overflows).
std::string DoublingMultiplyHigh(unsigned q, bool rounding, unsigned e, const SameTypes& t,
                                 unsigned rd, unsigned rn, unsigned rm) {
  std::string tw = T(true, 2 * e, 32);
  std::string product = rounding ? "(p + " + K(int64_t{1} << (e - 2), true, 2 * e) + ")" : "p";
  std::string top_wide = K((int64_t{1} << (e - 1)) - 1, true, 2 * e);
  std::string top = K((int64_t{1} << (e - 1)) - 1, true, e);
  return Load(t.ts, "a", rn, 0) + Load(t.ts, "b", rm, 0) + tw + " p = __builtin_convertvector(a, " +
         tw + ") * __builtin_convertvector(b, " + tw + "); " + tw + " t = " + product + " >> " +
         std::to_string(e - 1) + "; " + tw + " mw = (" + tw + ")(t > " + top_wide + "); " + t.ts +
         " m = __builtin_convertvector(mw, " + t.ts + "); " + t.ts +
         " r = (__builtin_convertvector(t, " + t.ts + ") & ~m) | (m & " + top + "); " +
         Qc("m", q ? 16 : 8) + Store(rd, "r", q);
}

// The saturating SQADD / UQADD (opcode 1) and SQSUB / UQSUB (opcode 5) on
// whole vectors: the wrapped result, a mask of the lanes that overflowed,
// those lanes clamped (signed: to the limit on the first operand's side)
// and FPSR.QC where any lane of the arrangement did.
std::string SaturatingAddSub(unsigned q, unsigned u, unsigned opcode, unsigned e, const SameTypes& t,
                             unsigned rd, unsigned rn, unsigned rm) {
  const bool add = opcode == 1;
  std::string text = Load(t.te, "a", rn, 0) + Load(t.te, "b", rm, 0);
  if (u) {
    text += add ? t.tu + " s = a + b; " + t.tu + " m = (" + t.tu + ")(s < a); " + t.tu + " r = s | m; "
                : t.tu + " m = (" + t.tu + ")(a < b); " + t.tu + " r = (a - b) & ~m; ";
  } else {
    const std::string overflow = add ? "(a ^ w) & (b ^ w)" : "(a ^ b) & (a ^ w)";
    text += t.ts + " w = (" + t.ts + ")((" + t.tu + ")a " + (add ? "+" : "-") + " (" + t.tu + ")b); " + t.ts +
            " m = (" + t.ts + ")((" + overflow + ") < 0); " + t.ts + " limit = (a >> " + std::to_string(e - 1) +
            ") ^ " + K(static_cast<int64_t>((uint64_t{1} << (e - 1)) - 1), true, e) + "; " + t.ts + " r = (w & ~m) | (limit & m); ";
  }
  return text + Qc("m", q ? 16 : 8) + Store(rd, "r", q);
}

// SSHL / USHL: each lane of a shifted by the signed low byte of b's lane,
// left where it is positive (nothing is left from the width on), right
// where negative (arithmetic for SSHL, so from the width on every bit is
// the sign; USHL leaves nothing). Every host shift count stays below the
// width.
std::string ShiftByRegister(unsigned q, unsigned u, unsigned e, const SameTypes& t, unsigned rd, unsigned rn,
                            unsigned rm) {
  const std::string& ts = t.ts;
  const std::string top = std::to_string(e - 8), width = std::to_string(e), last = std::to_string(e - 1);
  std::string text = Load(t.te, "a", rn, 0) + Load(ts, "b", rm, 0) + ts + " s = (" + ts + ")((" + t.tu +
                     ")b << " + top + ") >> " + top + "; ";
  // The right shift's count: -s, at most the width less one (and in range
  // in the lanes that shift left, whose right shift is not taken).
  text += ts + " far = (" + ts + ")(s < -" + last + "); " + ts + " n = -((s & ~far) | (far & -" + last + ")) & " +
          last + "; ";
  text += t.tu + " left = ((" + t.tu + ")a << (" + t.tu + ")(s & " + last + ")) & (" + t.tu + ")((s >= 0) & (s < " +
          width + ")); ";
  text += t.tu + " right = (" + t.tu + ")(a >> (" + t.te + ")n)";
  if (u) text += " & (" + t.tu + ")(s > -" + width + ")";
  text += "; " + t.tu + " m = (" + t.tu + ")(s >= 0); " + t.tu + " r = (left & m) | (right & ~m); ";
  return text + Store(rd, "r", q);
}

// "TE m = (TE)(a OP b); " and the absolute difference ad from it.
std::string AbsoluteDifference(const SameTypes& t) {
  return t.te + " m = (" + t.te + ")(a > b); " + t.tu + " ad = (" + t.tu + ")((a & m) | (b & ~m)) - (" +
         t.tu + ")((b & m) | (a & ~m)); ";
}

// Statements after the loads and the result expression of one opcode; false
// when the opcode is not covered at this size.
bool SameOperation(unsigned u, unsigned size, unsigned opcode, unsigned rd, const SameTypes& t,
                   std::string& body, std::string& expression) {
  const bool small = size < 3;
  const std::string& tu = t.tu;
  switch (opcode) {
    case 0:  // SHADD / UHADD
      expression = "(" + tu + ")(a >> 1) + (" + tu + ")(b >> 1) + (" + tu + ")(a & b & 1)";
      return small;
    case 2:  // SRHADD / URHADD
      expression = "(" + tu + ")(a >> 1) + (" + tu + ")(b >> 1) + (" + tu + ")((a | b) & 1)";
      return small;
    case 4:  // SHSUB / UHSUB
      expression = "(" + tu + ")(a >> 1) - (" + tu + ")(b >> 1) - (" + tu + ")(~a & b & 1)";
      return small;
    case 6:  // CMGT / CMHI
      expression = "a > b";
      return true;
    case 7:  // CMGE / CMHS
      expression = "a >= b";
      return true;
    case 12:  // SMAX / UMAX
    case 13:  // SMIN / UMIN
      body = t.te + " m = (" + t.te + ")(a " + (opcode == 12 ? ">" : "<") + " b); ";
      expression = "(a & m) | (b & ~m)";
      return small;
    case 14:  // SABD / UABD
      body = AbsoluteDifference(t);
      expression = "ad";
      return small;
    case 15:  // SABA / UABA
      body = AbsoluteDifference(t) + Load(tu, "d", rd, 0);
      expression = "d + ad";
      return small;
    case 16:  // ADD / SUB
      expression = "(" + tu + ")a " + (u ? "-" : "+") + " (" + tu + ")b";
      return true;
    case 17:  // CMTST / CMEQ
      expression = u ? "a == b" : "(a & b) != 0";
      return true;
    case 18:  // MLA / MLS
      body = Load(tu, "d", rd, 0);
      expression = std::string("d ") + (u ? "-" : "+") + " (" + tu + ")a * (" + tu + ")b";
      return small;
    case 19:  // MUL; PMUL is left to the translator
      expression = "(" + tu + ")a * (" + tu + ")b";
      return small && !u;
    default:
      return false;
  }
}

}  // namespace

std::string ThreeSame(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                      unsigned rn, unsigned rm) {
  if (size == 3 && !q) return "";  // the reserved 1D arrangement
  unsigned e = 8u << size;
  SameTypes t{T(true, e, 16), T(false, e, 16), ""};
  t.te = u ? t.tu : t.ts;
  if (opcode == 1 || opcode == 5) return SaturatingAddSub(q, u, opcode, e, t, rd, rn, rm);
  if (opcode == 8) return ShiftByRegister(q, u, e, t, rd, rn, rm);
  if (opcode == 22) {  // SQDMULH / SQRDMULH
    if (size != 1 && size != 2) return "";
    return DoublingMultiplyHigh(q, u != 0, e, t, rd, rn, rm);
  }
  std::string body, expression;
  if (!SameOperation(u, size, opcode, rd, t, body, expression)) return "";
  return Load(t.te, "a", rn, 0) + Load(t.te, "b", rm, 0) + body + t.tu + " r = (" + t.tu + ")(" +
         expression + "); " + Store(rd, "r", q);
}

std::string ScalarThreeSame(unsigned u, unsigned size, unsigned opcode, unsigned rd, unsigned rn, unsigned rm) {
  // The D forms only: the narrower ones are the saturating words, left to
  // the translator with the shifts by register.
  if (size != 3) return "";
  const std::string type = u ? "uint64_t" : "int64_t";
  std::string expression;
  switch (opcode) {
    case 6:  // CMGT / CMHI
      expression = "-(uint64_t)(a > b)";
      break;
    case 7:  // CMGE / CMHS
      expression = "-(uint64_t)(a >= b)";
      break;
    case 16:  // ADD / SUB
      expression = std::string("(uint64_t)a ") + (u ? "-" : "+") + " (uint64_t)b";
      break;
    case 17:  // CMTST / CMEQ
      expression = u ? "-(uint64_t)(a == b)" : "-(uint64_t)((a & b) != 0)";
      break;
    default:
      return "";
  }
  return Load(type, "a", rn, 0) + Load(type, "b", rm, 0) + "uint64_t r = " + expression + "; memcpy(" + Reg(rd) +
         ", &((zrv_u64x2){r, 0}), 16); ";
}

std::string Logic(unsigned q, unsigned u, unsigned size, unsigned rd, unsigned rn, unsigned rm) {
  static const char* const ops[8] = {
      "a & b",               // AND
      "a & ~b",              // BIC
      "a | b",               // ORR
      "a | ~b",              // ORN
      "a ^ b",               // EOR
      "(d & a) | (~d & b)",  // BSL
      "(d & ~b) | (a & b)",  // BIT
      "(d & b) | (a & ~b)",  // BIF
  };
  std::string text = Load("zrv_u64x2", "a", rn, 0) + Load("zrv_u64x2", "b", rm, 0);
  if (u && size) text += Load("zrv_u64x2", "d", rd, 0);
  return text + "zrv_u64x2 r = " + ops[u * 4 + size] + "; " + Store(rd, "r", q);
}

std::string ThreeDiff(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                      unsigned rn, unsigned rm) {
  if (size == 3 || opcode > 12) return "";
  const bool is_signed = !u;
  const unsigned e = 8u << size;
  const std::string tw = T(is_signed, 2 * e, 16), twu = T(false, 2 * e, 16);
  const std::string wide_a = "__builtin_convertvector(an, " + tw + ")";
  const std::string wide_b = "__builtin_convertvector(bn, " + tw + ")";
  const std::string narrow_a = LoadHalf(is_signed, e, "an", rn, q),
                    narrow_b = LoadHalf(is_signed, e, "bn", rm, q);
  const std::string difference = tw + " aw = " + wide_a + ", bw = " + wide_b + "; " + tw +
                                 " m = (" + tw + ")(aw > bw); " + twu + " ad = (" + twu +
                                 ")((aw & m) | (bw & ~m)) - (" + twu + ")((bw & m) | (aw & ~m)); ";
  const std::string product = twu + " p = (" + twu + ")" + wide_a + " * (" + twu + ")" + wide_b + "; ";
  const std::string accumulator = Load(twu, "d", rd, 0);
  std::string body, expression;
  switch (opcode) {
    case 0:  // SADDL / UADDL
    case 2:  // SSUBL / USUBL
      body = narrow_a + narrow_b;
      expression = "(" + twu + ")" + wide_a + (opcode == 0 ? " + " : " - ") + "(" + twu + ")" + wide_b;
      break;
    case 1:  // SADDW / UADDW
    case 3:  // SSUBW / USUBW
      body = Load(tw, "aw", rn, 0) + narrow_b;
      expression = "(" + twu + ")aw" + (opcode == 1 ? " + " : " - ") + "(" + twu + ")" + wide_b;
      break;
    case 7:  // SABDL / UABDL
      body = narrow_a + narrow_b + difference;
      expression = "ad";
      break;
    case 5:  // SABAL / UABAL
      body = narrow_a + narrow_b + difference + accumulator;
      expression = "d + ad";
      break;
    case 12:  // SMULL / UMULL
      body = narrow_a + narrow_b + product;
      expression = "p";
      break;
    case 8:   // SMLAL / UMLAL
    case 10:  // SMLSL / UMLSL
      body = narrow_a + narrow_b + product + accumulator;
      expression = opcode == 8 ? "d + p" : "d - p";
      break;
    default:  // the narrowing high halves and the saturating doubling forms
      return "";
  }
  return body + twu + " r = (" + twu + ")(" + expression + "); " + Store(rd, "r", true);
}

}  // namespace kestrune::simd

// The condition texts and the NZCV update block.
#include <array>
#include <cctype>

#include "translate.h"

namespace zunt::dudori {

std::string Cond(unsigned code) {
  static const std::array<const char*, 14> kTexts = {
      "(c->z)",           "(!c->z)",
      "(c->c)",           "(!c->c)",
      "(c->n)",           "(!c->n)",
      "(c->v)",           "(!c->v)",
      "(c->c && !c->z)",  "(!(c->c && !c->z))",
      "(c->n == c->v)",   "(c->n != c->v)",
      "((c->n == c->v) && !c->z)", "(!((c->n == c->v) && !c->z))",
  };
  // AL, NV and anything above always hold.
  if (code >= kTexts.size()) return "(1)";
  return kTexts[code];
}

std::string CondOfOperands(unsigned code, bool sub, bool is64) {
  // _ka and _kb are 64-bit: a 32-bit form compares their low halves.
  const std::string a = is64 ? "_ka" : "(uint32_t)_ka", b = is64 ? "_kb" : "(uint32_t)_kb";
  const std::string s = is64 ? "(int64_t)" : "(int32_t)";
  const std::string r = "(" + std::string(is64 ? "" : "(uint32_t)") + "(_ka" + (sub ? "-" : "+") + "_kb))";
  const std::string n = "(" + s + r + "<0)";
  const std::string v = sub ? "(" + s + "((" + a + "^" + b + ")&(" + a + "^" + r + "))<0)"
                            : "(" + s + "(~(" + a + "^" + b + ")&(" + a + "^" + r + "))<0)";
  // Z, C, HI and the signed orders of a subtraction are orders of its operands.
  const std::string z = sub ? "(" + a + "==" + b + ")" : "(" + r + "==0)";
  const std::string carry = sub ? "(" + a + ">=" + b + ")" : "(" + r + "<" + a + ")";
  const std::string hi = sub ? "(" + a + ">" + b + ")" : "(" + carry + "&&!" + z + ")";
  const std::string ge = sub ? "(" + s + a + ">=" + s + b + ")" : "(" + n + "==" + v + ")";
  const std::string gt = sub ? "(" + s + a + ">" + s + b + ")" : "(" + ge + "&&!" + z + ")";
  const std::string held[7] = {z, carry, n, v, hi, ge, gt};
  if (code >= 14) return "(1)";
  // Odd codes are the negation of the even code below them.
  return code % 2 ? "(!" + held[code / 2] + ")" : held[code / 2];
}

namespace {

bool IsName(const std::string& text) {
  for (char ch : text)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  return !text.empty();
}

// An operand of the flag update: a plain name or number as it is, anything
// else in parentheses.
std::string Operand(const std::string& text) { return IsName(text) ? text : "(" + text + ")"; }

// Overflow of the signed sum or difference of two names at the width: the
// runtime header's macro of the host's own test (one overflow flag), where
// the sign bits' formula took four more instructions at every compare whose
// V is kept.
std::string SignedOverflow(bool sub, const std::string& a, const std::string& b, bool is64) {
  return std::string(sub ? "DUDORI_VSUB" : "DUDORI_VADD") + (is64 ? "64(" : "32(") + a + "," + b + ")";
}

}  // namespace

std::string SetFlags(bool sub, const std::string& a, const std::string& b, const std::string& r,
                     bool is64) {
  const std::string top = is64 ? "63" : "31";
  // A flag-setting AND (an addition of its result and 0) clears C and V. r
  // is the truncated result: its own top bit is N in either width.
  if (!sub && b == "0" && a == r && IsName(r))
    return "c->z=" + r + "==0; c->n=" + r + ">>" + top + "; c->c=0; c->v=0;";
  // 64-bit operands that are names need no copies.
  if (is64 && IsName(a) && IsName(b) && IsName(r)) {
    std::string text = "c->z=" + r + "==0; c->n=" + r + ">>63; ";
    return text + "c->c=" + (sub ? a + ">=" + b : r + "<" + a) + "; c->v=" + SignedOverflow(sub, a, b, true) + ";";
  }
  // The 32-bit form takes the operands' low halves by its declaration.
  std::string text = std::string(is64 ? "{ uint64_t _fa=" : "{ uint32_t _fa=") + Operand(a) + ",_fb=" +
                     Operand(b) + ",_fr=" + Operand(r) + "; c->z=_fr==0; c->n=_fr>>" + top + "; ";
  // Carry: no borrow for a subtraction, a wrapped sum for an addition.
  return text + (sub ? "c->c=_fa>=_fb; " : "c->c=_fr<_fa; ") + "c->v=" + SignedOverflow(sub, "_fa", "_fb", is64) +
         "; }";
}

}  // namespace zunt::dudori

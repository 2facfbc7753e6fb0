// The condition texts and the NZCV update block.
#include <array>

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
  const std::string u = is64 ? "(uint64_t)" : "(uint32_t)", s = is64 ? "(int64_t)" : "(int32_t)";
  const std::string a = "(" + u + "_ka)", b = "(" + u + "_kb)";
  const std::string r = "(" + u + "(" + a + (sub ? "-" : "+") + b + "))";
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

std::string SetFlags(bool sub, const std::string& a, const std::string& b, const std::string& r,
                     bool is64) {
  std::string text;
  if (is64) {
    text = "{ uint64_t _fa=(" + a + "),_fb=(" + b + "),_fr=(" + r +
           "); c->z=(_fr==0); c->n=(int)((_fr>>63)&1); ";
  } else {
    text = "{ uint32_t _fa=(uint32_t)(" + a + "),_fb=(uint32_t)(" + b + "),_fr=(uint32_t)(" + r +
           "); c->z=(_fr==0); c->n=(int)((_fr>>31)&1); ";
  }
  // Carry: no borrow for a subtraction, a wrapped sum for an addition.
  // Overflow: the operands' signs make the result's sign impossible.
  const char* top = is64 ? "63" : "31";
  if (sub) {
    text += std::string("c->c=(_fa>=_fb); c->v=(int)((((_fa^_fb)&(_fa^_fr))>>") + top + ")&1); }";
  } else {
    text += std::string("c->c=(_fr<_fa); c->v=(int)(((") + (is64 ? "(uint64_t)" : "(uint32_t)") +
            "~(_fa^_fb)&(_fa^_fr))>>" + top + ")&1); }";
  }
  return text;
}

}  // namespace zunt::dudori

// Exact compares (flags and lane masks) and minimum/maximum: blocks that
// select or compare bit patterns, so nothing is rounded; they flush under FZ
// and raise only IOC and IDC.
#include <string>

#include "translate/fp_exact.h"

namespace zunt::dudori {
namespace {

using namespace fp_text;

// Format constants without _hidden and _f: nothing here looks at the
// significand beyond the fraction mask and the quiet bit.
std::string SelectConstants(bool is_double) {
  return is_double ? "const uint64_t _sign=0x8000000000000000ULL,_exp=0x7ff0000000000000ULL,"
                     "_frac=0xfffffffffffffULL,_quiet=0x8000000000000ULL;"
                   : "const uint64_t _sign=0x80000000ULL,_exp=0x7f800000ULL,_frac=0x7fffffULL,"
                     "_quiet=0x400000ULL;";
}

// Flushed operands, their NaN classes, and _eq: equal bits or two zeros.
std::string Prologue(bool is_double) {
  return SelectConstants(is_double) + "\n    " + Flush("_a") + Flush("_b") + "\n    " +
         NanClass("_a") + NanClass("_b") + "\n    ";
}

const char* kEqual = "int _eq=_a==_b||!((_a|_b)&~_sign);";
// Ordered a < b (not equal): by sign, then by magnitude bits.
const char* kLess = "int _lt=!_eq&&(((_a^_b)&_sign)?(_a&_sign)!=0:(_a&_sign)?_a>_b:_a<_b);";
const char* kGreater = "int _gt=!_eq&&(((_a^_b)&_sign)?!(_a&_sign):(_a&_sign)?_a<_b:_a>_b);";

std::string Size(bool is_double) { return is_double ? "8" : "4"; }

}  // namespace

std::string EmitFPCompareFlags(bool is_double, bool signal_all_nans, const std::string& a,
                               const std::string& b) {
  std::string t = "{ uint64_t _a=0,_b=0; memcpy(&_a," + a + "," + Size(is_double) + "); ";
  if (!b.empty()) t += " memcpy(&_b," + b + "," + Size(is_double) + ");";
  t += " { " + Prologue(is_double);
  t += std::string("if(_an||_bn){if(_as||_bs||") + (signal_all_nans ? "1" : "0") +
       ")c->fpsr|=1;c->n=0;c->z=0;c->c=1;c->v=1;}\n    else{" + kEqual + kLess +
       "c->n=(uint8_t)_lt;c->z=(uint8_t)_eq;c->c=(uint8_t)!_lt;c->v=0;} } }";
  return t;
}

std::string EmitFPCompareMask(bool is_double, const std::string& condition, const std::string& a,
                              const std::string& b, const std::string& tail) {
  const bool eq = condition == "eq";
  const bool ge = condition == "ge";
  std::string t = "{ uint64_t _a=" + a + ",_b=" + b + ",_v=0; { " + Prologue(is_double);
  t += std::string("if(_an||_bn){if(_as||_bs||") + (eq ? "0" : "1") + ")c->fpsr|=1;}\n    else{" +
       kEqual;
  if (eq) {
    t += "if(_eq)";
  } else {
    t += kGreater;
    t += ge ? "if(_eq||_gt)" : "if(_gt)";
  }
  t += "_v=~(uint64_t)0;} } " + tail + " }";
  return t;
}

std::string EmitFPMinMax(bool is_double, bool minimum, bool number, const std::string& a,
                         const std::string& b, const std::string& store) {
  std::string t = "{ uint64_t _a=" + a + ",_b=" + b + ",_v; { " + Prologue(is_double);
  t += "if(_as||_bs){c->fpsr|=1;_v=(_as?_a:_b)|_quiet;}\n    ";
  // FMAXNM and FMINNM: a single quiet NaN loses against a number.
  if (number) t += "else if(_an!=_bn)_v=_an?_b:_a;\n    ";
  t += "else if(_an||_bn)_v=(_an?_a:_b)|_quiet;\n    ";
  t += minimum ? "else if(!((_a|_b)&~_sign))_v=_a|_b;\n    "
               : "else if(!((_a|_b)&~_sign))_v=_a&_b;\n    ";
  t += std::string("else{") + kEqual + kLess + (minimum ? "_v=_lt?_a:_b;}" : "_v=_lt?_b:_a;}") +
       "\n    ";
  t += "if((c->fpcr&(1ULL<<25))&&(_v&_exp)==_exp&&(_v&_frac))_v=_exp|_quiet;\n    ";
  t += store + " } }";
  return t;
}

}  // namespace zunt::dudori

// The native attempt (FPX1) around exact floating-point bodies, and the text
// pieces every exact body shares: format constants, input flush, NaN
// selection and overflow.
#include "translate/fp_exact.h"

#include <cstring>

#include "translate/translate.h"

namespace zunt::dudori {
namespace {

// Operand list of a native attempt by operation name.
const char* NativeOperands(const char* op) {
  if (std::strcmp(op, "fma") == 0) return "_a,_b,_z";
  if (std::strcmp(op, "recps") == 0 || std::strcmp(op, "rsqrts") == 0) return "_aa,_bb";
  if (std::strcmp(op, "sqrt") == 0) return "_a";
  return "_a,_b";
}

}  // namespace

std::string EmitFPNativeValue(bool is_double, const char* op) {
  if (!g_emit_fpx) return {};
  return std::string("do{if(DUDORI_FPX_OPEN(c)&&DUDORI_LIKELY(dudori_fpx_") + op +
         (is_double ? "64(" : "32(") + NativeOperands(op) +
         ",&_v))){DUDORI_FPX_PROBE(1);break;}DUDORI_FPX_PROBE(2);";
}

std::string EmitFPNativeSuffix(bool /*is_double*/, const char* /*op*/) {
  if (!g_emit_fpx) return {};
  return "}while(0);";
}

namespace fp_text {

std::string Constants(bool is_double, bool with_bias, bool derived) {
  std::string text = is_double ? "const unsigned _f=52;" : "const unsigned _f=23;";
  if (with_bias) text += is_double ? "const int _bias=1023;" : "const int _bias=127;";
  text += "const uint64_t _hidden=1ULL<<_f,_frac=_hidden-1,_quiet=_hidden>>1,";
  if (derived) {
    text += "_exp=((uint64_t)(2*_bias+1))<<_f,_sign=1ULL<<(_f+(_f==52?11:8));";
  } else {
    text += is_double ? "_exp=0x7ff0000000000000ULL,_sign=0x8000000000000000ULL;"
                      : "_exp=0x7f800000ULL,_sign=0x80000000ULL;";
  }
  return text;
}

std::string RoundingMode() { return "unsigned _mode=(unsigned)(c->fpcr>>22)&3;"; }

std::string Flush(const std::string& var) {
  return "if((c->fpcr&(1ULL<<24))&&!(" + var + "&_exp)&&(" + var + "&_frac)){" + var +
         "&=_sign;c->fpsr|=128;}";
}

std::string NanClass(const std::string& var) {
  // _a -> _an, _as
  return "int " + var + "n=(" + var + "&_exp)==_exp&&(" + var + "&_frac)!=0," + var + "s=" + var +
         "n&&!(" + var + "&_quiet);";
}

std::string NanPair() {
  return "if(_an||_bn){_v=(_as?_a:_bs?_b:_an?_a:_b)|_quiet;if(_as||_bs)c->fpsr|=1;"
         "if(c->fpcr&(1ULL<<25))_v=_exp|_quiet;}";
}

std::string Overflow(const std::string& sign) {
  return "c->fpsr|=20;_v=(_mode==0||(_mode==1&&!" + sign + ")||(_mode==2&&" + sign + "))?(" + sign +
         "|_exp):(" + sign + "|(_exp-1));";
}

std::string Indented(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  for (char ch : body) {
    out.push_back(ch);
    if (ch == '\n') out.append("    ");
  }
  return out;
}

std::string WithNative(bool is_double, const char* op, const std::string& body) {
  return EmitFPNativeValue(is_double, op) + body + EmitFPNativeSuffix(is_double, op);
}

}  // namespace fp_text
}  // namespace zunt::dudori

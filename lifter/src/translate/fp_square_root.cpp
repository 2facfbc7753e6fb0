// FSQRT, scalar and vector, computed in integers on the raw bit patterns so
// that the result and its flags are the guest's whatever the host does.
#include "translate/fp_square_root.h"

#include "translate/fp_exact.h"

namespace zunt::dudori {

// One result bit per step over the pairs of bits of the significand, after
// an odd exponent has been made even.
std::string FPSquareRootText() {
  return "uint64_t _magnitude=_a&_frac;int _e=(int)((_a&_exp)>>_f)-_bias;"
         "if(_a&_exp)_magnitude|=_hidden;else{_e+=1;while(_magnitude<_hidden){_magnitude<<=1;--_e;}}"
         "if(_e%2){_magnitude<<=1;--_e;}"
         "uint64_t _root=0,_rem=0;"
         "for(int _k=(int)_f;_k>=0;--_k){int _shift=2*_k-(int)_f;"
         "uint64_t _pair=(_shift>=0?_magnitude>>_shift:_magnitude<<-_shift)&3;"
         "_rem=(_rem<<2)|_pair;uint64_t _trial=(_root<<2)|1;_root<<=1;"
         "if(_rem>=_trial){_rem-=_trial;_root|=1;}}"
         "if(_rem){c->fpsr|=16;if(_mode==1||(_mode==0&&_rem>_root))++_root;}"
         "_e=_e/2+_bias;if(_root>=(_hidden<<1)){_root>>=1;++_e;}"
         "_v=((uint64_t)_e<<_f)|(_root&_frac);";
}

void EmitFPSquareRoot(Emission& e, bool is_double, unsigned n, unsigned m, unsigned d,
                      unsigned lanes) {
  const std::string type = is_double ? "uint64_t" : "uint32_t";
  const std::string array = is_double ? "2" : "4";
  e.EmitLine("{ " + type + " _n[" + array + "],_m[" + array + "],_r[" + array +
             "]={0}; memcpy(_n,c->vreg[" + std::to_string(n) + "],16); memcpy(_m,c->vreg[" +
             std::to_string(m) + "],16);");
  std::string frame = "for(unsigned _lane=0;_lane<" + std::to_string(lanes) +
                      ";++_lane) { uint64_t _a=_n[_lane],_b=0,_v=0;";
  frame += EmitFPNativeValue(is_double, "sqrt");
  frame += is_double ? " const unsigned _f=52; const uint64_t _hidden=1ULL<<_f, "
                       "_frac=_hidden-1,_exp=0x7ff0000000000000ULL,_sign=0x8000000000000000ULL,"
                       "_quiet=_hidden>>1; "
                     : " const unsigned _f=23; const uint64_t _hidden=1ULL<<_f, "
                       "_frac=_hidden-1,_exp=0x7f800000ULL,_sign=0x80000000ULL,_quiet=_hidden>>1; ";
  frame += fp_text::RoundingMode();
  frame += fp_text::Flush("_a") + fp_text::Flush("_b") + fp_text::NanClass("_a") +
           fp_text::NanClass("_b") + fp_text::NanPair();
  e.EmitLine(frame);
  e.EmitLine(std::string("else if(!(_a&~_sign))_v=_a; else if(_a&_sign) { _v=_exp|_quiet;c->fpsr|=1; } "
                         "else if((_a&_exp)==_exp)_v=_a; else { const int _bias=") +
             (is_double ? "1023" : "127") + "; " + FPSquareRootText() + " }");
  e.EmitLine(EmitFPNativeSuffix(is_double, "sqrt") + "_r[_lane]=(" + type + ")(_v); } memcpy(c->vreg[" +
             std::to_string(d) + "],_r,16); }");
}

}  // namespace zunt::dudori

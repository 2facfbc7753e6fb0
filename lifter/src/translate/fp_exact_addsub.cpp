// Exact addition, subtraction and division of two bit patterns _a and _b
// into _v, with the guest's rounding modes, flush to zero, default NaN and
// FPSR flags.
#include <string>

#include "translate/fp_exact.h"

namespace zunt::dudori {
namespace {

using namespace fp_text;

// Addition works in one word: the significands shifted left by 3 keep a
// guard, a round and a sticky bit; bit _f+4 catches the carry.
std::string AddSubBody(bool is_double, bool subtract) {
  std::string t = "{" + Constants(is_double, false, false) + RoundingMode() + "\n";
  t += Flush("_a") + Flush("_b") + "\n";
  t += std::string("uint64_t _sa=_a&_sign,_sb=(_b&_sign)") + (subtract ? "^_sign" : "") + ";" +
       NanClass("_a") + NanClass("_b") + "\n";
  t += NanPair() + "\n";
  t += "else if((_a&~_sign)==_exp||(_b&~_sign)==_exp){\n"
       "if((_a&~_sign)==_exp&&(_b&~_sign)==_exp&&_sa!=_sb){_v=_exp|_quiet;c->fpsr|=1;}\n"
       "else _v=((_a&~_sign)==_exp?_sa:_sb)|_exp;}\n"
       "else{int _ea=(int)((_a&_exp)>>_f),_eb=(int)((_b&_exp)>>_f);"
       "uint64_t _ma=_a&_frac,_mb=_b&_frac,_t;\n"
       "if(_ea)_ma|=_hidden;else _ea=1;\n"
       "if(_eb)_mb|=_hidden;else _eb=1;\n"
       // The larger magnitude first; exponents, signs and significands move
       // together.
       "if(_eb>_ea||(_eb==_ea&&_mb>_ma)){int _te=_ea;_ea=_eb;_eb=_te;"
       "_t=_ma;_ma=_mb;_mb=_t;_t=_sa;_sa=_sb;_sb=_t;}\n"
       "_ma<<=3;_mb<<=3;\n"
       "{int _d=_ea-_eb;if(_d>=64)_mb=_mb!=0;"
       "else if(_d>0)_mb=(_mb>>_d)|((_mb&((1ULL<<_d)-1))!=0);}\n"
       "_t=_sa==_sb?_ma+_mb:_ma-_mb;\n"
       "if(!_t)_v=_sa==_sb?_sa:(_mode==2?_sign:0);\n"
       "else{int _e=_ea;\n"
       "if(_t>=(_hidden<<4)){_t=(_t>>1)|(_t&1);++_e;}\n"
       "while(_t<(_hidden<<3)&&_e>1){_t<<=1;--_e;}\n"
       "if(_t<(_hidden<<3)&&(c->fpcr&(1ULL<<24))){c->fpsr|=8;_v=_sa;}\n"
       "else{int _tiny=_t<(_hidden<<3);unsigned _lost=(unsigned)(_t&7);_t>>=3;\n"
       "if(_lost){c->fpsr|=_tiny?24:16;"
       "if((_mode==0&&(_lost>4||(_lost==4&&(_t&1))))||(_mode==1&&!_sa)||(_mode==2&&_sa))++_t;}\n"
       "if(_t>=(_hidden<<1)){_t>>=1;++_e;}\n"
       "if(_e>=(int)(_exp>>_f)){" +
       Overflow("_sa") +
       "}\n"
       "else _v=_sa|(_t>=_hidden?(uint64_t)_e<<_f:0)|(_t&_frac);}}}}";
  return Indented(t);
}

// Restoring division, one quotient bit per step, then a round and a sticky
// bit; a quotient below the normal range keeps fewer fraction bits.
std::string DivideBody(bool is_double) {
  std::string t = "{" + Constants(is_double, true, true) + RoundingMode() + "\n";
  t += Flush("_a") + Flush("_b") + "\n";
  t += "uint64_t _s=(_a^_b)&_sign;" + NanClass("_a") + NanClass("_b") + "\n";
  t += NanPair() + "\n";
  t += "else{int _ai=(_a&~_sign)==_exp,_bi=(_b&~_sign)==_exp,_az=!(_a&~_sign),_bz=!(_b&~_sign);\n"
       "if((_ai&&_bi)||(_az&&_bz)){_v=_exp|_quiet;c->fpsr|=1;}\n"
       "else if(_ai||_bz){_v=_s|_exp;if(!_ai)c->fpsr|=2;}\n"
       "else if(_az||_bi)_v=_s;\n"
       "else{const int _emin=1-_bias;"
       "int _ea=(int)((_a&_exp)>>_f),_eb=(int)((_b&_exp)>>_f);"
       "uint64_t _ma=_a&_frac,_mb=_b&_frac;\n"
       "if(_ea){_ma|=_hidden;_ea-=_bias;}else _ea=_emin;\n"
       "if(_eb){_mb|=_hidden;_eb-=_bias;}else _eb=_emin;\n"
       "while(_ma<_hidden){_ma<<=1;--_ea;}\n"
       "while(_mb<_hidden){_mb<<=1;--_eb;}\n"
       "{int _e=_ea-_eb;if(_ma<_mb){_ma<<=1;--_e;}\n"
       "if(_e<_emin&&(c->fpcr&(1ULL<<24))){c->fpsr|=8;_v=_s;}\n"
       "else{int _bits=(int)_f;uint64_t _q=0,_rem=_ma-_mb;unsigned _rb=0,_st=0;\n"
       "if(_e<_emin)_bits-=_emin-_e;\n"
       "if(_bits>=0){_q=1;for(int _i=0;_i<_bits;++_i){_q<<=1;_rem<<=1;"
       "if(_rem>=_mb){_q|=1;_rem-=_mb;}}\n"
       "_rem<<=1;if(_rem>=_mb){_rb=1;_rem-=_mb;}_st=_rem!=0;}\n"
       "else if(_bits==-1){_rb=1;_st=_rem!=0;}\n"
       "else _st=1;\n"
       "if(_rb||_st){c->fpsr|=_e<_emin?24:16;"
       "if((_mode==0&&_rb&&(_st||(_q&1)))||(_mode==1&&!_s)||(_mode==2&&_s))++_q;}\n"
       "if(_e<_emin)_e=_emin;\n"
       "if(_q>=(_hidden<<1)){_q>>=1;++_e;}\n"
       "if(_e>_bias){" +
       Overflow("_s") +
       "}\n"
       "else _v=_s|(_q>=_hidden?(uint64_t)(_e+_bias)<<_f:0)|(_q&_frac);}}}}}";
  return Indented(t);
}

}  // namespace

std::string EmitFPAddSubValue(bool is_double, bool subtract) {
  return WithNative(is_double, subtract ? "sub" : "add", AddSubBody(is_double, subtract));
}

std::string EmitFPDivideValue(bool is_double) {
  return WithNative(is_double, "div", DivideBody(is_double));
}

}  // namespace zunt::dudori

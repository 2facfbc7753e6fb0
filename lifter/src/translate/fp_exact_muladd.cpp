// Exact fused multiply-add (also multiplication) and the Newton-Raphson step
// operations FRECPS and FRSQRTS. The exact value is built in two wide
// accumulators that span the whole exponent range (bit 0 is the lowest bit a
// product of two denormals can have), added or subtracted, and rounded once.
#include <string>

#include "translate/fp_exact.h"

namespace zunt::dudori {
namespace {

using namespace fp_text;

// Words per accumulator and the weight of its bit 0 (halved for FRSQRTS,
// which divides the whole sum by two).
std::string AccumulatorConstants(bool is_double, bool halved) {
  std::string count = is_double ? "67" : "9";
  std::string base = is_double ? (halved ? "-2149" : "-2148") : (halved ? "-299" : "-298");
  return "const unsigned _count=" + count + ";const int _base=" + base + ";";
}

std::string Accumulators(bool is_double) {
  return is_double ? "uint64_t _p[67]={0},_c[67]={0},_rs;" : "uint64_t _p[9]={0},_c[9]={0},_rs;";
}

// The exact product of the significands of _a and _b (from 32-bit halves) at
// bit term(_a) + term(_b) of _p, where term is the exponent field minus 1,
// or 0 for a zero or denormal.
const char* kPlaceProduct =
    "{unsigned _fa=(unsigned)((_a&_exp)>>_f),_fb=(unsigned)((_b&_exp)>>_f);"
    "uint64_t _ma=(_a&_frac)|(_fa?_hidden:0),_mb=(_b&_frac)|(_fb?_hidden:0);\n"
    "unsigned _pos=(_fa?_fa-1:0)+(_fb?_fb-1:0),_wj=_pos/64,_sh=_pos%64;\n"
    "uint64_t _a0=_ma&0xffffffffULL,_a1=_ma>>32,_b0=_mb&0xffffffffULL,_b1=_mb>>32;\n"
    "uint64_t _lo=_a0*_b0,_x=_a0*_b1,_y=_a1*_b0,_hi=_a1*_b1+(_x>>32)+(_y>>32),_t=_lo;\n"
    "_lo+=_x<<32;_hi+=_lo<_t;_t=_lo;_lo+=_y<<32;_hi+=_lo<_t;\n"
    "_p[_wj]|=_lo<<_sh;_p[_wj+1]|=(_hi<<_sh)|(_sh?_lo>>(64-_sh):0);\n"
    "if(_sh&&_wj+2<_count)_p[_wj+2]|=_hi>>(64-_sh);}\n";

// The addend's significand at bit term(_z) + _bias + _f - 1 of _c.
const char* kPlaceAddend =
    "{unsigned _fz=(unsigned)((_z&_exp)>>_f);uint64_t _mz=(_z&_frac)|(_fz?_hidden:0);\n"
    "unsigned _pos=(_fz?_fz-1:0)+(unsigned)(_bias+(int)_f-1),_wj=_pos/64,_sh=_pos%64;\n"
    "_c[_wj]|=_mz<<_sh;if(_sh&&_wj+1<_count)_c[_wj+1]|=_mz>>(64-_sh);}\n";

// _p += _c.
const char* kAdd =
    "{uint64_t _cy=0;for(unsigned _i=0;_i<_count;++_i){uint64_t _s1=_p[_i]+_cy;_cy=_s1<_cy;"
    "_p[_i]=_s1+_c[_i];_cy+=_p[_i]<_s1;}}\n";

// _p = |_p - _c|; _cmp is 1, 0 or -1 as _p is above, equal to or below _c.
const char* kSubtract =
    "int _cmp=0;for(unsigned _i=_count;_i-->0;)if(_p[_i]!=_c[_i]){_cmp=_p[_i]>_c[_i]?1:-1;break;}\n"
    "{const uint64_t*_big=_cmp>=0?_p:_c,*_small=_cmp>=0?_c:_p;uint64_t _bw=0;"
    "for(unsigned _i=0;_i<_count;++_i){uint64_t _from=_big[_i],_take=_small[_i]+_bw;"
    "_bw=(_take<_bw)|(_from<_take);_p[_i]=_from-_take;}}\n";

// Rounds the accumulator _p of sign _rs into _v; `zero` handles an exact
// zero sum.
std::string RoundAccumulator(const std::string& zero) {
  return "{int _top=dudori_fp_top_bit(_p,_count);\n"
         "if(_top<0){" +
         zero +
         "}\n"
         "else{const int _emin=1-_bias;int _e=_top+_base;\n"
         "if(_e<_emin&&(c->fpcr&(1ULL<<24))){c->fpsr|=8;_v=_rs;}\n"
         // The lowest kept bit; a tiny result keeps the bits from the
         // denormal position up.
         "else{int _cut=_top-(int)_f;if(_cut<_emin-(int)_f-_base)_cut=_emin-(int)_f-_base;\n"
         "unsigned _wj=(unsigned)_cut/64,_sh=(unsigned)_cut%64,_rb,_st;\n"
         "uint64_t _sig=_p[_wj]>>_sh;if(_sh&&_wj+1<_count)_sig|=_p[_wj+1]<<(64-_sh);\n"
         "_rb=(unsigned)(_p[(unsigned)(_cut-1)/64]>>((unsigned)(_cut-1)%64))&1;"
         "_st=dudori_fp_sticky(_p,_count,_cut);\n"
         "if(_rb||_st){c->fpsr|=_e<_emin?24:16;"
         "if((_mode==0&&_rb&&(_st||(_sig&1)))||(_mode==1&&!_rs)||(_mode==2&&_rs))++_sig;}\n"
         "if(_e<_emin)_e=_emin;\n"
         "if(_sig>=(_hidden<<1)){_sig>>=1;++_e;}\n"
         "if(_e>_bias){" +
         Overflow("_rs") +
         "}\n"
         "else _v=_rs|(_sig>=_hidden?(uint64_t)(_e+_bias)<<_f:0)|(_sig&_frac);}}}";
}

std::string MulAddBody(bool is_double) {
  std::string t = "{" + Constants(is_double, true, false) + RoundingMode() + "\n";
  t += Flush("_a") + Flush("_b") + Flush("_z") + "\n";
  t += NanClass("_a") + NanClass("_b") + NanClass("_z") + "\n";
  t += "int _ai=(_a&~_sign)==_exp,_bi=(_b&~_sign)==_exp,_zi=(_z&~_sign)==_exp,"
       "_az=!(_a&~_sign),_bz=!(_b&~_sign),_zz=!(_z&~_sign);\n"
       "int _bad=(_ai&&_bz)||(_az&&_bi);uint64_t _ps=(_a^_b)&_sign,_zsg=_z&_sign;\n"
       // NaNs: addend first; a quiet NaN addend does not hide an invalid
       // product.
       "if(_an||_bn||_zn){_v=(_zs?_z:_as?_a:_bs?_b:_zn?_z:_an?_a:_b)|_quiet;"
       "if(_as||_bs||_zs)c->fpsr|=1;\n"
       "if(_zn&&!_zs&&_bad){_v=_exp|_quiet;c->fpsr|=1;}\n"
       "if(c->fpcr&(1ULL<<25))_v=_exp|_quiet;}\n"
       "else if(_bad||(_zi&&(_ai||_bi)&&_ps!=_zsg)){_v=_exp|_quiet;c->fpsr|=1;}\n"
       "else if(_zi)_v=_zsg|_exp;\n"
       "else if(_ai||_bi)_v=_ps|_exp;\n"
       "else{" +
       AccumulatorConstants(is_double, false) + Accumulators(is_double) + "\n";
  t += kPlaceProduct;
  t += kPlaceAddend;
  t += "if(_ps==_zsg){_rs=_ps;\n";
  t += kAdd;
  t += "}else{";
  t += kSubtract;
  t += "_rs=_cmp>=0?_ps:_zsg;}\n";
  t += RoundAccumulator("_v=((_az||_bz)&&_zz&&_ps==_zsg)?_ps:(_mode==2?_sign:0);") + "}}";
  return Indented(t);
}

// The exact statements of a step; the constant 2.0 (FRECPS) or 1.5 at the
// halved weight (FRSQRTS) is the addend.
std::string StepBody(bool is_double, bool rsqrt) {
  std::string two = is_double ? "0x4000000000000000ULL" : "0x40000000ULL";
  std::string three_halves = is_double ? "0x3ff8000000000000ULL" : "0x3fc00000ULL";
  unsigned one_bit = is_double ? 2149 : 299;  // weight 2 (or 1 when halved)
  std::string constant = "_c[" + std::to_string(one_bit / 64) + "]|=1ULL<<" +
                         std::to_string(one_bit % 64) + ";";
  if (rsqrt) {
    constant += "_c[" + std::to_string((one_bit - 1) / 64) + "]|=1ULL<<" +
                std::to_string((one_bit - 1) % 64) + ";";
  }
  std::string t = "{" + RoundingMode() + "\n";
  t += Flush("_a") + Flush("_b") + "\n";
  t += NanClass("_a") + NanClass("_b") + "\n";
  t += NanPair() + "\n";
  t += "else{int _ai=(_a&~_sign)==_exp,_bi=(_b&~_sign)==_exp,_az=!(_a&~_sign),_bz=!(_b&~_sign);\n"
       "if((_ai&&_bz)||(_az&&_bi))_v=" +
       (rsqrt ? three_halves : two) +
       ";\n"
       "else if(_ai||_bi)_v=((_a^_b)&_sign)|_exp;\n"
       "else{" +
       Accumulators(is_double) + "\n";
  t += kPlaceProduct;
  t += constant + "\n";
  // A negative product is subtracted from the constant.
  t += "if((_a^_b)&_sign){";
  t += kSubtract;
  t += "_rs=_cmp>0?_sign:0;}else{_rs=0;\n";
  t += kAdd;
  t += "}\n";
  t += RoundAccumulator("_v=_mode==2?_sign:0;") + "}}}";
  return t;
}

}  // namespace

std::string EmitFPMulAddValue(bool is_double, bool product_only) {
  return WithNative(is_double, product_only ? "mul" : "fma", MulAddBody(is_double));
}

std::string EmitFPStepValue(bool is_double, bool rsqrt) {
  const char* op = rsqrt ? "rsqrts" : "recps";
  std::string t = Constants(is_double, true, false) + AccumulatorConstants(is_double, rsqrt) +
                  "\nuint64_t _a=_aa^_sign,_b=_bb,_v=0;\n";
  return Indented(t + WithNative(is_double, op, StepBody(is_double, rsqrt)));
}

}  // namespace zunt::dudori

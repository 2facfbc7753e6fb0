// The rounding-to-integral template (FRINTN, P, M, Z, A, X, I): the value
// rounded on its bit pattern, so that the sign of a zero result, NaN
// quietening and the FPSR flags follow the guest.
#include <string>

#include "scalar_fp_groups.h"

namespace zunt::dudori {
namespace {

std::string ModeText(int mode) {
  return mode == kFpcrRounding ? "((c->fpcr>>22)&3)" : std::to_string(mode);
}

// Whether the magnitude of a value of sign _s rounds up: `lost` is the
// discarded part, `half` half a unit and `odd` the lowest kept bit, empty
// when nothing is kept (a magnitude below one, where a tie goes to zero).
std::string RoundUp(const std::string& lost, const std::string& half, const std::string& odd) {
  std::string nearest_even = lost + ">" + half;
  if (!odd.empty()) nearest_even = "(" + nearest_even + "||(" + lost + "==" + half + "&&" + odd + "))";
  return "(" + lost + "&&((_mode==0&&" + nearest_even + ")||(_mode==4&&" + lost + ">=" + half +
         ")||(_mode==1&&!_s)||(_mode==2&&_s)))";
}

}  // namespace

void EmitFPRoundIntegral(Emission& e, bool is_double, int mode, bool exact, unsigned n, unsigned d,
                         unsigned lanes) {
  const char* type = is_double ? "uint64_t" : "uint32_t";
  const std::string count = is_double ? "2" : "4";
  e.EmitLine(std::string("{ ") + type + " _src[" + count + "],_dst[" + count +
             "]={0}; memcpy(_src,c->vreg[" + std::to_string(n) + "],16); const unsigned _mode=" +
             ModeText(mode) + ";");
  e.EmitLine("for(unsigned _j=0;_j<" + std::to_string(lanes) +
             ";++_j) { uint64_t _v=_src[_j],_a,_r; const uint64_t _sign=" +
             (is_double ? "0x8000000000000000ULL,_exp=0x7ff0000000000000ULL,_frac=0xfffffffffffffULL,"
                          "_quiet=0x8000000000000ULL;"
                        : "0x80000000ULL,_exp=0x7f800000ULL,_frac=0x7fffffULL,_quiet=0x400000ULL;"));
  const std::string f = is_double ? "52" : "23";
  const std::string bias = is_double ? "1023" : "127";
  const std::string half = is_double ? "0x3fe0000000000000ULL" : "0x3f000000ULL";
  const std::string one = is_double ? "0x3ff0000000000000ULL" : "0x3f800000ULL";
  std::string body =
      "if((c->fpcr&(1ULL<<24))&&!(_v&_exp)&&(_v&_frac)) { _v&=_sign; c->fpsr|=128; } "
      "_a=_v&~_sign; _r=_v; "
      "if((_v&_exp)==_exp) { if(_v&_frac) { if(!(_v&_quiet)) c->fpsr|=1; _r=_v|_quiet; "
      "if(c->fpcr&(1ULL<<25)) _r=_exp|_quiet; } } "
      "else { const int _s=(_v&_sign)!=0; int _e=(int)(_a>>" + f + ")-" + bias + "; "
      "if(_a&&_e<" + f + ") { if(_e<0) { _r=(_v&_sign)|(" + RoundUp("_a", half, "") + "?" + one +
      ":0); } else { const unsigned _shift=(unsigned)(" + f + "-_e); const uint64_t _unit=1ULL<<_shift,"
      "_mask=_unit-1,_lost=_a&_mask; _r=(_v&_sign)|((_a&~_mask)+(" +
      RoundUp("_lost", "(_unit>>1)", "(_a&_unit)") + "?_unit:0)); } }";
  e.EmitLine(body);
  if (exact) e.EmitLine("if(_r!=_v) c->fpsr|=16;");
  e.EmitLine(std::string("} _dst[_j]=(") + type + ")_r; } memcpy(c->vreg[" + std::to_string(d) +
             "],_dst,16); }");
}

}  // namespace zunt::dudori

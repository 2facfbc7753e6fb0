// FCVT between half, single and double precision: the conversion template
// (one rounding by FPCR.RMode, FZ for single and double operands and results,
// DN, and the alternative half-precision format under AHP), and the handler of
// the one-source opcodes 4 and up (FCVT and FRINT*).
#include <string>

#include "scalar_fp_groups.h"

namespace zunt::dudori {
namespace {

// The parameters of an interchange format, for the text.
struct Format {
  unsigned width, fraction_bits, exponent_max, bias;
  const char* lane_type;
};

Format FormatOf(FpFormatKind kind) {
  switch (kind) {
    case FpFormatKind::kHalf: return {16, 10, 31, 15, "uint16_t"};
    case FpFormatKind::kSingle: return {32, 23, 255, 127, "uint32_t"};
    default: return {64, 52, 2047, 1023, "uint64_t"};
  }
}

std::string Dec(uint64_t value) { return std::to_string(value) + "ULL"; }
std::string Num(long long value) { return std::to_string(value); }

uint64_t ExponentField(const Format& f) { return static_cast<uint64_t>(f.exponent_max) << f.fraction_bits; }
uint64_t QuietBit(const Format& f) { return 1ULL << (f.fraction_bits - 1); }
uint64_t FractionMask(const Format& f) { return (1ULL << f.fraction_bits) - 1; }

// Case 1: an all-ones exponent (for a half source only while AHP is clear).
std::string NanOrInfinity(const Format& s, const Format& d, bool half_source) {
  std::string payload = s.fraction_bits >= d.fraction_bits
                            ? "(_f>>" + Num(s.fraction_bits - d.fraction_bits) + ")"
                            : "(_f<<" + Num(d.fraction_bits - s.fraction_bits) + ")";
  std::string test = "if(_e==" + Num(s.exponent_max) + (half_source ? "&&!(c->fpcr&(1ULL<<26))" : "") + ") {";
  return test + " if(_f) { if(!(_f&" + Dec(QuietBit(s)) + ")||_ahp) c->fpsr|=1; if(_ahp) _r=_sign; "
         "else if(c->fpcr&(1ULL<<25)) _r=" + Dec(ExponentField(d) | QuietBit(d)) + "; else _r=_sign|" +
         Dec(ExponentField(d) | QuietBit(d)) + "|" + payload + "; } else if(_ahp) { _r=_sign|32767ULL; "
         "c->fpsr|=1; } else _r=_sign|" + Dec(ExponentField(d)) + "; }";
}

// Cases 3 to 7: a non-zero number, normalised, then flushed, rounded or
// overflowed into the destination format.
std::string Number(const Format& s, const Format& d, bool flush_result) {
  long long min_exp = 1 - static_cast<long long>(d.bias);
  std::string t = "else { int _unbiased; uint64_t _mant; if(_e) { _unbiased=(int)_e-" + Num(s.bias) +
                  "; _mant=_f|" + Dec(1ULL << s.fraction_bits) + "; } else { _unbiased=" +
                  Num(1 - static_cast<long long>(s.bias)) + "; _mant=_f; while(!(_mant>>" +
                  Num(s.fraction_bits) + ")) { _mant<<=1; --_unbiased; } }";
  if (flush_result) {
    t += " if((c->fpcr&(1ULL<<24))&&_unbiased<" + Num(min_exp) + ") { _r=_sign; c->fpsr|=8; } else";
  }
  t += " { int _tiny=_unbiased<" + Num(min_exp) + "; int _shift=" +
       Num(static_cast<long long>(s.fraction_bits) - d.fraction_bits) + "+(_tiny?" + Num(min_exp) +
       "-_unbiased:0); uint64_t _whole,_lost=0,_half=0; int _up;";
  t += " if(_shift<=0) _whole=_mant<<(-_shift); else if(_shift>=64) { _whole=0; _lost=_mant; "
       "_half=~0ULL; } else { _whole=_mant>>_shift; _lost=_mant&((1ULL<<_shift)-1); "
       "_half=1ULL<<(_shift-1); }";
  t += " _up=_lost&&((_mode==0&&(_lost>_half||(_lost==_half&&(_whole&1ULL))))||(_mode==1&&!_sign)||"
       "(_mode==2&&_sign));";
  t += " if(_up) { ++_whole; if(_whole>>" + Num(d.fraction_bits + 1) + ") { _whole>>=1; ++_unbiased; } }";
  t += " if(!_tiny&&_unbiased>" + Num(d.bias) + "+_ahp) { if(_ahp) { _r=_sign|32767ULL; c->fpsr|=1; } "
       "else { c->fpsr|=20; _r=(_mode==0||(_mode==1&&!_sign)||(_mode==2&&_sign))?(_sign|" +
       Dec(ExponentField(d)) + "):(_sign|" + Dec(ExponentField(d) - 1) + "); } }";
  t += " else { if(_tiny) _r=_sign|_whole; else _r=_sign|((uint64_t)(_unbiased+" + Num(d.bias) + ")<<" +
       Num(d.fraction_bits) + ")|(_whole&" + Dec(FractionMask(d)) + "); if(_lost) { c->fpsr|=16; "
       "if(_tiny) c->fpsr|=8; } } } }";
  return t;
}

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

}  // namespace

void EmitFPConvertPrecision(Emission& e, FpFormatKind from, FpFormatKind to, unsigned n, unsigned d,
                            const FpLaneShape& shape) {
  const Format s = FormatOf(from), t = FormatOf(to);
  const bool half_source = from == FpFormatKind::kHalf, half_dest = to == FpFormatKind::kHalf;
  e.EmitLine(std::string("{ ") + s.lane_type + " _src[" + Num(128 / s.width) + "]; " + t.lane_type +
             " _dst[" + Num(128 / t.width) + "]={0}; memcpy(_src,c->vreg[" + Num(n) + "],16);");
  e.EmitLine("for(unsigned _j=0;_j<" + Num(shape.lanes) + ";++_j) { uint64_t _v=_src[_j+" +
             Num(shape.source_offset) + "],_f=_v&" + Dec(FractionMask(s)) +
             ",_r; unsigned _e=(unsigned)((_v>>" + Num(s.fraction_bits) + ")&" + Dec(s.exponent_max) +
             "); uint64_t _sign=(_v>>" + Num(s.width - 1) + ")<<" + Num(t.width - 1) +
             "; unsigned _mode=(unsigned)((c->fpcr>>22)&3); int _ahp=" +
             (half_dest ? "!!(c->fpcr&(1ULL<<26))" : "0") + "; _r=_sign;");
  e.EmitLine(NanOrInfinity(s, t, half_source));
  e.EmitLine("else if(_e==0&&_f==0) _r=_sign;");
  // A half-precision operand is never flushed; neither is a half result.
  if (!half_source) e.EmitLine("else if(_e==0&&(c->fpcr&(1ULL<<24))) { _r=_sign; c->fpsr|=128; }");
  e.EmitLine(Number(s, t, !half_dest));
  e.EmitLine("_dst[_j+" + Num(shape.dest_offset) + "]=(" + t.lane_type + ")_r; } memcpy(c->vreg[" +
             Num(d) + "],_dst,16); }");
}

// Opcodes (bits 20-15): 4, 5, 7 FCVT to single, double, half; 8 to 12, 14
// and 15 FRINTN, P, M, Z, A, X, I. BFCVT (6), 13, the FRINT32/64 forms and
// everything above are refused, and so is every half-precision FRINT.
Outcome TranslateFpPrecisionOrRound(Emission& e) {
  if (e.Bit(31) || e.Bit(29)) return Refuse(e);
  unsigned type = e.Field(22, 2), opcode = e.Field(15, 6);
  unsigned d = e.Field(0, 5), n = e.Field(5, 5);
  static const FpFormatKind kByType[] = {FpFormatKind::kSingle, FpFormatKind::kDouble,
                                         FpFormatKind::kSingle, FpFormatKind::kHalf};
  if (type == 2) return Refuse(e);
  if (opcode == 4 || opcode == 5 || opcode == 7) {
    FpFormatKind from = kByType[type];
    FpFormatKind to = opcode == 4 ? FpFormatKind::kSingle
                      : opcode == 5 ? FpFormatKind::kDouble
                                    : FpFormatKind::kHalf;
    if (from == to) return Refuse(e);
    EmitFPConvertPrecision(e, from, to, n, d, FpLaneShape{1, 0, 0});
    return Outcome::kDone;
  }
  if (type == 3 || opcode < 8 || opcode > 15 || opcode == 13) return Refuse(e);
  static const int kModes[] = {0, 1, 2, 3, 4, 0, kFpcrRounding, kFpcrRounding};
  EmitFPRoundIntegral(e, type == 1, kModes[opcode - 8], opcode == 14, n, d, 1);
  return Outcome::kDone;
}

}  // namespace zunt::dudori

// Advanced SIMD floating point with one source: sign operations, square
// root, rounding to integral, compares with zero, conversions to and from
// integers (with and without fraction bits), the precision changes and the
// estimates.
#include <string>

#include "translate/fp_exact.h"
#include "translate/fp_square_root.h"
#include "translate/scalar_fp_groups.h"
#include "translate/simd_fp_groups.h"

namespace zunt::dudori {
namespace {

std::string Num(unsigned value) { return std::to_string(value); }

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

// The lanes of one word: format, L, the whole-register array length A and
// the bytes in use W.
struct FpLanes {
  const SimdFpFormat* f;
  unsigned lanes, array, bytes;
  std::string d, n;
};

FpLanes ReadLanes(const Emission& e, bool is_double) {
  const SimdFpFormat& f = SimdFpFormatOf(is_double);
  const bool q = e.Bit(30);
  unsigned lanes = e.Bit(28) ? 1 : is_double ? (q ? 2 : 1) : (q ? 4 : 2);
  unsigned bytes = e.Bit(28) ? f.bytes : (q ? 16 : 8);
  return {&f, lanes, 16u / f.bytes, bytes, Num(e.Field(0, 5)), Num(e.Field(5, 5))};
}

// FABS, FNEG: the sign bit only; NaNs keep their payload, no flag, no FZ.
void EmitSignOperation(Emission& e, const FpLanes& l, bool negate) {
  const std::string mask = l.f->is_double ? "0x8000000000000000ULL" : "0x80000000U";
  const std::string op = negate ? "_a[_i]^" + mask : "_a[_i]&~" + mask;
  const std::string count = Num(l.lanes);
  e.EmitLine(std::string("{ ") + l.f->type + " _a[" + count + "],_r[" + count + "]; memcpy(_a,c->vreg[" +
             l.n + "]," + Num(l.bytes) + "); for(int _i=0;_i<" + count + ";_i++) _r[_i]=" + op +
             "; c->vreg[" + l.d + "][0]=0; c->vreg[" + l.d + "][1]=0; memcpy(c->vreg[" + l.d + "],_r," +
             Num(l.bytes) + "); }");
}

// FCMGT, FCMGE, FCMEQ, FCMLE, FCMLT with zero.
void EmitCompareZero(Emission& e, const FpLanes& l, const std::string& condition, bool zero_first) {
  const std::string a = zero_first ? "0" : "_n[_i]", b = zero_first ? "_n[_i]" : "0";
  const std::string count = Num(l.array);
  e.EmitLine(std::string("{ ") + l.f->type + " _n[" + count + "],_r[" + count +
             "]={0}; memcpy(_n,c->vreg[" + l.n + "],16); for(int _i=0;_i<" + Num(l.lanes) + ";_i++) " +
             EmitFPCompareMask(l.f->is_double, condition, a, b,
                               std::string("_r[_i]=(") + l.f->type + ")_v;") +
             " memcpy(c->vreg[" + l.d + "],_r,16); }");
}

// The conversion to an integer of the lane width, rounded to nearest with
// ties to even (`tie` "(_mag&1)"), ties away ("1") or truncated (empty), by
// the instruction and not by FPCR; `fbits` fraction bits scale the value.
void EmitExactToInteger(Emission& e, const FpLanes& l, bool is_signed, const std::string& tie,
                        unsigned fbits) {
  const SimdFpFormat& f = *l.f;
  const unsigned ib = f.bytes * 8;
  const std::string fraction = f.is_double ? "52" : "23";
  const std::string emax = f.is_double ? "2047" : "255";
  const std::string bias = f.is_double ? "1023" : "127";
  const std::string count = Num(l.array);
  std::string limit;
  if (is_signed) {
    limit = "(_neg?" + std::to_string(1ULL << (ib - 1)) + "ULL:" + std::to_string((1ULL << (ib - 1)) - 1) +
            "ULL)";
  } else {
    limit = std::to_string(ib == 64 ? ~0ULL : (1ULL << ib) - 1) + "ULL";
  }
  e.EmitLine(std::string("{ ") + f.type + " _src[" + count + "],_dst[" + count +
             "]={0}; memcpy(_src,c->vreg[" + l.n + "],16); for(unsigned _j=0;_j<" + Num(l.lanes) +
             ";++_j) { uint64_t _v=_src[_j],_r=0;");
  e.EmitLine("unsigned _exp=(unsigned)((_v>>" + fraction + ")&" + emax + "); uint64_t _mant=_v&" +
             f.frac + "; int _neg=(int)((_v>>" + Num(ib - 1) +
             ")&1); int _invalid=0,_inexact=0; uint64_t _mag=0,_limit=" + limit + ";");
  e.EmitLine("if(_exp==" + emax + ") { _invalid=1; if(_mant) _neg=0; else _mag=_limit; } "
             "else if(!_exp&&_mant&&(c->fpcr&(1ULL<<24))) { c->fpsr|=128; } "
             "else if(_exp||_mant) { const unsigned _f=" + fraction + "; int _e=(int)(_exp?_exp:1)-" +
             bias + "+" + Num(fbits) + "; uint64_t _sig=_mant|(_exp?(1ULL<<_f):0),_lost=0; "
             "unsigned _shift=0; if(_e>=" + Num(ib) + ") { _mag=_limit; _invalid=1; } "
             "else { if(_e>=(int)_f) _mag=_sig<<(_e-(int)_f); else { _shift=(unsigned)((int)_f-_e); "
             "if(_shift>=64) _lost=_sig; else { _mag=_sig>>_shift; _lost=_sig&((1ULL<<_shift)-1); } "
             "_inexact=_lost!=0; }");
  if (!tie.empty()) {
    e.EmitLine("if(_lost&&_shift<64&&(_lost>(1ULL<<(_shift-1))||(_lost==(1ULL<<(_shift-1))&&" + tie +
               "))) ++_mag;");
  }
  std::string tail = "if(_mag>_limit) { _mag=_limit; _invalid=1; } } }";
  if (!is_signed) tail += " if(_neg&&_mag) { _mag=0; _invalid=1; }";
  e.EmitLine(tail);
  e.EmitLine(std::string("_r=_neg?0-_mag:_mag; if(_invalid)c->fpsr|=1; else if(_inexact)c->fpsr|=16; "
                         "_dst[_j]=(") + f.type + ")_r; } memcpy(c->vreg[" + l.d + "],_dst,16); }");
}

// FCVTM*, FCVTZ*, SCVTF, UCVTF through the runtime helpers; integers have
// the lane width.
void EmitHelperConversion(Emission& e, const FpLanes& l, bool to_integer, bool is_signed,
                          unsigned rounding) {
  const std::string fb = Num(l.f->bytes * 8), count = Num(l.array);
  const std::string call = to_integer ? "dudori_fp_to_int(_a[_i]," + fb + "," + fb + "," +
                                            (is_signed ? "1" : "0") + "," + Num(rounding)
                                      : "dudori_fixed_to_fp(_a[_i]," + fb + "," + fb + ",0," +
                                            (is_signed ? "1" : "0");
  e.EmitLine(std::string("{ ") + l.f->type + " _a[" + count + "],_r[" + count +
             "]={0}; memcpy(_a,c->vreg[" + l.n + "],16); for(int _i=0;_i<" + Num(l.lanes) +
             ";_i++) _r[_i]=(" + l.f->type + ")" + call + ",c->fpcr,&c->fpsr); memcpy(c->vreg[" + l.d +
             "],_r,16); }");
}

// Fixed point to floating point: the lane integer divided by 2^fbits,
// rounded once by FPCR.RMode.
void EmitFixedToFloat(Emission& e, const FpLanes& l, bool is_signed, unsigned fbits) {
  const SimdFpFormat& f = *l.f;
  const unsigned ib = f.bytes * 8;
  const std::string count = Num(l.array);
  const std::string mask = ib == 64 ? "0xffffffffffffffffULL" : "0xffffffffULL";
  e.EmitLine(std::string("{ ") + f.type + " _src[" + count + "],_dst[" + count +
             "]={0}; memcpy(_src,c->vreg[" + l.n + "],16); for(unsigned _j=0;_j<" + Num(l.lanes) +
             ";++_j) { uint64_t _v=_src[_j],_r=0;");
  e.EmitLine(std::string("int _neg=") + (is_signed ? "(int)((_v>>" + Num(ib - 1) + ")&1)" : "0") +
             "; uint64_t _mag=(_neg?0-_v:_v)&" + mask + "; const unsigned _f=" +
             (f.is_double ? "52" : "23") + "; unsigned _mode=(unsigned)((c->fpcr>>22)&3); "
             "if(_mag) { int _top=0; for(uint64_t _t=_mag>>1;_t;_t>>=1) ++_top; int _shift=_top-(int)_f; "
             "uint64_t _whole,_lost=0; if(_shift>0) { _whole=_mag>>_shift; _lost=_mag&((1ULL<<_shift)-1); "
             "uint64_t _half=1ULL<<(_shift-1); int _up=_mode==0?(_lost>_half||(_lost==_half&&(_whole&1)))"
             ":_mode==1?(_lost&&!_neg):_mode==2?(_lost&&_neg):0; if(_up) { ++_whole; "
             "if(_whole==(1ULL<<(_f+1))) { _whole>>=1; ++_top; } } } else _whole=_mag<<(-_shift); "
             "if(_lost) c->fpsr|=16; _r=(_neg?" + f.sign + ":0)|((uint64_t)(_top-" + Num(fbits) + "+" +
             (f.is_double ? "1023" : "127") + ")<<_f)|(_whole&" + f.frac + "); }");
  e.EmitLine(std::string("_dst[_j]=(") + f.type + ")_r; } memcpy(c->vreg[" + l.d + "],_dst,16); }");
}

// The conversion template of the precision changes; `keep_low` (FCVTN2)
// first copies the old destination so that bytes 0-7 stay.
void EmitPrecisionChange(Emission& e, FpFormatKind from, FpFormatKind to, const FpLaneShape& shape,
                         bool keep_low) {
  const unsigned d = e.Field(0, 5), n = e.Field(5, 5);
  if (!keep_low) {
    EmitFPConvertPrecision(e, from, to, n, d, shape);
    return;
  }
  std::string text;
  Emission local(e.insn(), e.pc(), text, nullptr);
  EmitFPConvertPrecision(local, from, to, n, d, shape);
  // Each line is four spaces, the statement and a newline.
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    e.EmitLine(std::string_view(text).substr(start + 4, end - start - 4));
    if (first) e.EmitLine("memcpy(_dst,c->vreg[" + Num(d) + "],16);");
    first = false;
    start = end + 1;
  }
}

// FCVTN, FCVTN2 (narrowing) and FCVTL, FCVTL2 (widening).
Outcome TranslatePrecision(Emission& e, bool widen) {
  const bool upper = e.Bit(30), is_double = e.Bit(22);
  if (widen) {
    if (is_double) {
      EmitPrecisionChange(e, FpFormatKind::kSingle, FpFormatKind::kDouble,
                          FpLaneShape{2, upper ? 2u : 0u, 0}, false);
    } else {
      EmitPrecisionChange(e, FpFormatKind::kHalf, FpFormatKind::kSingle,
                          FpLaneShape{4, upper ? 4u : 0u, 0}, false);
    }
  } else if (is_double) {
    EmitPrecisionChange(e, FpFormatKind::kDouble, FpFormatKind::kSingle,
                        FpLaneShape{2, 0, upper ? 2u : 0u}, upper);
  } else {
    EmitPrecisionChange(e, FpFormatKind::kSingle, FpFormatKind::kHalf,
                        FpLaneShape{4, 0, upper ? 4u : 0u}, upper);
  }
  return Outcome::kDone;
}

// The forms with scalar variants: compares with zero and conversions.
Outcome TranslateCompareOrConvert(Emission& e, unsigned form, const FpLanes& l, bool one_double) {
  const bool u = (form & 0x400) != 0;
  switch (form & ~0x400u) {
    case 0x20c: EmitCompareZero(e, l, u ? "ge" : "gt", false); return Outcome::kDone;
    case 0x20d: EmitCompareZero(e, l, u ? "ge" : "eq", u); return Outcome::kDone;
    case 0x20e:
      if (u) break;
      EmitCompareZero(e, l, "gt", true);
      return Outcome::kDone;
    case 0x01b: EmitHelperConversion(e, l, true, !u, 2); return Outcome::kDone;  // FCVTM*
    case 0x21b: EmitHelperConversion(e, l, true, !u, 3); return Outcome::kDone;  // FCVTZ*
    case 0x01d: EmitHelperConversion(e, l, false, !u, 0); return Outcome::kDone;  // SCVTF, UCVTF
    case 0x01a:
    case 0x01c:
      if (one_double) break;  // FCVTN*, FCVTA*: no single double lane
      EmitExactToInteger(e, l, !u, (form & ~0x400u) == 0x01a ? "(_mag&1)" : "1", 0);
      return Outcome::kDone;
    default: break;
  }
  return Refuse(e);
}

}  // namespace

Outcome TranslateSimdTwoRegFp(Emission& e) {
  if ((e.insn() & 0x50000000u) == 0x10000000u) return Outcome::kDeclined;
  if (e.Bit(31) || e.Field(17, 5) != 0x10 || e.Field(10, 2) != 2) return Refuse(e);
  const bool scalar = e.Bit(28), q = e.Bit(30), is_double = e.Bit(22), u = e.Bit(29);
  const unsigned opcode = e.Field(12, 5);
  const unsigned form = (u ? 0x400u : 0u) | (e.Bit(23) ? 0x200u : 0u) | opcode;
  const FpLanes l = ReadLanes(e, is_double);
  const bool one_double = !scalar && is_double && !q;
  // FCVTN, FCVTN2, FCVTL, FCVTL2: Q selects the half, sz the formats.
  if (!scalar && form == 0x016) return TranslatePrecision(e, false);
  if (!scalar && form == 0x017) return TranslatePrecision(e, true);
  if (scalar || one_double) return TranslateCompareOrConvert(e, form, l, one_double);
  switch (form) {
    case 0x20f: EmitSignOperation(e, l, false); return Outcome::kDone;  // FABS
    case 0x60f: EmitSignOperation(e, l, true); return Outcome::kDone;   // FNEG
    default: break;
  }
  // The roundings to integral: FRINTN, M, A, X (a=0), FRINTP, Z, I (a=1).
  struct Round { unsigned form; int mode; bool exact; };
  static const Round kRounds[] = {{0x018, 0, false}, {0x019, 2, false}, {0x418, 4, false},
                                  {0x419, kFpcrRounding, true}, {0x218, 1, false},
                                  {0x219, 3, false}, {0x619, kFpcrRounding, false}};
  for (const Round& r : kRounds) {
    if (r.form == form) {
      EmitFPRoundIntegral(e, is_double, r.mode, r.exact, e.Field(5, 5), e.Field(0, 5), l.lanes);
      return Outcome::kDone;
    }
  }
  if (form == 0x61f) {  // FSQRT: the scalar square root's lane frame with L lanes
    EmitFPSquareRoot(e, is_double, e.Field(5, 5), e.Field(16, 5), e.Field(0, 5), l.lanes);
    return Outcome::kDone;
  }
  // FCVTP*, FCVTXN, FRINT32/64 and the integer estimates are refused.
  return TranslateCompareOrConvert(e, form, l, false);
}

Outcome TranslateSimdFpEstimate(Emission& e) {
  const bool scalar = e.Bit(28), is_double = e.Bit(22);
  if (!scalar && is_double && !e.Bit(30)) return Refuse(e);
  const FpLanes l = ReadLanes(e, is_double);
  const std::string count = Num(l.lanes), w = Num(l.bytes);
  e.EmitLine(std::string("{ ") + l.f->type + " _a[" + count + "],_r[" + count + "]; memcpy(_a,c->vreg[" +
             l.n + "]," + w + "); for(unsigned _i=0;_i<" + count + ";++_i) _r[_i]=(" + l.f->type +
             ")dudori_fp_estimate(c,_a[_i]," + Num(l.f->bytes * 8) + "," + (e.Bit(29) ? "1" : "0") +
             "); memset(c->vreg[" + l.d + "],0,16); memcpy(c->vreg[" + l.d + "],_r," + w + "); }");
  return Outcome::kDone;
}

Outcome TranslateSimdShiftFixedPoint(Emission& e) {
  const unsigned immh = e.Field(19, 4), shift = e.Field(16, 7);
  const bool is_double = (immh & 8) != 0;
  if (e.Bit(28) || immh < 4 || (is_double && !e.Bit(30))) return Refuse(e);
  const unsigned fbits = (is_double ? 128 : 64) - shift;
  const FpLanes l = ReadLanes(e, is_double);
  const bool is_signed = !e.Bit(29);
  if (e.Field(11, 5) == 0x1f) {
    EmitExactToInteger(e, l, is_signed, "", fbits);
  } else {
    EmitFixedToFloat(e, l, is_signed, fbits);
  }
  return Outcome::kDone;
}

}  // namespace zunt::dudori

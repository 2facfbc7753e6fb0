// Advanced SIMD three-different forms: widening add, subtract and absolute
// difference, narrowing high halves, long multiplies and the 64-bit
// polynomial multiply. The saturating doubling forms, the 8-bit polynomial
// multiply and the scalar forms are not translated.
#include "simd_data_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

enum : unsigned {
  kAddLong = 0,
  kAddWide = 1,
  kSubLong = 2,
  kSubWide = 3,
  kAddNarrow = 4,
  kAbsDiffAccumulate = 5,
  kSubNarrow = 6,
  kAbsDiff = 7,
  kMultiplyAdd = 8,
  kMultiplySub = 10,
  kMultiply = 12,
  kPolynomial = 14,
};

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

// Long, wide and absolute-difference forms: the narrow operands from the
// half Q selects, wide results filling Vd.
std::string WideningText(unsigned opcode, LaneText& t) {
  bool wide = opcode == kAddWide || opcode == kSubWide;
  bool accumulate = opcode == kAbsDiffAccumulate;
  std::string text = "{ ${R} _r[8]={0}; ";
  if (!wide) text += "${S} _a[16]; ";
  text += "${S} _b[8]; ";
  if (wide || accumulate) text += "${R} _w[8]; ";
  text += wide ? "memcpy(_w,c->vreg[${n}],16); " : "memcpy(_a,&c->vreg[${n}][${h}],8); ";
  text += "memcpy(_b,&c->vreg[${m}][${h}],8); ";
  if (accumulate) text += "memcpy(_w,c->vreg[${d}],16); ";
  text += "for(int _j=0;_j<${L};++_j) { ";
  const char* difference = "int64_t _x=(int64_t)_a[_j]-(int64_t)_b[_j]; ";
  switch (opcode) {
    case kAddLong: text += "_r[_j]=(${R})((uint64_t)_a[_j]+(uint64_t)_b[_j]); "; break;
    case kSubLong: text += "_r[_j]=(${R})((uint64_t)_a[_j]-(uint64_t)_b[_j]); "; break;
    case kAddWide: text += "_r[_j]=(${R})((uint64_t)_w[_j]+(uint64_t)_b[_j]); "; break;
    case kSubWide: text += "_r[_j]=(${R})((uint64_t)_w[_j]-(uint64_t)_b[_j]); "; break;
    case kAbsDiff:
      text += std::string(difference) + "_r[_j]=(${R})((uint64_t)(_x<0?-_x:_x)); ";
      break;
    default:
      text += std::string(difference) + "_r[_j]=(${R})((uint64_t)_w[_j]+(uint64_t)(_x<0?-_x:_x)); ";
  }
  text += "} memset(c->vreg[${d}],0,16); memcpy(c->vreg[${d}],_r,16); }";
  return t.Fill(text);
}

// ADDHN, RADDHN, SUBHN, RSUBHN: the high half of each wide sum or
// difference; the "2" forms keep the low half of Vd.
std::string NarrowingText(unsigned opcode, bool round, bool q, LaneText& t) {
  std::string text =
      "{ ${R} _a[${L}]; ${N} _r[${L}]; memcpy(_a,c->vreg[${n}],16); ${R} _b[${L}]; memcpy(_b,c->vreg[${m}],16); "
      "for(int _j=0;_j<${L};++_j) { uint64_t _x=(uint64_t)_a[_j]";
  text += opcode == kAddNarrow ? "+" : "-";
  text += "(uint64_t)_b[_j]";
  if (round) text += "+(UINT64_C(1)<<${E-1})";
  text += "; _r[_j]=(${N})(_x>>${E}); } ";
  text += q ? "memcpy(&c->vreg[${d}][1],_r,8); }" : "c->vreg[${d}][1]=0; memcpy(&c->vreg[${d}][0],_r,8); }";
  return t.Fill(text);
}

std::string MultiplyText(unsigned opcode, LaneText& t) {
  std::string text =
      "{ ${S} _a[${L}],_b[${L}]; ${R} _r[${L}]; memcpy(_a,(const uint8_t*)c->vreg[${n}]+${o},8); "
      "memcpy(_b,(const uint8_t*)c->vreg[${m}]+${o},8); ";
  if (opcode != kMultiply) text += "memcpy(_r,c->vreg[${d}],16); ";
  text += "for(int _i=0;_i<${L};_i++) _r[_i]";
  text += opcode == kMultiplyAdd ? "+=" : opcode == kMultiplySub ? "-=" : "=";
  text += "(${R})((${P})_a[_i]*(${P})_b[_i]); memcpy(c->vreg[${d}],_r,16); }";
  return t.Fill(text);
}

// PMULL and PMULL2 of 64-bit lanes: the carry-less 128-bit product.
std::string PolynomialText(LaneText& t) {
  return t.Fill(
      "{ uint64_t _a=c->vreg[${n}][${h}], _b=c->vreg[${m}][${h}]; uint64_t _lo=0,_hi=0; "
      "for(int _k=0;_k<64;_k++) if((_b>>_k)&1ULL){ _lo^=_a<<_k; if(_k) _hi^=_a>>(64-_k); } "
      "c->vreg[${d}][0]=_lo; c->vreg[${d}][1]=_hi; }");
}

bool IsWidening(unsigned opcode) {
  return opcode <= kSubWide || opcode == kAbsDiffAccumulate || opcode == kAbsDiff;
}

}  // namespace

Outcome TranslateSimdThreeDifferent(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  unsigned opcode = e.Field(12, 4);
  if (f.scalar) return Refuse(e);
  LaneText t;
  t.Set("d", f.rd).Set("n", f.rn).Set("m", f.rm).Set("h", f.q ? 1u : 0u).Set("o", f.q ? 8u : 0u);
  if (opcode == kPolynomial) {
    if (f.u || f.size != 3) return Refuse(e);
    e.EmitLine(PolynomialText(t));
    return Outcome::kDone;
  }
  bool multiply = opcode == kMultiplyAdd || opcode == kMultiplySub || opcode == kMultiply;
  bool narrowing = opcode == kAddNarrow || opcode == kSubNarrow;
  if (f.size == 3 || !(multiply || narrowing || IsWidening(opcode))) return Refuse(e);
  unsigned bits = LaneBits(f.size);
  t.Set("S", LaneType(bits, !f.u))
      .Set("R", LaneType(2 * bits, false))
      .Set("P", LaneType(2 * bits, !f.u))
      .Set("N", LaneType(bits, false))
      .Set("L", 8u >> f.size)
      .Set("E", bits)
      .Set("E-1", bits - 1);
  if (narrowing) {
    e.EmitLine(NarrowingText(opcode, f.u, f.q, t));
  } else if (multiply) {
    e.EmitLine(MultiplyText(opcode, t));
  } else {
    e.EmitLine(WideningText(opcode, t));
  }
  return Outcome::kDone;
}

}  // namespace zunt::dudori

// Advanced SIMD integer forms by element: MUL, MLA, MLS, the long multiplies
// (SMLAL, UMLAL, SMLSL, UMLSL, SMULL, UMULL and their "2" forms) and the
// saturating doubling high-half multiplies SQDMULH and SQRDMULH, vector and
// scalar. Only 16- and 32-bit lanes have integer by-element forms.
#include "simd_data_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

enum : unsigned {
  kMultiplyAdd = 0,
  kMultiplyAddLong = 2,
  kMultiplySub = 4,
  kMultiplySubLong = 6,
  kMultiply = 8,
  kMultiplyLong = 10,
  kDoublingHigh = 12,
  kRoundingDoublingHigh = 13,
};

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

enum class Shape { kSameWidth, kLong, kSaturating, kNone };

Shape ShapeOf(unsigned opcode, bool u, bool scalar) {
  if (opcode == kDoublingHigh || opcode == kRoundingDoublingHigh) return u ? Shape::kNone : Shape::kSaturating;
  if (scalar) return Shape::kNone;
  switch (opcode) {
    case kMultiplyAdd:
    case kMultiplySub: return u ? Shape::kSameWidth : Shape::kNone;
    case kMultiply: return u ? Shape::kNone : Shape::kSameWidth;
    case kMultiplyAddLong:
    case kMultiplySubLong:
    case kMultiplyLong: return Shape::kLong;
    default: return Shape::kNone;
  }
}

// The element register and the element's byte offset in it.
void ElementOf(const Emission& e, unsigned size, unsigned& reg, unsigned& offset) {
  unsigned h = e.Bit(11) ? 1u : 0u, l = e.Bit(21) ? 1u : 0u, m = e.Bit(20) ? 1u : 0u;
  if (size == 1) {
    reg = e.Field(16, 4);
    offset = (h << 2 | l << 1 | m) * 2;
  } else {
    reg = e.Field(16, 5);
    offset = (h << 1 | l) * 4;
  }
}

std::string SameWidthText(unsigned opcode, LaneText& t) {
  std::string text =
      "{ ${T} _a[${L}],_r[${L}],_m; memcpy(_a,c->vreg[${n}],${W}); "
      "memcpy(&_m,(const uint8_t*)c->vreg[${m}]+${o},${B}); ";
  if (opcode != kMultiply) text += "memcpy(_r,c->vreg[${d}],${W}); ";
  text += "for(int _i=0;_i<${L};_i++) _r[_i]=(${T})(";
  const char* product = "(uint64_t)_a[_i]*(uint64_t)_m";
  if (opcode == kMultiply) {
    text += product;
  } else {
    text += std::string(opcode == kMultiplyAdd ? "_r[_i]+" : "_r[_i]-") + "(${T})(" + product + ")";
  }
  text += "); c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],_r,${W}); }";
  return t.Fill(text);
}

std::string LongText(unsigned opcode, bool u, LaneText& t) {
  std::string text =
      "{ ${S} _a[${L}],_m; ${R} _r[${L}]; memcpy(_a,&c->vreg[${n}][${h}],8); "
      "memcpy(&_m,(const uint8_t*)c->vreg[${m}]+${o},${B}); ";
  if (opcode != kMultiplyLong) text += "memcpy(_r,c->vreg[${d}],16); ";
  std::string product = u ? "(uint64_t)_a[_i]*(uint64_t)_m" : "(int64_t)_a[_i]*(int64_t)_m";
  text += "for(int _i=0;_i<${L};++_i) _r[_i]=(${R})(";
  if (opcode == kMultiplyLong) {
    text += "(uint64_t)(" + product + ")";
  } else {
    text += std::string(opcode == kMultiplyAddLong ? "(uint64_t)_r[_i]+" : "(uint64_t)_r[_i]-") + "(uint64_t)(" +
            product + ")";
  }
  text += "); memcpy(c->vreg[${d}],_r,16); }";
  return t.Fill(text);
}

// The signed product over 2^(E-1), rounded toward minus infinity, equals the
// architecture's doubled product shifted right by E; only both operands at
// the most negative value exceed the upper bound.
std::string SaturatingText(bool round, LaneText& t) {
  std::string text =
      "{ ${T} _a[${L}]; ${T} _r[${L}]; ${T} _b[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
      "for(int _j=0;_j<${L};++_j)memcpy(&_b[_j],(const uint8_t*)c->vreg[${m}]+${o},sizeof(_b[_j])); "
      "for(int _i=0;_i<${L};++_i){ uint64_t _z; ${I} _sx,_sy;memcpy(&_sx,&_a[_i],sizeof(_sx));"
      "memcpy(&_sy,&_b[_i],sizeof(_sy));int64_t _p=(int64_t)_sx*_sy; ";
  if (round) text += "_p+=INT64_C(1)<<${E-2}; ";
  text +=
      "int64_t _d=INT64_C(1)<<${E-1},_v=_p/_d;if(_p<0&&_p%_d)--_v;if(_v>${MAX}){_v=${MAX};"
      "c->fpsr|=UINT64_C(1)<<27;}_z=(uint64_t)_v; _r[_i]=(${T})_z;} "
      "memset(c->vreg[${d}],0,16); memcpy((uint8_t*)c->vreg[${d}]+0,_r,${W}); }";
  return t.Fill(text);
}

}  // namespace

Outcome TranslateSimdByElementInteger(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  // Scalar floating point and floating-point three-source words also fit
  // the saturating test; their own groups come later in the chain.
  if (IsFloatingPointSpace(e.insn())) return Outcome::kDeclined;
  unsigned opcode = e.Field(12, 4);
  Shape shape = ShapeOf(opcode, f.u, f.scalar);
  if (shape == Shape::kNone || e.Bit(10) || (f.size != 1 && f.size != 2)) return Refuse(e);
  unsigned bits = LaneBits(f.size);
  Lanes lanes = f.scalar ? ScalarLanes(bits) : VectorLanes(bits, f.q);
  if (shape == Shape::kLong) lanes = HalfLanes(bits);
  LaneText t = ArrangementText(lanes, !f.u, f);
  unsigned reg = 0, offset = 0;
  ElementOf(e, f.size, reg, offset);
  t.Set("m", reg)
      .Set("o", offset)
      .Set("B", bits / 8)
      .Set("h", f.q ? 1u : 0u)
      .Set("R", LaneType(2 * bits, false))
      .Set("MAX", LaneMax(bits, true));
  switch (shape) {
    case Shape::kSameWidth: e.EmitLine(SameWidthText(opcode, t)); break;
    case Shape::kLong: e.EmitLine(LongText(opcode, f.u, t)); break;
    default: e.EmitLine(SaturatingText(opcode == kRoundingDoublingHigh, t));
  }
  return Outcome::kDone;
}

}  // namespace zunt::dudori

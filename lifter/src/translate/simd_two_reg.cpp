// Advanced SIMD integer two-register miscellaneous, vector and scalar: byte
// reversal, pairwise add long, bit counts, NOT, RBIT, saturating absolute
// value and negation, compares against zero, ABS, NEG, the narrowing moves
// and SHLL. Every source lane is copied before the destination is written.
#include <string>

#include "simd_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

enum : unsigned {
  kReverse64Or32 = 0x00,
  kReverse16 = 0x01,
  kAddLongPairwise = 0x02,
  kAccumulateSigned = 0x03,  // SUQADD, USQADD: not translated
  kCountLeading = 0x04,
  kCountOrNot = 0x05,
  kAddAccumulateLongPairwise = 0x06,
  kSaturatingAbsNeg = 0x07,
  kCompareGreaterZero = 0x08,
  kCompareEqualZero = 0x09,
  kCompareLessZero = 0x0a,
  kAbsNeg = 0x0b,
  kExtractNarrow = 0x12,
  kShiftLeftLong = 0x13,
  kSaturatingExtractNarrow = 0x14,
};

// The opcodes of the class that belong to the floating-point forms (and the
// reciprocal estimates that share their space).
bool IsFloatingPointOpcode(unsigned opcode) { return (opcode >= 0x0c && opcode <= 0x0f) || opcode >= 0x16; }

// Sizes 0-2 with either Q, and size 3 only with Q set.
bool AllButOneD(const SimdFields& f) { return f.size < 3 || f.q; }

bool Accepted(unsigned opcode, const SimdFields& f) {
  if (f.scalar) {
    switch (opcode) {
      case kSaturatingAbsNeg: return true;
      case kCompareGreaterZero:
      case kCompareEqualZero:
      case kAbsNeg: return f.size == 3;
      case kCompareLessZero: return !f.u && f.size == 3;
      case kExtractNarrow: return f.u && f.size < 3;  // SQXTUN
      case kSaturatingExtractNarrow: return f.size < 3;
      default: return false;
    }
  }
  switch (opcode) {
    case kReverse64Or32: return f.size < (f.u ? 2u : 3u);
    case kReverse16: return !f.u && f.size == 0;
    case kCountOrNot: return f.u ? f.size < 2 : f.size == 0;
    case kAddLongPairwise:
    case kCountLeading:
    case kAddAccumulateLongPairwise:
    case kExtractNarrow:
    case kSaturatingExtractNarrow: return f.size < 3;
    case kShiftLeftLong: return f.u && f.size < 3;
    case kSaturatingAbsNeg:
    case kCompareGreaterZero:
    case kCompareEqualZero:
    case kAbsNeg: return AllButOneD(f);
    case kCompareLessZero: return !f.u && AllButOneD(f);
    default: return false;
  }
}

Lanes SameLanes(const SimdFields& f) {
  return f.scalar ? ScalarLanes(LaneBits(f.size)) : VectorLanes(LaneBits(f.size), f.q);
}

// "c->vreg[d][0]=0; c->vreg[d][1]=0; memcpy(c->vreg[d],<array>,W); }"
std::string ClearHalvesStore(const SimdFields& f, const char* array, unsigned bytes) {
  return " " + WriteBackText(WriteBack::kClearHalvesCopy, f.rd, array, bytes) + " }";
}

// Compares against zero, ABS and NEG: one result per lane.
std::string ElementwiseText(unsigned opcode, const SimdFields& f) {
  Lanes lanes = SameLanes(f);
  LaneText t = ArrangementText(lanes, true, f);
  std::string source = "${I}", lane;
  if (opcode == kAbsNeg) {
    source = "${T}";
    lane = f.u ? "_r[_i]=(${T})(0-_a[_i]);" : "_r[_i]=((${I})_a[_i]<0) ? (${T})(0-_a[_i]) : _a[_i];";
  } else {
    const char* test = opcode == kCompareGreaterZero ? (f.u ? ">=" : ">")
                       : opcode == kCompareEqualZero ? (f.u ? "<=" : "==")
                                                     : "<";
    lane = std::string("_r[_i]=(_a[_i]") + test + "0)?(${T})~(${T})0:(${T})0;";
  }
  return t.Fill("{ " + source + " _a[${L}]; ${T} _r[${L}]; memcpy(_a,c->vreg[${n}],${W}); for(int _i=0;_i<${L};_i++) " +
                lane) +
         ClearHalvesStore(f, "_r", lanes.bytes);
}

// REV64, REV32, REV16: the elements of each container reversed, bytes kept.
std::string ReverseText(unsigned opcode, const SimdFields& f) {
  unsigned container = opcode == kReverse16 ? 2 : f.u ? 4 : 8;
  unsigned bytes = f.q ? 16 : 8;
  std::string w = std::to_string(bytes), g = std::to_string(container), s = std::to_string(1u << f.size);
  return "{ uint8_t _a[" + w + "],_r[" + w + "]; " + LoadLanes("_a", f.rn, bytes) + " for(int _i=0;_i<" + w +
         ";_i++){ int _base=_i-(_i%" + g + "); int _off=_i-_base; _r[_i]=_a[_base+(" + g + "-" + s + "-(_off-(_off%" +
         s + ")))+(_off%" + s + ")]; }" + ClearHalvesStore(f, "_r", bytes);
}

// CNT, NOT, RBIT on bytes.
std::string ByteText(const SimdFields& f) {
  unsigned bytes = f.q ? 16 : 8;
  std::string w = std::to_string(bytes), load = LoadLanes("_a", f.rn, bytes);
  if (!f.u) {
    return "{ uint8_t _a[" + w + "],_r[" + w + "]; " + load + " for(int _i=0;_i<" + w +
           ";_i++){ uint8_t _v=_a[_i]; _v=(uint8_t)(_v-((_v>>1)&0x55)); _v=(uint8_t)((_v&0x33)+((_v>>2)&0x33)); "
           "_r[_i]=(uint8_t)((_v+(_v>>4))&0x0F); }" +
           ClearHalvesStore(f, "_r", bytes);
  }
  if (f.size == 0) {
    return "{ uint8_t _a[" + w + "]; " + load + " for(int _i=0;_i<" + w + ";_i++) _a[_i]=(uint8_t)~_a[_i];" +
           ClearHalvesStore(f, "_a", bytes);
  }
  return "{ uint8_t _a[" + w + "]; " + load + " for(int _i=0;_i<" + w +
         ";_i++){ uint8_t _v=_a[_i]; _v=(uint8_t)((_v>>4)|(_v<<4)); _v=(uint8_t)(((_v&0xCC)>>2)|((_v&0x33)<<2)); "
         "_v=(uint8_t)(((_v&0xAA)>>1)|((_v&0x55)<<1)); _a[_i]=_v; }" +
         ClearHalvesStore(f, "_a", bytes);
}

// CLS (U clear) and CLZ (U set).
std::string CountLeadingText(const SimdFields& f) {
  LaneText t = ArrangementText(SameLanes(f), false, f);
  std::string invert = f.u ? "" : "if(_x&(UINT64_C(1)<<${E-1})) _x=(${T})~_x; ";
  return t.Fill("{ ${T} _a[${L}]; ${T} _r[${L}]; memcpy(_a,c->vreg[${n}],${W}); for(int _j=0;_j<${L};++_j) { "
                "uint64_t _x=_a[_j]; unsigned _n=0; " +
                invert + "for(int _b=" + (f.u ? "${E-1}" : "${E-2}") +
                ";_b>=0;--_b) { if((_x>>_b)&1) break; ++_n; } _r[_j]=(${T})_n; } memset(c->vreg[${d}],0,16); "
                "memcpy(c->vreg[${d}],_r,${W}); }");
}

// SADDLP, UADDLP, SADALP, UADALP: fixed arrays of 8 wide and 16 narrow lanes.
std::string PairwiseAddLongText(unsigned opcode, const SimdFields& f) {
  Lanes lanes = SameLanes(f);
  bool accumulate = opcode == kAddAccumulateLongPairwise;
  LaneText t = ArrangementText(lanes, !f.u, f);
  t.Set("T2", LaneType(2 * lanes.bits, false));
  return t.Fill(std::string("{ ${T2} _r[8]={0}; ${S} _a[16];") + (accumulate ? " ${T2} _w[8];" : "") +
                " memcpy(_a,c->vreg[${n}],${W});" + (accumulate ? " memcpy(_w,c->vreg[${d}],${W});" : "") +
                " for(int _j=0;_j<${H};++_j) { _r[_j]=(${T2})(" + (accumulate ? "(uint64_t)_w[_j]+" : "") +
                "(uint64_t)_a[2*_j]+(uint64_t)_a[2*_j+1]); } memset(c->vreg[${d}],0,16); "
                "memcpy(c->vreg[${d}],_r,${W}); }");
}

// SQABS, SQNEG: the most negative lane saturates to the largest positive.
std::string SaturatingAbsNegText(const SimdFields& f) {
  LaneText t = ArrangementText(SameLanes(f), true, f);
  std::string negate = f.u ? " else _z=(uint64_t)0-_x;" : " else if(_x&(UINT64_C(1)<<${E-1})) _z=(uint64_t)0-_x;";
  return t.Fill("{ ${T} _a[${L}]; ${T} _r[${L}]; memcpy(_a,c->vreg[${n}],${W}); for(int _i=0;_i<${L};++_i){ "
                "uint64_t _z; uint64_t _x=_a[_i]; _z=_x; if(_x==(UINT64_C(1)<<${E-1})){_z=(UINT64_C(1)<<${E-1})-1;"
                "c->fpsr|=UINT64_C(1)<<27;}" +
                negate + " _r[_i]=(${T})_z;} memset(c->vreg[${d}],0,16); memcpy((uint8_t*)c->vreg[${d}]+0,_r,${W}); }");
}

// XTN, SQXTUN, SQXTN, UQXTN and their "2" forms: E is the narrow size.
std::string NarrowText(unsigned opcode, const SimdFields& f) {
  unsigned bits = LaneBits(f.size);
  Lanes lanes = f.scalar ? ScalarLanes(bits) : HalfLanes(bits);
  LaneText t = ArrangementText(lanes, true, f);
  t.Set("T2", LaneType(2 * bits, false))
      .Set("I2", LaneType(2 * bits, true))
      .Set("SRC", f.scalar ? 2 * bits / 8 : 16u)
      .Set("OUT", lanes.count * bits / 8);
  std::string store = f.q && !f.scalar ? "memcpy((uint8_t*)c->vreg[${d}]+8,_r,8); }"
                      : opcode == kExtractNarrow && !f.u
                          ? "c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy((uint8_t*)c->vreg[${d}]+0,_r,${OUT}); }"
                          : "memset(c->vreg[${d}],0,16); memcpy((uint8_t*)c->vreg[${d}]+0,_r,${OUT}); }";
  std::string head = "{ ${T2} _a[${L}]; ${T} _r[${L}]; memcpy(_a,c->vreg[${n}],${SRC}); ";
  if (opcode == kExtractNarrow && !f.u) return t.Fill(head + "for(int _i=0;_i<${L};_i++) _r[_i]=(${T})_a[_i]; " + store);
  std::string body;
  if (opcode == kSaturatingExtractNarrow && f.u) {
    body = "uint64_t _x=_a[_i]; _z=_x;if(_z>UINT${E}_MAX){_z=UINT${E}_MAX;c->fpsr|=UINT64_C(1)<<27;}";
  } else {
    bool to_unsigned = opcode == kExtractNarrow;  // SQXTUN
    std::string high = to_unsigned ? "UINT${E}_MAX" : "INT${E}_MAX", low = to_unsigned ? "0" : "INT${E}_MIN";
    body = "${I2} _v;memcpy(&_v,&_a[_i],sizeof(_v)); if(_v>" + high + "){_z=" + high +
           ";c->fpsr|=UINT64_C(1)<<27;}else if(_v<" + low + "){_z=(uint64_t)(int64_t)(" + low +
           ");c->fpsr|=UINT64_C(1)<<27;}else _z=(uint64_t)_v;";
  }
  return t.Fill(head + "for(int _i=0;_i<${L};++_i){ uint64_t _z; " + body + " _r[_i]=(${T})_z;} " + store);
}

// SHLL, SHLL2: each lane widened and shifted left by its own width.
std::string ShiftLeftLongText(const SimdFields& f) {
  LaneText t = ArrangementText(HalfLanes(LaneBits(f.size)), false, f);
  t.Set("T2", LaneType(2 * LaneBits(f.size), false)).Set("OFF", f.q ? 8u : 0u);
  return t.Fill("{ ${T} _a[${L}]; ${T2} _r[${L}]; memcpy(_a,(uint8_t*)c->vreg[${n}]+${OFF},8); "
                "for(int _i=0;_i<${L};++_i) _r[_i]=(${T2})((uint64_t)_a[_i]<<${E}); memcpy(c->vreg[${d}],_r,16); }");
}

std::string TwoRegText(unsigned opcode, const SimdFields& f) {
  switch (opcode) {
    case kReverse64Or32:
    case kReverse16: return ReverseText(opcode, f);
    case kAddLongPairwise:
    case kAddAccumulateLongPairwise: return PairwiseAddLongText(opcode, f);
    case kCountLeading: return CountLeadingText(f);
    case kCountOrNot: return ByteText(f);
    case kSaturatingAbsNeg: return SaturatingAbsNegText(f);
    case kExtractNarrow:
    case kSaturatingExtractNarrow: return NarrowText(opcode, f);
    case kShiftLeftLong: return ShiftLeftLongText(f);
    default: return ElementwiseText(opcode, f);
  }
}

}  // namespace

Outcome TranslateSimdTwoRegInteger(Emission& e) {
  if (IsFloatingPointSpace(e.insn()) || e.Bit(31)) return Outcome::kDeclined;
  unsigned opcode = e.Field(12, 5);
  if (IsFloatingPointOpcode(opcode)) return RunGroup(Group::kSimdTwoRegFp, e);
  SimdFields f = ReadSimdFields(e);
  if (!Accepted(opcode, f)) return Outcome::kDeclined;
  e.EmitLine(TwoRegText(opcode, f));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

// Advanced SIMD integer reductions across lanes (SADDLV, UADDLV, SMAXV,
// UMAXV, SMINV, UMINV, ADDV) and the scalar pairwise ADDP of two 64-bit
// lanes. The result is the lowest element of the destination, the rest of
// the register cleared.
#include <string>

#include "simd_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

enum : unsigned {
  kAddLong = 0x03,
  kMax = 0x0a,
  kAdd = 0x1b,
  kMin = 0x1a,
};

// SADDLV, UADDLV: a 2E-bit accumulator, truncated after each step.
std::string AddLongText(const LaneText& t) {
  return t.Fill("{ ${S} _a[${L}]; ${S2} _s=0; memcpy(_a,c->vreg[${n}],${W}); for(int _i=0;_i<${L};_i++) "
                "_s=(${S2})(_s+(${S2})_a[_i]); c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],&_s,${B2}); }");
}

// SMAXV, UMAXV, SMINV, UMINV: the running result takes a strictly greater
// (or smaller) lane.
std::string MaxMinText(bool minimum, const LaneText& t) {
  return t.Fill(std::string("{ ${S} _a[${L}],_r[${L}]={0}; memcpy(_a,c->vreg[${n}],${W}); _r[0]=_a[0]; "
                            "for(int _j=1;_j<${L};++_j) if(_a[_j]") +
                (minimum ? "<" : ">") + "_r[0]) _r[0]=_a[_j]; memset(c->vreg[${d}],0,16); memcpy(c->vreg[${d}],_r,${B}); }");
}

// ADDV: the sum modulo 2^E.
std::string AddText(const LaneText& t) {
  return t.Fill("{ ${T} _a[${L}],_s=0; memcpy(_a,c->vreg[${n}],${W}); for(int _i=0;_i<${L};_i++) _s=(${T})(_s+_a[_i]); "
                "c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],&_s,${B}); }");
}

}  // namespace

Outcome TranslateSimdAcrossLanesInteger(Emission& e) {
  if (e.Bit(28) || e.Bit(31)) return Outcome::kDeclined;
  SimdFields f = ReadSimdFields(e);
  unsigned opcode = e.Field(12, 5);
  unsigned bits = LaneBits(f.size);
  // 8- and 16-bit lanes with either Q, 32-bit lanes only with Q set.
  if (bits == 64 || (bits == 32 && !f.q)) return Outcome::kDeclined;
  bool is_signed = !f.u;
  LaneText t = ArrangementText(VectorLanes(bits, f.q), is_signed, f);
  t.Set("S2", LaneType(2 * bits, is_signed)).Set("B", bits / 8).Set("B2", 2 * bits / 8);
  switch (opcode) {
    case kAddLong: e.EmitLine(AddLongText(t)); return Outcome::kDone;
    case kMax:
    case kMin: e.EmitLine(MaxMinText(opcode == kMin, t)); return Outcome::kDone;
    case kAdd:
      if (f.u) return Outcome::kDeclined;
      e.EmitLine(AddText(t));
      return Outcome::kDone;
    default: return Outcome::kDeclined;
  }
}

Outcome TranslateSimdScalarPairwiseInteger(Emission& e) {
  // The chain's test leaves only ADDP Dd, Vn.2D.
  SimdFields f = ReadSimdFields(e);
  e.EmitLine("{ uint64_t _a[2],_r[2]={0}; " + LoadLanes("_a", f.rn, 16) + " _r[0]=_a[0]+_a[1]; " +
             WriteBackText(WriteBack::kClearCopy, f.rd, "_r", 8) + " }");
  return Outcome::kDone;
}

}  // namespace zunt::dudori

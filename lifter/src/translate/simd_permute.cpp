// Advanced SIMD forms that move lanes without arithmetic: the copy group
// (DUP, INS, SMOV, UMOV and the scalar DUP), UZP/TRN/ZIP, EXT, and the table
// lookups TBL and TBX. All of them move bits through byte or unsigned lane
// arrays; only SMOV sign-extends.
#include "simd_data_groups.h"
#include "translate.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

// The element of a copy word: size z in bytes from the lowest set bit of
// imm5 (bits 20-16), its byte offset o, and the byte offset p of the INS
// source index in imm4 (bits 14-11). False when imm5 has no size bit.
struct CopyElement {
  unsigned z, o, p;
};

bool ReadCopyElement(const Emission& e, CopyElement& element) {
  unsigned imm5 = e.Field(16, 5), imm4 = e.Field(11, 4);
  unsigned position = 0;
  while (position < 4 && ((imm5 >> position) & 1u) == 0) ++position;
  if (position == 4) return false;
  element.z = 1u << position;
  element.o = (imm5 >> (position + 1)) * element.z;
  element.p = (imm4 >> position) * element.z;
  return true;
}

std::string ReadElement(LaneText& t) {
  return t.Fill("uint8_t _s[16]; memcpy(_s,c->vreg[${n}],16); uint64_t _e=0; memcpy(&_e,_s+${o},${z}); ");
}

std::string Replicated(LaneText& t) {
  return t.Fill(
      "uint8_t _d[16]; memset(_d,0,16); for(int _i=0;_i<${L};_i++) memcpy(_d+_i*${z},&_e,${z}); "
      "memcpy(c->vreg[${d}],_d,16); }");
}

Outcome VectorCopy(Emission& e, const CopyElement& element, LaneText& t) {
  bool q = e.Bit(30);
  unsigned rd = e.Field(0, 5);
  if (e.Bit(29)) {  // INS (element), whatever Q is
    e.EmitLine(t.Fill(
        "{ uint8_t _s[16],_d[16]; memcpy(_s,c->vreg[${n}],16); memcpy(_d,c->vreg[${d}],16); "
        "memcpy(_d+${o},_s+${p},${z}); memcpy(c->vreg[${d}],_d,16); }"));
    return Outcome::kDone;
  }
  t.Set("L", (q ? 16u : 8u) / element.z).Set("x", Xz(e.Field(5, 5)));
  switch (e.Field(11, 4)) {
    case 0: e.EmitLine("{ " + ReadElement(t) + Replicated(t)); break;
    case 1: e.EmitLine(t.Fill("{ uint64_t _e=${x}; ") + Replicated(t)); break;
    case 3:
      e.EmitLine(t.Fill(
          "{ uint8_t _d[16]; memcpy(_d,c->vreg[${d}],16); uint64_t _e=${x}; memcpy(_d+${o},&_e,${z}); "
          "memcpy(c->vreg[${d}],_d,16); }"));
      break;
    case 5: {
      if (rd == 31) return Refuse(e);
      const char* type = element.z == 1 ? "int8_t" : element.z == 2 ? "int16_t" : "int32_t";
      std::string text = "{ " + ReadElement(t) + "uint64_t _r=(uint64_t)(int64_t)(" + type + ")_e; ";
      if (!q) text += "_r &= 0xFFFFFFFFULL; ";
      e.EmitLine(text + t.Fill("c->x[${d}]=_r; }"));
      break;
    }
    case 7:
      if (rd == 31) return Refuse(e);
      e.EmitLine("{ " + ReadElement(t) + t.Fill("c->x[${d}]=_e; }"));
      break;
    default: return Refuse(e);
  }
  return Outcome::kDone;
}

const char* PermuteBody(unsigned opcode) {
  switch (opcode) {
    case 1: return "_r[_i]=_a[2*_i+0]; _r[${H}+_i]=_b[2*_i+0]; ";
    case 5: return "_r[_i]=_a[2*_i+1]; _r[${H}+_i]=_b[2*_i+1]; ";
    case 2: return "_r[2*_i]=_a[2*_i+0]; _r[2*_i+1]=_b[2*_i+0]; ";
    case 6: return "_r[2*_i]=_a[2*_i+1]; _r[2*_i+1]=_b[2*_i+1]; ";
    case 3: return "_r[2*_i]=_a[0+_i]; _r[2*_i+1]=_b[0+_i]; ";
    case 7: return "_r[2*_i]=_a[${H}+_i]; _r[2*_i+1]=_b[${H}+_i]; ";
    default: return nullptr;
  }
}

}  // namespace

Outcome TranslateSimdCopy(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  CopyElement element{};
  if (!ReadCopyElement(e, element)) return Refuse(e);
  LaneText t;
  t.Set("d", f.rd).Set("n", f.rn).Set("z", element.z).Set("o", element.o).Set("p", element.p);
  if (!f.scalar) return VectorCopy(e, element, t);
  // Scalar DUP (element), also written MOV: op must be 0 and imm4 0.
  if (f.u || e.Field(11, 4) != 0) return Refuse(e);
  e.EmitLine("{ " + ReadElement(t) + t.Fill("c->vreg[${d}][0]=_e; c->vreg[${d}][1]=0; }"));
  return Outcome::kDone;
}

Outcome TranslateSimdPermute(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  const char* body = PermuteBody(e.Field(12, 3));
  if (body == nullptr || (f.size == 3 && !f.q)) return Refuse(e);
  LaneText t = ArrangementText(VectorLanes(LaneBits(f.size), f.q), false, f);
  e.EmitLine(t.Fill("{ ${T} _a[${L}],_b[${L}],_r[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                    "memcpy(_b,c->vreg[${m}],${W}); for(int _i=0;_i<${H};_i++){ " +
                    std::string(body) +
                    "} c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],_r,${W}); }"));
  return Outcome::kDone;
}

Outcome TranslateSimdExtract(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  unsigned k = e.Field(11, 4);
  if (!f.q && k > 7) return Refuse(e);
  LaneText t = ArrangementText(VectorLanes(8, f.q), false, f);
  t.Set("k", k);
  e.EmitLine(t.Fill(
      "{ uint8_t _a[${W}],_b[${W}],_r[${W}]; memcpy(_a,c->vreg[${n}],${W}); memcpy(_b,c->vreg[${m}],${W}); "
      "for(int _i=0;_i<${W};_i++){ int _k=_i+${k}; _r[_i] = (_k<${W}) ? _a[_k] : _b[_k-${W}]; } "
      "c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],_r,${W}); }"));
  return Outcome::kDone;
}

Outcome TranslateSimdTable(Emission& e) {
  SimdFields f = ReadSimdFields(e);
  unsigned tables = e.Field(13, 2) + 1;
  bool extension = e.Bit(12);  // TBX keeps the bytes an index does not select
  LaneText t = ArrangementText(VectorLanes(8, f.q), false, f);
  t.Set("T", 16 * tables);
  std::string text = t.Fill("{ uint8_t _t[${T}],_x[${W}],_r[${W}]; ");
  for (unsigned j = 0; j < tables; ++j) {
    text += "memcpy(_t+" + std::to_string(16 * j) + "," + VReg((f.rn + j) % 32) + ",16); ";
  }
  text += t.Fill("memcpy(_x,c->vreg[${m}],${W}); ");
  if (extension) text += t.Fill("memcpy(_r,c->vreg[${d}],${W}); ");
  text += t.Fill("for(int _i=0;_i<${W};_i++){ unsigned _k=_x[_i]; if(_k<${T}U) _r[_i]=_t[_k];");
  if (!extension) text += " else _r[_i]=0;";
  text += t.Fill(" } c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],_r,${W}); }");
  e.EmitLine(text);
  return Outcome::kDone;
}

}  // namespace zunt::dudori

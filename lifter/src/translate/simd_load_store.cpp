// Loads and stores of single SIMD&FP registers (B, H, S, D, Q) and of S, D
// and Q pairs. Every access is a call of a memory function of the generated
// runtime; a Q register moves through the 64-bit pair functions so that its
// address is resolved once.
#include "memory_groups.h"
#include "simd_data_groups.h"
#include "simd_lanes.h"
#include "translate.h"

namespace zunt::dudori {
namespace {

std::string Base(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

// Width in bytes of a single-register word: size (bits 31-30) with opc bit 1
// (bit 23), which selects Q only for size 0.
unsigned SingleBytes(const Emission& e) {
  unsigned size = e.Field(30, 2);
  if (size == 0 && e.Bit(23)) return 16;
  return 1u << size;
}

unsigned Log2(unsigned bytes) {
  unsigned k = 0;
  while ((1u << k) < bytes) ++k;
  return k;
}

// The access of register t at address text x.
std::string SingleAccess(unsigned bytes, bool load, unsigned t, const std::string& x) {
  std::string low = VHalf(t, 0), high = VHalf(t, 1);
  if (bytes == 16) {
    if (load) return "dudori_ldp64(c," + x + ",&" + low + ",&" + high + ");";
    return "dudori_stp64(c," + x + "," + low + "," + high + ");";
  }
  std::string b = std::to_string(bytes), n = std::to_string(bytes * 8);
  if (load) {
    return "{ uint64_t _v=dudori_load" + n + "(c," + x + "); " + low + "=_v; " + high + "=0; }";
  }
  return "{ uint64_t _v=0; memcpy(&_v,&" + low + "," + b + "); dudori_store" + n + "(c," + x + ",_v); }";
}

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

Outcome UnsignedOffset(Emission& e) {
  unsigned bytes = SingleBytes(e);
  uint64_t offset = static_cast<uint64_t>(e.Field(10, 12)) * bytes;
  std::string x = "(" + Base(e.Field(5, 5)) + "+" + std::to_string(offset) + "ULL)";
  e.EmitLine("{ " + SingleAccess(bytes, e.Bit(22), e.Field(0, 5), x) + " }");
  return Outcome::kDone;
}

Outcome Indexed(Emission& e) {
  // Bits 11-10: 0 unscaled, 1 post-indexed, 3 pre-indexed; there are no
  // unprivileged SIMD&FP forms. Bit 21 set is unallocated in this space.
  unsigned kind = e.Field(10, 2);
  if (kind == 2 || e.Bit(21)) return Refuse(e);
  unsigned rn = e.Field(5, 5);
  std::string text = BaseOffsetOpening(rn, Imm9(e));
  text += SingleAccess(SingleBytes(e), e.Bit(22), e.Field(0, 5), kind == 1 ? "_b" : "(_b+_o)") + " ";
  if (kind != 0) text += Base(rn) + "=_b+_o; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome RegisterOffset(Emission& e) {
  std::string r = Xz(e.Field(16, 5));
  std::string index;
  switch (e.Field(13, 3)) {
    case 3:
    case 7: index = r; break;
    case 2: index = "(uint64_t)(uint32_t)" + r; break;
    case 6: index = "(uint64_t)(int64_t)(int32_t)(uint32_t)" + r; break;
    default: return Refuse(e);
  }
  unsigned bytes = SingleBytes(e);
  if (e.Bit(12) && bytes > 1) index = "((" + index + ")<<" + std::to_string(Log2(bytes)) + ")";
  std::string x = "(" + Base(e.Field(5, 5)) + "+" + index + ")";
  e.EmitLine("{ " + SingleAccess(bytes, e.Bit(22), e.Field(0, 5), x) + " }");
  return Outcome::kDone;
}

// S and D pairs go through one 32- or 64-bit pair call.
std::string NarrowPair(unsigned bytes, bool load, unsigned t, unsigned t2, const std::string& x) {
  std::string n = std::to_string(bytes * 8), b = std::to_string(bytes);
  if (load) {
    return "{ uint64_t _p0,_p1; dudori_ldp" + n + "(c," + x + ",&_p0,&_p1); " + VHalf(t, 0) + "=_p0; " +
           VHalf(t, 1) + "=0; " + VHalf(t2, 0) + "=_p1; " + VHalf(t2, 1) + "=0; }";
  }
  return "{ uint64_t _p0=0,_p1=0; memcpy(&_p0,&" + VHalf(t, 0) + "," + b + "); memcpy(&_p1,&" + VHalf(t2, 0) +
         "," + b + "); dudori_stp" + n + "(c," + x + ",_p0,_p1); }";
}

Outcome Pair(Emission& e) {
  unsigned opc = e.Field(30, 2), kind = e.Field(23, 2);
  if (opc == 3 || kind == 0) return Refuse(e);  // LDNP and STNP are not translated
  unsigned bytes = 4u << opc;
  unsigned t = e.Field(0, 5), t2 = e.Field(10, 5), rn = e.Field(5, 5);
  bool load = e.Bit(22);
  std::string x = kind == 1 ? "_b" : "(_b+_o)";
  std::string text = BaseOffsetOpening(rn, PairOffset(e, bytes));
  if (bytes == 16) {
    text += SingleAccess(16, load, t, x) + " " + SingleAccess(16, load, t2, x + "+16") + " ";
  } else {
    text += NarrowPair(bytes, load, t, t2, x);
  }
  if (kind != 2) text += Base(rn) + "=_b+_o; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

}  // namespace

Outcome TranslateFpLoadLiteral(Emission& e) {
  unsigned opc = e.Field(30, 2), t = e.Field(0, 5);
  if (opc == 3) return Refuse(e);
  std::string a = LiteralAddress(e);
  std::string text = std::string("{ uint64_t _v=dudori_load") + (opc == 0 ? "32" : "64") + "(c," + a + "); " +
                     VHalf(t, 0) + "=_v; " + VHalf(t, 1) + "=";
  text += opc == 2 ? "dudori_load64(c," + a + "+8); }" : "0; }";
  e.EmitLine(text);
  return Outcome::kDone;
}

Outcome TranslateFpLoadStore(Emission& e) {
  uint32_t insn = e.insn();
  if ((insn & 0x3e000000u) == 0x2c000000u) return Pair(e);
  if ((insn & 0x3f200c00u) == 0x3c200800u) return RegisterOffset(e);
  if ((insn & 0x3f000000u) == 0x3d000000u) return UnsignedOffset(e);
  return Indexed(e);
}

}  // namespace zunt::dudori

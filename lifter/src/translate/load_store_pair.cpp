// Load and store pair of general registers (LDP, STP, LDNP, STNP) and LDPSW.
#include "memory_groups.h"
#include "translate.h"

namespace zunt::dudori {

namespace {

constexpr unsigned kZr = 31;

std::string Reg(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

}  // namespace

int64_t PairOffset(const Emission& e, unsigned scale) {
  int64_t imm7 = static_cast<int64_t>(e.Field(15, 7) ^ 0x40u) - 0x40;
  return imm7 * static_cast<int64_t>(scale);
}

Outcome TranslateLoadStorePair(Emission& e) {
  // opc 1 (LDPSW, STGP) and opc 3 go on down the chain.
  if (e.Bit(30)) return Outcome::kDeclined;
  bool is64 = e.Bit(31);
  // Index kind (bits 24-23): 0 non-temporal, 1 post-indexed, 2 signed offset,
  // 3 pre-indexed. The non-temporal forms (LDNP, STNP) differ from the
  // signed-offset forms only in a cache hint and are translated as those.
  unsigned kind = e.Field(23, 2);
  unsigned rt = e.Field(0, 5), rt2 = e.Field(10, 5), rn = e.Field(5, 5);
  std::string width = is64 ? "64" : "32";
  std::string address = kind == 1 ? "_b" : "(_b+_o)";
  std::string text = BaseOffsetOpening(rn, PairOffset(e, is64 ? 8 : 4));
  if (e.Bit(22)) {
    text += "{ uint64_t _p0,_p1; dudori_ldp" + width + "(c," + address + ",&_p0,&_p1); ";
    if (rt != kZr) text += Reg(rt) + "=_p0; ";
    if (rt2 != kZr) text += Reg(rt2) + "=_p1; ";
    text += "} ";
  } else {
    text += "dudori_stp" + width + "(c," + address + "," + Xz(rt) + "," + Xz(rt2) + "); ";
  }
  if (kind == 1 || kind == 3) text += Reg(rn) + "=_b+_o; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome TranslateLoadPairSignedWord(Emission& e) {
  unsigned kind = e.Field(23, 2);
  unsigned rt = e.Field(0, 5), rt2 = e.Field(10, 5), rn = e.Field(5, 5);
  std::string offset = "(int64_t)" + std::to_string(PairOffset(e, 4));
  std::string address = kind == 1 ? "_base" : "_base + " + offset;
  // Two single loads, each sign-extended from 32 bits; both are always made.
  std::string text = "{ uint64_t _base=" + Reg(rn) + "; uint64_t _addr = " + address +
                     "; uint64_t _v1 = (uint64_t)(int64_t)(int32_t)(uint32_t)dudori_load32(c,_addr);"
                     " uint64_t _v2 = (uint64_t)(int64_t)(int32_t)(uint32_t)dudori_load32(c,_addr+4); ";
  if (rt != kZr) text += Reg(rt) + " = _v1; ";
  if (rt2 != kZr) text += Reg(rt2) + " = _v2; ";
  if (kind == 1 || kind == 3) text += Reg(rn) + " = _base + " + offset + "; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

}  // namespace zunt::dudori

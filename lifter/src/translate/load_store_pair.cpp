// Load and store pair of general registers (LDP, STP, LDNP, STNP) and LDPSW.
#include "memory_groups.h"
#include "translate.h"

namespace zunt::dudori {

namespace {

constexpr unsigned kZr = 31;

std::string Reg(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }


// The address of the access: the base for post-indexing (kind 1), else the
// base plus the offset.
std::string BaseAddress(unsigned rn, unsigned kind, int64_t offset) {
  return kind == 1 ? Reg(rn) : OffsetAddress(Reg(rn), offset);
}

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
  const int64_t offset = PairOffset(e, is64 ? 8 : 4);
  // With write-back the address is _b; the base is written last.
  const bool write_back = kind == 1 || kind == 3;
  const std::string address = write_back ? "_b" : OffsetAddress(Reg(rn), offset);
  std::string text;
  if (e.Bit(22)) {
    text = "dudori_ldp" + width + "(c," + address + ",&_p0,&_p1); ";
    if (rt != kZr) text += Reg(rt) + "=_p0; ";
    if (rt2 != kZr) text += Reg(rt2) + "=_p1; ";
    text = (write_back ? "{ uint64_t _p0,_p1,_b=" + BaseAddress(rn, kind, offset) + "; " : "{ uint64_t _p0,_p1; ") + text;
  } else {
    text = "dudori_stp" + width + "(c," + address + "," + Xz(rt) + "," + Xz(rt2) + "); ";
    if (write_back) text = "{ uint64_t _b=" + BaseAddress(rn, kind, offset) + "; " + text;
  }
  if (write_back) text += Reg(rn) + "=" + (kind == 1 ? OffsetAddress("_b", offset) : "_b") + "; ";
  if (text.front() != '{') {
    text.pop_back();  // a plain store
    e.EmitLine(text);
  } else {
    e.EmitLine(text + "}");
  }
  return Outcome::kDone;
}

Outcome TranslateLoadPairSignedWord(Emission& e) {
  unsigned kind = e.Field(23, 2);
  unsigned rt = e.Field(0, 5), rt2 = e.Field(10, 5), rn = e.Field(5, 5);
  const int64_t offset = PairOffset(e, 4);
  // Two single loads, each sign-extended from 32 bits; both are always made.
  std::string text = "{ uint64_t _b=" + BaseAddress(rn, kind, offset) +
                     ", _v1=(int32_t)dudori_load32(c,_b), _v2=(int32_t)dudori_load32(c,_b+4); ";
  if (rt != kZr) text += Reg(rt) + "=_v1; ";
  if (rt2 != kZr) text += Reg(rt2) + "=_v2; ";
  if (kind == 1 || kind == 3) text += Reg(rn) + "=" + (kind == 1 ? OffsetAddress("_b", offset) : "_b") + "; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

}  // namespace zunt::dudori

// Copies and permutes: DUP, INS, UMOV, SMOV, the scalar DUP, UZP, TRN, ZIP,
// EXT and the REV reversals. They only move bytes.
#include <string>
#include <vector>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// Lane geometry of imm5, decided by its lowest set bit.
struct Element {
  unsigned size;   // 0 to 3 for 8 to 64 bits
  unsigned bits;
  unsigned bytes;
  unsigned index;
};

bool DecodeElement(unsigned imm5, Element& e) {
  for (unsigned size = 0; size < 4; ++size) {
    if (imm5 & (1u << size)) {
      e = {size, 8u << size, 1u << size, imm5 >> (size + 1)};
      return true;
    }
  }
  return false;  // reserved: none of bits 0 to 3 set
}

std::string UintType(unsigned bits) { return "uint" + std::to_string(bits) + "_t"; }

// Lanes move through one 16-byte copy of the whole register: a copy of a
// few bytes at an offset into a register that a function keeps in a local
// leaves that local in memory for the compiler (every later whole read then
// waits for the narrow store), where a lane of a vector value stays in a
// host register.
std::string ReadElement(bool is_signed, const Element& e, unsigned n, unsigned index) {
  const std::string type = (is_signed ? "int" + std::to_string(e.bits) + "_t" : UintType(e.bits));
  return Load(T(is_signed, e.bits, 16), "vq", n, 0) + type + " v = " + Lane("vq", index) + "; ";
}

std::string WriteElement(const Element& e, unsigned d, unsigned index) {
  return Load(T(false, e.bits, 16), "wq", d, 0) + Lane("wq", index) + " = v; " + Store(d, "wq", true);
}

// Broadcasts the scalar v into every lane of the 128-bit type.
std::string Broadcast(const Element& e, unsigned rd, bool q) {
  std::string vt = T(false, e.bits, 16);
  return vt + " r = (" + vt + "){0} + v; " + Store(rd, "r", q);
}

std::string MoveToGeneral(unsigned q, const Element& e, bool is_signed, unsigned rd, unsigned rn) {
  if (rd == 31) return "(void)0; ";
  std::string value = !is_signed ? "(uint64_t)v; "
                      : q       ? "(uint64_t)(int64_t)v; "
                                : "(uint64_t)(uint32_t)(int32_t)v; ";
  return ReadElement(is_signed, e, rn, e.index) + "c->x[" + std::to_string(rd) + "] = " + value;
}

// One 128-bit permutation of the source bytes or lanes a and b.
std::string Shuffle(const std::string& vt, const std::vector<std::string>& entries, unsigned q,
                    unsigned rd, unsigned rn, const unsigned* rm) {
  std::string text = Load(vt, "a", rn, 0);
  if (rm) text += Load(vt, "b", *rm, 0);
  return text + vt + " r = " + Init(vt, entries) + "; " + Store(rd, "r", q);
}

}  // namespace

std::string Copy(unsigned q, unsigned op, unsigned imm5, unsigned imm4, unsigned rd, unsigned rn) {
  Element e;
  if (!DecodeElement(imm5, e)) return "";
  if (op == 1) {  // INS from an element
    if (!q) return "";
    return ReadElement(false, e, rn, imm4 >> e.size) + WriteElement(e, rd, e.index);
  }
  switch (imm4) {
    case 0:  // DUP from an element
      if (e.size == 3 && !q) return "";
      return ReadElement(false, e, rn, e.index) + Broadcast(e, rd, q);
    case 1:  // DUP from a general register
      if (e.size == 3 && !q) return "";
      return UintType(e.bits) + " v = (" + UintType(e.bits) + ")" + Gpr(rn) + "; " +
             Broadcast(e, rd, q);
    case 3:  // INS from a general register
      if (!q) return "";
      return UintType(e.bits) + " v = (" + UintType(e.bits) + ")" + Gpr(rn) + "; " +
             WriteElement(e, rd, e.index);
    case 5:  // SMOV
      if (e.size == 3 || (e.size == 2 && !q)) return "";
      return MoveToGeneral(q, e, true, rd, rn);
    case 7:  // UMOV
      if (q ? e.size != 3 : e.size == 3) return "";
      return MoveToGeneral(q, e, false, rd, rn);
    default:
      return "";
  }
}

std::string ScalarCopy(unsigned imm5, unsigned rd, unsigned rn) {
  Element e;
  if (!DecodeElement(imm5, e)) return "";
  return Load(T(false, e.bits, 16), "vq", rn, 0) + "uint64_t v = " + Lane("vq", e.index) + "; memcpy(" + Reg(rd) +
         ", &((zrv_u64x2){v, 0}), 16); ";
}

std::string Permute(unsigned q, unsigned size, unsigned opcode, unsigned rd, unsigned rn,
                    unsigned rm) {
  unsigned kind = opcode & 3;
  if ((size == 3 && !q) || kind == 0) return "";
  unsigned bits = 8u << size;
  unsigned lanes = (q ? 128 : 64) / bits;
  unsigned part = (opcode >> 2) & 1;
  std::vector<std::string> entries(128 / bits, "0");
  for (unsigned i = 0; i < lanes; ++i) {
    if (kind == 1) {  // UZP1, UZP2
      unsigned k = 2 * i + part;
      entries[i] = k < lanes ? Lane("a", k) : Lane("b", k - lanes);
    } else if (kind == 2) {  // TRN1, TRN2
      entries[i] = Lane(i % 2 ? "b" : "a", i - i % 2 + part);
    } else {  // ZIP1, ZIP2
      unsigned half = part ? lanes / 2 : 0;
      entries[i] = Lane(i % 2 ? "b" : "a", i / 2 + half);
    }
  }
  return Shuffle(T(false, bits, 16), entries, q, rd, rn, &rm);
}

std::string Ext(unsigned q, unsigned imm4, unsigned rd, unsigned rn, unsigned rm) {
  if (imm4 >= 8 && !q) return "";
  unsigned bytes = q ? 16 : 8;
  std::vector<std::string> entries(16, "0");
  for (unsigned k = 0; k < bytes; ++k) {
    unsigned j = imm4 + k;
    entries[k] = j < bytes ? Lane("a", j) : Lane("b", j - bytes);
  }
  return Shuffle("zrv_u8x16", entries, q, rd, rn, &rm);
}

std::string Rev(unsigned q, unsigned size, unsigned container_bits, unsigned rd, unsigned rn) {
  unsigned e = 1u << size;
  unsigned c = container_bits / 8;
  if (e >= c) return "";
  unsigned bytes = q ? 16 : 8;
  std::vector<std::string> entries(16, "0");
  for (unsigned k = 0; k < bytes; ++k) {
    unsigned p = k % c;
    entries[k] = Lane("a", c * (k / c) + (c - e) - e * (p / e) + p % e);
  }
  return Shuffle("zrv_u8x16", entries, q, rd, rn, nullptr);
}

}  // namespace kestrune::simd

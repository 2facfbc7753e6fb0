// Integer instructions with an immediate operand: move wide, add/subtract
// immediate, ADR/ADRP, logical immediate, bitfield moves and EXTR.
#include <cstdio>

#include "group.h"
#include "translate.h"

namespace zunt::dudori {

namespace {

constexpr const char* kCut32 = "_r &= 0xFFFFFFFFULL; ";

}  // namespace

Outcome TranslateMoveWide(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  if (f.rd == kRegister31) return Outcome::kDone;  // writes the zero register: no text
  unsigned opc = e.Field(29, 2);
  unsigned shift = 16 * e.Field(21, 2);
  uint64_t imm16 = e.Field(5, 16);
  char line[160];
  if (opc == 0 || opc == 2) {
    uint64_t value = imm16 << shift;
    if (opc == 0) value = ~value;
    if (opc == 0 && !f.sf) value &= 0xffffffffULL;
    std::snprintf(line, sizeof line, "c->x[%u] = 0x%llxULL;", f.rd,
                  static_cast<unsigned long long>(value));
    e.EmitLine(line);
  } else if (opc == 3) {
    std::snprintf(line, sizeof line,
                  "c->x[%u] = (c->x[%u] & ~(0xFFFFULL<<%u)) | (0x%xULL<<%u);", f.rd, f.rd,
                  shift, static_cast<unsigned>(imm16), shift);
    e.EmitLine(line);
  }
  if (!f.sf) {
    std::snprintf(line, sizeof line, "c->x[%u] &= 0xFFFFFFFFULL;", f.rd);
    e.EmitLine(line);
  }
  return Outcome::kDone;
}

Outcome TranslateAddSubImmediate(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  bool sub = e.Bit(30);
  bool set_flags = e.Bit(29);
  uint64_t imm = static_cast<uint64_t>(e.Field(10, 12)) << (e.Bit(22) ? 12 : 0);
  // Rn is always the stack pointer-capable register here.
  std::string text = "{ uint64_t _a=" + RegisterSlot(f.rn) + ", _b=" + UllText(imm) +
                     "; uint64_t _r=" + (sub ? "_a-_b" : "_a+_b") + "; ";
  if (!f.sf) text += "_r&=0xFFFFFFFFULL; ";
  // With flags set, destination 31 is the zero register (CMP, CMN).
  if (!(set_flags && f.rd == kRegister31)) text += RegisterSlot(f.rd) + "=_r; ";
  if (set_flags) text += SetFlags(sub, "_a", "_b", "_r", f.sf) + " ";
  text += "}";
  e.EmitLine(text);
  return Outcome::kDone;
}

Outcome TranslatePcRelative(Emission& e) {
  unsigned rd = e.Field(0, 5);
  if (rd == kRegister31) return Outcome::kDone;
  bool page = e.Bit(31);
  uint32_t raw = (e.Field(5, 19) << 2) | e.Field(29, 2);
  int64_t imm = static_cast<int64_t>(raw ^ 0x100000u) - 0x100000;  // sign-extend 21 bits
  uint64_t base = page ? (e.pc() & ~0xfffULL) : e.pc();
  int64_t offset = page ? imm * 4096 : imm;
  char line[160];
  std::snprintf(line, sizeof line, "c->x[%u]=g_module_base + 0x%llxULL + (int64_t)%lld;", rd,
                static_cast<unsigned long long>(base), static_cast<long long>(offset));
  e.EmitLine(line);
  return Outcome::kDone;
}

Outcome TranslateLogicalImmediate(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  uint64_t mask = 0;
  if (!DecodeBitMasks(e.Field(22, 1), e.Field(10, 6), e.Field(16, 6), f.sf, mask))
    return Outcome::kDeclined;
  unsigned opc = e.Field(29, 2);
  static const char* const kOps[] = {" & ", " | ", " ^ ", " & "};
  bool set_flags = opc == 3;
  std::string text = "{ uint64_t _r = " + Xz(f.rn) + kOps[opc] + HexUllText(mask) + "; ";
  if (!f.sf) text += kCut32;
  // Destination 31 is the stack pointer, except for ANDS (TST).
  if (!(set_flags && f.rd == kRegister31)) text += RegisterSlot(f.rd) + " = _r; ";
  if (set_flags) text += SetFlags(false, "_r", "0", "_r", f.sf) + " ";
  text += "}";
  e.EmitLine(text);
  return Outcome::kDone;
}

namespace {

// BFM: the field replaces its bits of the destination, the rest is kept.
std::string BitfieldInsertText(const IntegerFields& f, unsigned r, unsigned s) {
  unsigned w = f.sf ? 64 : 32;
  bool extract = s >= r;
  unsigned width = extract ? s - r + 1 : s + 1;
  unsigned shift = extract ? 0 : w - r;
  uint64_t fmask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
  uint64_t dmask = fmask << shift;
  char masks[96];
  std::snprintf(masks, sizeof masks, "(%s & ~0x%llxULL) | ((_s & 0x%llxULL) << %u); ",
                RegisterSlot(f.rd).c_str(), static_cast<unsigned long long>(dmask),
                static_cast<unsigned long long>(fmask), shift);
  std::string source = Xz(f.rn);
  if (extract && r > 0) source += " >> " + std::to_string(r);
  std::string text = "{ uint64_t _s = " + source + "; uint64_t _r = " + masks;
  if (!f.sf) text += kCut32;
  return text + RegisterSlot(f.rd) + " = _r; }";
}

// SBFM and UBFM: the field moved into a zeroed result, sign-extended for SBFM.
std::string BitfieldMoveText(const IntegerFields& f, unsigned r, unsigned s, bool is_signed) {
  unsigned w = f.sf ? 64 : 32;
  bool extract = s >= r;
  std::string text = "{ uint64_t _s = " + Xz(f.rn) + (f.sf ? "" : " & 0xFFFFFFFFULL") +
                     "; uint64_t _r; ";
  unsigned top;
  if (extract) {
    unsigned width = s - r + 1;
    top = width;
    if (width >= 64) {
      text += "_r = (_s >> 0); ";
    } else {
      text += "_r = (_s >> " + std::to_string(r) + ") & ((1ULL << " + std::to_string(width) +
              ") - 1); ";
    }
  } else {
    unsigned width = s + 1;
    unsigned lsb = w - r;
    top = lsb + width;
    text += "_r = (_s & ((1ULL << " + std::to_string(width) + ") - 1)) << " +
            std::to_string(lsb) + "; ";
  }
  if (is_signed && top < 64) {
    text += "if (_r & (1ULL << " + std::to_string(top - 1) + ")) _r |= ~((1ULL << " +
            std::to_string(top) + ") - 1); ";
  }
  if (!f.sf) text += kCut32;
  return text + RegisterSlot(f.rd) + " = _r; }";
}

}  // namespace

Outcome TranslateBitfield(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned r = e.Field(16, 6);
  unsigned s = e.Field(10, 6);
  if (f.rd == kRegister31 || (!f.sf && (r >= 32 || s >= 32))) return Outcome::kDeclined;
  unsigned opc = e.Field(29, 2);
  if (opc == 1) {
    e.EmitLine(BitfieldInsertText(f, r, s));
  } else {
    e.EmitLine(BitfieldMoveText(f, r, s, opc == 0));  // opc 3 reads as UBFM
  }
  return Outcome::kDone;
}

Outcome TranslateExtract(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned imms = e.Field(10, 6);
  if (e.Bit(22) != f.sf || (!f.sf && imms >= 32)) return Outcome::kDeclined;
  if (f.rd == kRegister31) {
    e.EmitLine("/* extr -> xzr */");
    return Outcome::kDone;
  }
  std::string hi = f.sf ? Xz(f.rn) : "(uint64_t)" + Wz(f.rn);
  std::string lo = f.sf ? Xz(f.rm) : "(uint64_t)" + Wz(f.rm);
  unsigned w = f.sf ? 64 : 32;
  std::string body = imms == 0 ? "_lo"
                               : "(_lo >> " + std::to_string(imms) + ") | (_hi << " +
                                     std::to_string(w - imms) + ")";
  std::string text = "{ uint64_t _hi=" + hi + ", _lo=" + lo + ", _r; _r = " + body + "; ";
  if (!f.sf) text += kCut32;
  e.EmitLine(text + RegisterSlot(f.rd) + " = _r; }");
  return Outcome::kDone;
}

}  // namespace zunt::dudori

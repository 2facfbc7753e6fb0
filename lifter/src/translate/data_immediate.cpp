// Integer instructions with an immediate operand: move wide, add/subtract
// immediate, ADR/ADRP, logical immediate, bitfield moves and EXTR.
#include <cstdio>

#include "group.h"
#include "translate.h"

namespace zunt::dudori {

Outcome TranslateMoveWide(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  if (f.rd == kRegister31) return Outcome::kDone;  // writes the zero register: no text
  unsigned opc = e.Field(29, 2);
  unsigned shift = 16 * e.Field(21, 2);
  uint64_t imm16 = e.Field(5, 16);
  // A 32-bit form's value keeps only its low half.
  const uint64_t width_mask = f.sf ? ~0ULL : 0xffffffffULL;
  const std::string rd = RegisterSlot(f.rd);
  if (opc == 0 || opc == 2) {
    uint64_t value = imm16 << shift;
    if (opc == 0) value = ~value;
    e.EmitLine(rd + " = " + HexUllText(value & width_mask) + ";");
  } else if (opc == 3) {
    const uint64_t kept = ~(0xffffULL << shift) & width_mask;
    e.EmitLine(rd + " = (" + rd + " & " + HexUllText(kept) + ") | " + HexUllText((imm16 << shift) & width_mask) +
               ";");
  } else if (!f.sf) {
    e.EmitLine(rd + " &= 0xFFFFFFFFULL;");
  }
  return Outcome::kDone;
}

Outcome TranslateAddSubImmediate(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  bool sub = e.Bit(30);
  bool set_flags = e.Bit(29);
  uint64_t imm = static_cast<uint64_t>(e.Field(10, 12)) << (e.Bit(22) ? 12 : 0);
  // Rn is always the stack pointer-capable register here, and so is Rd
  // without flags.
  const std::string rn = RegisterSlot(f.rn), b = std::to_string(imm);
  if (!set_flags) {
    e.EmitLine(Assignment(f.rd, imm == 0 ? rn : rn + (sub ? " - " : " + ") + b, f.sf));
    return Outcome::kDone;
  }
  std::string text = "{ uint64_t _a=" + rn + ",_b=" + b + ",_r=" + Cut32(sub ? "_a-_b" : "_a+_b", f.sf) + "; ";
  // With flags set, destination 31 is the zero register (CMP, CMN).
  if (f.rd != kRegister31) text += RegisterSlot(f.rd) + "=_r; ";
  e.EmitLine(text + SetFlags(sub, "_a", "_b", "_r", f.sf) + " }");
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
  // The address wraps like the guest's.
  e.EmitLine(RegisterSlot(rd) + "=g_module_base+" + HexUllText(base + static_cast<uint64_t>(offset)) + ";");
  return Outcome::kDone;
}

Outcome TranslateLogicalImmediate(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  uint64_t mask = 0;
  if (!DecodeBitMasks(e.Field(22, 1), e.Field(10, 6), e.Field(16, 6), f.sf, mask))
    return Outcome::kDeclined;
  unsigned opc = e.Field(29, 2);
  static const char* const kOps[] = {" & ", " | ", " ^ ", " & "};
  const std::string value = f.rn == kRegister31 && (opc == 1 || opc == 2)
                                ? HexUllText(mask)  // MOV: the mask alone
                                : Xz(f.rn) + kOps[opc] + HexUllText(mask);
  // The mask of a 32-bit form has no upper half: only ORR and EOR need the cut.
  const bool is64 = f.sf || opc == 0 || opc == 3 || f.rn == kRegister31;
  if (opc != 3) {
    // Destination 31 is the stack pointer.
    e.EmitLine(Assignment(f.rd, value, is64));
    return Outcome::kDone;
  }
  std::string text = "{ uint64_t _r=" + value + "; ";
  // ANDS to 31 is TST.
  if (f.rd != kRegister31) text += RegisterSlot(f.rd) + "=_r; ";
  e.EmitLine(text + SetFlags(false, "_r", "0", "_r", f.sf) + " }");
  return Outcome::kDone;
}

namespace {

// BFM: the field replaces its bits of the destination, the rest is kept.
// Both masks lie inside the form's width, so the result needs no cut.
std::string BitfieldInsertText(const IntegerFields& f, unsigned r, unsigned s) {
  unsigned w = f.sf ? 64 : 32;
  bool extract = s >= r;
  unsigned width = extract ? s - r + 1 : s + 1;
  unsigned shift = extract ? 0 : w - r;
  uint64_t fmask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
  uint64_t kept = ~(fmask << shift) & (f.sf ? ~0ULL : 0xffffffffULL);
  std::string source = Xz(f.rn);
  if (extract && r > 0) source = "(" + source + ">>" + std::to_string(r) + ")";
  std::string field = "(" + source + " & " + HexUllText(fmask) + ")";
  if (shift > 0) field = "(" + field + "<<" + std::to_string(shift) + ")";
  const std::string rd = RegisterSlot(f.rd);
  return rd + " = (" + rd + " & " + HexUllText(kept) + ") | " + field + ";";
}

// SBFM and UBFM: the field moved into a zeroed result, sign-extended for
// SBFM. Bits r to s (extract) or 0 to s (insert at w - r) of the source.
std::string BitfieldMoveText(const IntegerFields& f, unsigned r, unsigned s, bool is_signed) {
  const unsigned w = f.sf ? 64 : 32;
  const bool extract = s >= r;
  const unsigned width = extract ? s - r + 1 : s + 1;
  const unsigned lsb = extract ? 0 : w - r;
  const std::string x = Xz(f.rn);
  const std::string rd = RegisterSlot(f.rd);
  if (is_signed) {
    if (extract && r == 0 && (width == 8 || width == 16 || width == 32))  // SXTB, SXTH, SXTW
      return Assignment(f.rd, "(uint64_t)(int64_t)(int" + std::to_string(width) + "_t)" + x, f.sf);
    // The field's top bit to bit 63, then an arithmetic shift puts the
    // field's bit 0 at lsb with copies of its sign above.
    const unsigned up = 63 - s, down = 63 - s + (extract ? r : 0) - lsb;
    const std::string raised = up == 0 ? "(int64_t)" + x : "(int64_t)(" + x + "<<" + std::to_string(up) + ")";
    return Assignment(f.rd, down == 0 ? "(uint64_t)" + raised : "(uint64_t)(" + raised + ">>" + std::to_string(down) + ")",
                      f.sf);
  }
  // The field ends inside the form's width: no cut. A field up to bit 63
  // needs no mask.
  const uint64_t fmask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
  if (extract) {
    std::string source = r == 0 ? x : "(" + x + ">>" + std::to_string(r) + ")";
    return rd + " = " + (f.sf && s == 63 ? source : source + " & " + HexUllText(fmask)) + ";";
  }
  std::string field = f.sf && lsb + width == 64 ? x : "(" + x + " & " + HexUllText(fmask) + ")";
  return rd + " = " + field + "<<" + std::to_string(lsb) + ";";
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
  // In a 32-bit form both halves are 32-bit values: the shifts drop what
  // lies past bit 31.
  std::string hi = f.sf ? Xz(f.rn) : Wz(f.rn);
  std::string lo = f.sf ? Xz(f.rm) : Wz(f.rm);
  unsigned w = f.sf ? 64 : 32;
  std::string value = imms == 0 ? lo
                                : lo + ">>" + std::to_string(imms) + " | " + hi + "<<" + std::to_string(w - imms);
  e.EmitLine(Assignment(f.rd, value, true));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

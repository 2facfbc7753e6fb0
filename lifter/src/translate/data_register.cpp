// Integer register instructions that combine operands: logical and
// add/subtract (shifted and extended register), with carry, conditional
// compare and conditional select.
#include "group.h"
#include "translate.h"

namespace zunt::dudori {

Outcome TranslateLogicalShifted(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned amount = e.Field(10, 6);
  if (!f.sf && amount >= 32) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  unsigned opc = e.Field(29, 2);
  static const char* const kOps[] = {" & ", " | ", " ^ ", " & "};
  std::string op2 = (e.Bit(21) ? "~" : "") + ShiftedOperand(Xz(f.rm), e.Field(22, 2), amount, f.sf);
  // ORR and EOR with the zero register are moves (MOV, MVN).
  std::string value = f.rn == kRegister31 && (opc == 1 || opc == 2) ? op2 : Xz(f.rn) + kOps[opc] + op2;
  if (opc != 3) {
    if (f.rd != kRegister31) e.EmitLine(Assignment(f.rd, value, f.sf));
    return Outcome::kDone;
  }
  std::string text = "{ uint64_t _r=" + Cut32(value, f.sf) + "; ";
  if (f.rd != kRegister31) text += RegisterSlot(f.rd) + "=_r; ";
  e.EmitLine(text + SetFlags(false, "_r", "0", "_r", f.sf) + " }");
  return Outcome::kDone;
}

namespace {

// The text of an add or subtract: without flags an assignment (none to the
// zero register), with them a block of the operands _a and _b, the result
// _r and the flag update.
std::string AddSubText(bool sub, bool set_flags, bool is64, unsigned rd, bool rd_is_slot, const std::string& a,
                       const std::string& b) {
  if (!set_flags) return rd_is_slot || rd != kRegister31 ? Assignment(rd, a + (sub ? " - " : " + ") + b, is64) : "";
  std::string text = "{ uint64_t _a=" + a + ",_b=" + b + ",_r=" + Cut32(sub ? "_a-_b" : "_a+_b", is64) + "; ";
  if (rd != kRegister31) text += RegisterSlot(rd) + "=_r; ";
  return text + SetFlags(sub, "_a", "_b", "_r", is64) + " }";
}

}  // namespace

Outcome TranslateAddSubShifted(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned shift = e.Field(22, 2);
  unsigned amount = e.Field(10, 6);
  if (shift == 3 || (!f.sf && amount >= 32)) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  // Register 31 is the zero register in every operand.
  const std::string text = AddSubText(e.Bit(30), e.Bit(29), f.sf, f.rd, false, Xz(f.rn),
                                      ShiftedOperand(Xz(f.rm), shift, amount, f.sf));
  if (!text.empty()) e.EmitLine(text);
  return Outcome::kDone;
}

namespace {

std::string ExtendedOperand(const std::string& reg, unsigned option, unsigned amount) {
  static const char* const kCasts[] = {
      "(uint64_t)(uint8_t)",          "(uint64_t)(uint16_t)",          "(uint64_t)(uint32_t)", "",
      "(uint64_t)(int64_t)(int8_t)",  "(uint64_t)(int64_t)(int16_t)",  "(uint64_t)(int64_t)(int32_t)", "",
  };
  std::string value = kCasts[option & 7u] + reg;
  if (amount == 0) return value;
  return "(" + value + "<<" + std::to_string(amount) + ")";
}

}  // namespace

Outcome TranslateAddSubExtended(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned amount = e.Field(10, 3);
  if (amount > 4) return Outcome::kDeclined;
  // Rn is the stack pointer, and so is Rd unless flags are set (CMP, CMN).
  e.EmitLine(AddSubText(e.Bit(30), e.Bit(29), f.sf, f.rd, true, Xsp(f.rn),
                        ExtendedOperand(Xz(f.rm), e.Field(13, 3), amount)));
  return Outcome::kDone;
}

Outcome TranslateAddSubCarry(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  bool sbc = e.Bit(30);
  std::string text = "{ uint64_t ";
  if (f.sf) {
    text += "_a=" + Xz(f.rn) + ", _b=" + Xz(f.rm);
  } else {
    text += "_a=(uint64_t)" + Wz(f.rn) + ", _b=(uint64_t)" + Wz(f.rm);
  }
  text += ", _ci=(uint64_t)c->c, _r; ";
  // SBC adds the complement, so one addition with carry serves both.
  if (sbc) text += f.sf ? "_b = ~_b; " : "_b = (~_b) & 0xFFFFFFFFULL; ";
  text += "_r = _a + _b + _ci; ";
  if (!f.sf) text += "_r &= 0xFFFFFFFFULL; ";
  if (e.Bit(29)) {
    if (f.sf) {
      text += "c->z = (_r == 0); c->n = (_r & 0x8000000000000000ULL) ? 1 : 0; "
              "c->c = (_r < _a) || (_ci && _r == _a); "
              "c->v = ((~(_a ^ _b) & (_a ^ _r)) & 0x8000000000000000ULL) ? 1 : 0; ";
    } else {
      text += "c->z = (_r == 0); c->n = (_r & 0x80000000ULL) ? 1 : 0; "
              "c->c = ((_a + _b + _ci) > 0xFFFFFFFFULL); "
              "c->v = ((~(_a ^ _b) & (_a ^ _r)) & 0x80000000ULL) ? 1 : 0; ";
    }
  }
  if (f.rd != kRegister31) text += RegisterSlot(f.rd) + " = _r; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome TranslateCondCompare(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  bool sub = e.Bit(30);
  std::string operand = e.Bit(11) ? UllText(f.rm) : Xz(f.rm);
  std::string text = "{ if " + Cond(e.Field(12, 4)) + " { uint64_t _a=" + Xz(f.rn) + ", _b=" + operand +
                     ", _r=" + (sub ? "_a-_b" : "_a+_b") + "; ";
  if (!f.sf) text += "_r &= 0xFFFFFFFFULL; ";
  text += SetFlags(sub, "_a", "_b", "_r", f.sf);
  unsigned nzcv = e.Field(0, 4);
  auto bit = [nzcv](unsigned i) { return std::to_string((nzcv >> i) & 1u); };
  text += " } else { c->n=" + bit(3) + "; c->z=" + bit(2) + "; c->c=" + bit(1) + "; c->v=" + bit(0) + "; } }";
  e.EmitLine(text);
  return Outcome::kDone;
}

Outcome TranslateCondSelect(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  if (f.rd == kRegister31) return Outcome::kDeclined;
  std::string x = Xz(f.rm);
  std::string alternative;
  switch ((e.Field(30, 1) << 1) | e.Field(10, 1)) {
    case 0: alternative = x; break;                                  // CSEL
    case 1: alternative = "(" + x + " + 1)"; break;                  // CSINC
    case 2: alternative = "(~" + x + ")"; break;                     // CSINV
    default: alternative = "((uint64_t)(0 - " + x + "))"; break;     // CSNEG
  }
  e.EmitLine(Assignment(f.rd, Cond(e.Field(12, 4)) + " ? " + Xz(f.rn) + " : " + alternative, f.sf));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

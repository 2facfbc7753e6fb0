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
  std::string op2 = ShiftedOperand(Xz(f.rm), e.Field(22, 2), amount, f.sf);
  std::string text = "{ uint64_t _r = (" + Xz(f.rn) + kOps[opc] + (e.Bit(21) ? "~" : "") + op2 + "); ";
  if (!f.sf) text += "_r &= 0xFFFFFFFFULL; ";
  if (f.rd != kRegister31) text += RegisterSlot(f.rd) + " = _r; ";
  if (opc == 3) text += SetFlags(false, "_r", "0", "_r", f.sf) + " ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome TranslateAddSubShifted(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned shift = e.Field(22, 2);
  unsigned amount = e.Field(10, 6);
  if (shift == 3 || (!f.sf && amount >= 32)) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  bool sub = e.Bit(30);
  std::string text = "{ uint64_t _a=" + Xz(f.rn) + ",_b=" + ShiftedOperand(Xz(f.rm), shift, amount, f.sf) +
                     ",_r=" + (sub ? "_a-_b" : "_a+_b") + "; ";
  if (!f.sf) text += "_r&=0xFFFFFFFFULL; ";
  if (f.rd != kRegister31) text += RegisterSlot(f.rd) + "=_r; ";
  if (e.Bit(29)) text += SetFlags(sub, "_a", "_b", "_r", f.sf) + " ";
  e.EmitLine(text + "}");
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
  return "((" + value + ") << " + std::to_string(amount) + ")";
}

}  // namespace

Outcome TranslateAddSubExtended(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned amount = e.Field(10, 3);
  if (amount > 4) return Outcome::kDeclined;
  bool sub = e.Bit(30);
  bool set_flags = e.Bit(29);
  std::string text = "{ uint64_t _a=" + Xsp(f.rn) + ", _b=" +
                     ExtendedOperand(Xz(f.rm), e.Field(13, 3), amount) + "; uint64_t _r=" +
                     (sub ? "_a-_b" : "_a+_b") + "; ";
  if (!f.sf) text += "_r &= 0xFFFFFFFFULL; ";
  // Destination 31 is the stack pointer unless flags are set (CMP, CMN).
  if (!(set_flags && f.rd == kRegister31)) text += RegisterSlot(f.rd) + "=_r; ";
  if (set_flags) text += SetFlags(sub, "_a", "_b", "_r", f.sf) + " ";
  e.EmitLine(text + "}");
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
  std::string text = "{ uint64_t _r = " + Cond(e.Field(12, 4)) + " ? " + Xz(f.rn) + " : " + alternative + "; ";
  if (!f.sf) text += "_r &= 0xFFFFFFFFULL; ";
  e.EmitLine(text + RegisterSlot(f.rd) + " = _r; }");
  return Outcome::kDone;
}

}  // namespace zunt::dudori

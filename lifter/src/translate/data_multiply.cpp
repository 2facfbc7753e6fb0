// Integer register instructions that compute: three-source multiply,
// two-source (divide and variable shifts), CRC32/CRC32C and one-source bit
// operations. None of them sets flags or writes the zero register.
#include "group.h"
#include "translate.h"

namespace zunt::dudori {

Outcome TranslateMultiply(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned op31 = e.Field(21, 3);
  if (e.Field(29, 2) != 0 || op31 == 3 || op31 == 4 || op31 == 7 || f.rd == kRegister31)
    return Outcome::kDeclined;
  std::string a = Xz(e.Field(10, 5));
  std::string n = Xz(f.rn);
  std::string m = Xz(f.rm);
  // MUL: the zero register as the addend.
  const bool no_addend = e.Field(10, 5) == kRegister31 && !e.Bit(15);
  std::string op = e.Bit(15) ? " - " : " + ";
  std::string value;
  switch (op31) {
    case 0: value = no_addend ? n + " * " + m : a + op + "(" + n + " * " + m + ")"; break;
    case 1: value = a + op + "(uint64_t)((int64_t)(int32_t)" + n + " * (int64_t)(int32_t)" + m + ")"; break;
    case 5: value = a + op + "((uint64_t)(uint32_t)" + n + " * (uint64_t)(uint32_t)" + m + ")"; break;
    // The high halves as one host multiply, not a call to the runtime's
    // portable version.
    case 2: value = "(uint64_t)(((__int128)(int64_t)" + n + " * (int64_t)" + m + ") >> 64)"; break;
    default: value = "(uint64_t)(((unsigned __int128)" + n + " * " + m + ") >> 64)"; break;
  }
  e.EmitLine(Assignment(f.rd, value, op31 != 0 || f.sf));
  return Outcome::kDone;
}

namespace {

std::string DivideText(const IntegerFields& f, const std::string& n, const std::string& m, bool is_signed) {
  std::string d = RegisterSlot(f.rd);
  // Division by zero gives 0; the most negative value over -1 gives itself.
  if (!is_signed) {
    if (f.sf) return "{ uint64_t _r=" + m + "?" + n + "/" + m + ":0; " + d + "=_r; }";
    return "{ uint32_t _a=(uint32_t)" + n + ",_b=(uint32_t)" + m + "; " + d + "=(uint64_t)(_b?_a/_b:0); }";
  }
  if (f.sf) {
    return "{ int64_t _a=(int64_t)" + n + ",_b=(int64_t)" + m + "; " + d +
           "=(uint64_t)(!_b?0:(_a==INT64_MIN&&_b==-1)?_a:_a/_b); }";
  }
  return "{ int32_t _a=(int32_t)(uint32_t)" + n + ",_b=(int32_t)(uint32_t)" + m + "; " + d +
         "=(uint64_t)(uint32_t)(!_b?0:(_a==INT32_MIN&&_b==-1)?_a:_a/_b); }";
}

// The amount is the second register modulo the width.
std::string ShiftText(const IntegerFields& f, const std::string& n, const std::string& m, unsigned opcode) {
  std::string d = RegisterSlot(f.rd);
  if (f.sf) {
    switch (opcode) {
      case 8: return "{ " + d + "=" + n + "<<(" + m + "&63); }";
      case 9: return "{ " + d + "=" + n + ">>(" + m + "&63); }";
      case 10: return "{ " + d + "=(uint64_t)((int64_t)" + n + ">>(" + m + "&63)); }";
      default:
        return "{ uint64_t _a=" + n + ",_s=" + m + "&63; " + d + "=_s?(_a>>_s)|(_a<<(64-_s)):_a; }";
    }
  }
  switch (opcode) {
    case 8: return "{ " + d + "=(uint64_t)(uint32_t)((uint32_t)" + n + "<<(" + m + "&31)); }";
    case 9: return "{ " + d + "=(uint64_t)((uint32_t)" + n + ">>(" + m + "&31)); }";
    case 10: return "{ " + d + "=(uint64_t)(uint32_t)((int32_t)(uint32_t)" + n + ">>(" + m + "&31)); }";
    default:
      return "{ uint32_t _a=(uint32_t)" + n + ",_s=(uint32_t)" + m + "&31; " + d +
             "=(uint64_t)(uint32_t)(_s?(_a>>_s)|(_a<<(32-_s)):_a); }";
  }
}

}  // namespace

Outcome TranslateTwoSource(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned opcode = e.Field(10, 6);
  bool known = opcode == 2 || opcode == 3 || (opcode >= 8 && opcode <= 11);
  if (f.rd == kRegister31 || !known) return Outcome::kDeclined;
  std::string n = Xz(f.rn);
  std::string m = Xz(f.rm);
  e.EmitLine(opcode <= 3 ? DivideText(f, n, m, opcode == 3) : ShiftText(f, n, m, opcode));
  return Outcome::kDone;
}

Outcome TranslateCrc32(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned sz = e.Field(10, 2);
  if (f.rd == kRegister31 || (sz == 3) != f.sf) return Outcome::kDeclined;
  // dudori_crc32 of the runtime header: bit-reflected polynomials, data
  // least significant byte first, no inversion before or after.
  std::string text = RegisterSlot(f.rd) + "=(uint64_t)dudori_crc32((uint32_t)" + Xz(f.rn) + ", " + Xz(f.rm) + ", " +
                     std::to_string(1u << sz) + ", " + (e.Bit(12) ? "1" : "0") + ");";
  e.EmitLine(text);
  return Outcome::kDone;
}

namespace {

// The bit reversal by the runtime header's dudori_rbit; the leading zeros
// and sign bits by the host's count, which compilers turn into an
// instruction or two (a loop over the bits stays a loop at -O1).
std::string BitReverseText(bool sf) {
  return sf ? "_r=dudori_rbit64(_v); " : "_r=dudori_rbit32((uint32_t)_v); ";
}

// CLZ of `v` (nothing above the width set), 64 or 32 for zero.
std::string LeadingZerosText(bool sf, const std::string& v) {
  return sf ? "(" + v + "?(uint64_t)__builtin_clzll(" + v + "):64ULL)"
            : "((uint32_t)" + v + "?(uint64_t)__builtin_clz((uint32_t)" + v + "):32ULL)";
}

std::string OneSourceText(unsigned opcode, bool sf, const std::string& v, const std::string& d) {
  std::string head = "{ uint64_t _v=" + v + ", _r=0; ";
  switch (opcode) {
    case 0:
      return head + BitReverseText(sf) + d + "=_r; }";
    // The byte reversals as the host's byte swaps, which compilers turn into
    // one instruction (a loop over the bytes stays a loop at -O1).
    case 1:
      return head + "_r=((_v&0x00FF00FF00FF00FFULL)<<8)|((_v>>8)&0x00FF00FF00FF00FFULL); " + d + "=_r; }";
    case 2:
      if (sf) {
        return head +
               "_r=(uint64_t)__builtin_bswap32((uint32_t)_v)|((uint64_t)__builtin_bswap32((uint32_t)(_v>>32))<<32); " +
               d + "=_r; }";
      }
      return head + "_r=(uint64_t)__builtin_bswap32((uint32_t)_v); " + d + "=_r; }";
    case 3:
      return head + "_r=__builtin_bswap64(_v); " + d + "=_r; }";
    case 4:
      return "{ uint64_t _v=" + v + "; " + d + "=" + LeadingZerosText(sf, "_v") + "; }";
    default:
      // Each bit of _v ^ (_v >> 1, arithmetic) tells whether a bit differs
      // from the one above it, the top one never: its leading zeros less
      // one are the sign bits below the top.
      if (sf)
        return "{ uint64_t _v=" + v + "; _v^=(uint64_t)((int64_t)_v>>1); " + d + "=" + LeadingZerosText(sf, "_v") +
               "-1; }";
      return "{ uint64_t _v=" + v + "; _v=(uint32_t)(_v^(uint32_t)((int32_t)(uint32_t)_v>>1)); " + d + "=" +
             LeadingZerosText(sf, "_v") + "-1; }";
  }
}

}  // namespace

Outcome TranslateOneSource(Emission& e) {
  IntegerFields f = ReadIntegerFields(e);
  unsigned opcode = e.Field(10, 6);
  if (f.rd == kRegister31 || opcode > 5 || (opcode == 3 && !f.sf)) return Outcome::kDeclined;
  std::string v = f.sf ? Xz(f.rn) : "(" + Xz(f.rn) + " & 0xFFFFFFFFULL)";
  e.EmitLine(OneSourceText(opcode, f.sf, v, RegisterSlot(f.rd)));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

// Single-register loads and stores of the general registers: prefetch,
// literal, unsigned offset, unscaled and indexed, register offset.
#include <cstdio>

#include "memory_groups.h"
#include "translate.h"

namespace zunt::dudori {

namespace {

constexpr unsigned kZr = 31;

std::string Reg(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

std::string Decimal(int64_t value) { return std::to_string(value); }

// What a single-register word asks for, from size (bits 31-30) and opc
// (bits 23-22).
struct Access {
  unsigned size;  // 0 to 3: 8, 16, 32 or 64 bits
  unsigned opc;   // 0 store, 1 load, 2 signed load to 64 bits, 3 signed load to 32 bits
  unsigned rt, rn;

  unsigned Bits() const { return 8u << size; }
  std::string N() const { return std::to_string(Bits()); }
  bool IsLoad() const { return opc != 0; }
};

Access ReadAccess(const Emission& e) {
  return {e.Field(30, 2), e.Field(22, 2), e.Field(0, 5), e.Field(5, 5)};
}

// Sign extension of the loaded value; the caller adds the 32-bit cut.
std::string SignedLoad(const Access& a, const std::string& address) {
  return "(uint64_t)(int64_t)(int" + a.N() + "_t)dudori_load" + a.N() + "(c," + address + ")";
}

int64_t SignExtend(uint64_t value, unsigned bits) {
  uint64_t sign = 1ULL << (bits - 1);
  return static_cast<int64_t>((value ^ sign) - sign);
}

const char* kPrefetchComment = "/* prfm: hint, no effect */";

// Register-offset index text from option (bits 15-13) and S (bit 12);
// empty for the reserved options.
std::string RegisterIndex(unsigned option, bool scaled, unsigned size, unsigned rm) {
  std::string x = Xz(rm);
  std::string index;
  switch (option) {
    case 3:
    case 7: index = x; break;
    case 2: index = "(uint64_t)(uint32_t)" + x; break;
    case 6: index = "(uint64_t)(int64_t)(int32_t)" + x; break;
    default: return "";
  }
  if (!scaled || size == 0) return index;
  std::string amount = std::to_string(size);
  if (option == 3 || option == 7) return "((" + x + ") << " + amount + ")";
  return "((" + index + ") << " + amount + ")";
}

}  // namespace

std::string LiteralAddress(const Emission& e) {
  uint64_t target = e.pc() + static_cast<uint64_t>(SignExtend(e.Field(5, 19), 19) * 4);
  char address[64];
  std::snprintf(address, sizeof address, "g_module_base+0x%llxULL",
                static_cast<unsigned long long>(target));
  return address;
}

std::string BaseOffsetOpening(unsigned rn, int64_t offset) {
  return "{ uint64_t _b=" + Reg(rn) + "; int64_t _o=" + Decimal(offset) + "; ";
}

int64_t Imm9(const Emission& e) { return SignExtend(e.Field(12, 9), 9); }

Outcome TranslatePrefetch(Emission& e) {
  e.EmitLine(kPrefetchComment);
  return Outcome::kDone;
}

Outcome TranslateLoadLiteral(Emission& e) {
  // The SIMD&FP literal loads (bit 26) belong to the vector register group.
  if (e.Bit(26)) return Outcome::kDeclined;
  unsigned opc = e.Field(30, 2);
  if (opc == 3) {
    e.EmitLine("/* prfm literal: hint, no effect */");
    return Outcome::kDone;
  }
  unsigned rt = e.Field(0, 5);
  std::string text = std::string("{ uint64_t _v=dudori_load") + (opc == 1 ? "64" : "32") + "(c," +
                     LiteralAddress(e) + "); ";
  if (rt == kZr) {
    text += "(void)_v; ";
  } else {
    if (opc == 2) text += "_v=(_v^0x80000000ULL)-0x80000000ULL; ";
    text += Reg(rt) + "=_v; ";
  }
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome TranslateLoadStoreUnsigned(Emission& e) {
  Access a = ReadAccess(e);
  if (a.size == 3 && a.opc == 2) return TranslatePrefetch(e);
  if (a.size == 3 && a.opc == 3) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  if (a.IsLoad() && a.rt == kZr) return Outcome::kDone;  // the access is dropped
  uint64_t offset = static_cast<uint64_t>(e.Field(10, 12)) << a.size;
  std::string address = Reg(a.rn) + " + " + std::to_string(offset);
  switch (a.opc) {
    case 0: e.EmitLine("dudori_store" + a.N() + "(c," + address + "," + Xz(a.rt) + ");"); break;
    case 1: e.EmitLine(Reg(a.rt) + "=dudori_load" + a.N() + "(c," + address + ");"); break;
    default:
      e.EmitLine("{ uint64_t _r = " + SignedLoad(a, address) + "; " +
                 (a.opc == 3 ? "_r &= 0xFFFFFFFFULL; " : "") + Reg(a.rt) + " = _r; }");
  }
  return Outcome::kDone;
}

Outcome TranslateLoadStoreUnscaled(Emission& e) {
  Access a = ReadAccess(e);
  unsigned kind = e.Field(10, 2);  // 0 unscaled, 1 post, 2 unprivileged, 3 pre
  bool no_access_form = a.size == 3 && (a.opc == 3 || (a.opc == 2 && kind != 0));
  // At EL0 the unprivileged forms (LDTR, STTR, ...) access memory exactly as
  // the unscaled ones do; their reserved size-3 signed forms are refused.
  if (kind == 2 && no_access_form) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  bool post = kind == 1;
  bool write_back = kind == 1 || kind == 3;
  std::string address = post ? "_b" : "(_b+_o)";
  std::string text = BaseOffsetOpening(a.rn, Imm9(e));
  if (!no_access_form && !(a.IsLoad() && a.rt == kZr)) {
    switch (a.opc) {
      case 0: text += "dudori_store" + a.N() + "(c," + address + "," + Xz(a.rt) + "); "; break;
      case 1: text += Reg(a.rt) + "=dudori_load" + a.N() + "(c," + address + "); "; break;
      default:
        text += Reg(a.rt) + "=" + SignedLoad(a, address) + "; ";
        if (a.opc == 3) text += Reg(a.rt) + "&=0xFFFFFFFFULL; ";
    }
  }
  // The write-back comes last: a load into the base register ends with the
  // updated base, a store of the base stores its old value.
  if (write_back) text += Reg(a.rn) + "=_b+_o; ";
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome TranslateLoadStoreRegister(Emission& e) {
  Access a = ReadAccess(e);
  if (a.size == 3 && a.opc == 2) return TranslatePrefetch(e);
  std::string index = RegisterIndex(e.Field(13, 3), e.Bit(12), a.size, e.Field(16, 5));
  if ((a.size == 3 && a.opc == 3) || index.empty()) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  if (a.IsLoad() && a.rt == kZr) return Outcome::kDone;
  std::string address = "(" + Reg(a.rn) + " + " + index + ")";
  switch (a.opc) {
    case 0: e.EmitLine("dudori_store" + a.N() + "(c," + address + "," + Xz(a.rt) + ");"); break;
    case 1: e.EmitLine(Reg(a.rt) + " = dudori_load" + a.N() + "(c," + address + ");"); break;
    default:
      e.EmitLine("{ uint64_t _r = " + SignedLoad(a, address) + "; " +
                 (a.opc == 3 ? "_r &= 0xFFFFFFFFULL; " : "") + Reg(a.rt) + " = _r; }");
  }
  return Outcome::kDone;
}

}  // namespace zunt::dudori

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

// The loaded value as a signed one, which sign-extends wherever it meets a
// 64-bit one; the caller adds the 32-bit cut.
std::string SignedLoad(const Access& a, const std::string& address) {
  return "(int" + a.N() + "_t)dudori_load" + a.N() + "(c," + address + ")";
}

int64_t SignExtend(uint64_t value, unsigned bits) {
  uint64_t sign = 1ULL << (bits - 1);
  return static_cast<int64_t>((value ^ sign) - sign);
}

// The statement of a single-register access at the address text.
std::string AccessText(const Access& a, const std::string& address) {
  switch (a.opc) {
    case 0: return "dudori_store" + a.N() + "(c," + address + "," + Xz(a.rt) + ");";
    case 1: return Reg(a.rt) + "=dudori_load" + a.N() + "(c," + address + ");";
    default: return Assignment(a.rt, SignedLoad(a, address), a.opc == 2);
  }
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
  return "(" + index + "<<" + amount + ")";
}

}  // namespace

std::string LiteralAddress(const Emission& e) {
  uint64_t target = e.pc() + static_cast<uint64_t>(SignExtend(e.Field(5, 19), 19) * 4);
  char address[64];
  std::snprintf(address, sizeof address, "g_module_base+0x%llxULL",
                static_cast<unsigned long long>(target));
  return address;
}

std::string OffsetAddress(const std::string& base, int64_t offset) {
  if (offset == 0) return base;
  return base + (offset > 0 ? "+" + Decimal(offset) : "-" + Decimal(-offset));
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
  std::string load = std::string("dudori_load") + (opc == 1 ? "64" : "32") + "(c," + LiteralAddress(e) + ")";
  if (opc == 2) load = "(int32_t)" + load;  // LDRSW: sign-extended by the assignment
  e.EmitLine(rt == kZr ? "(void)" + load + ";" : Reg(rt) + "=" + load + ";");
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
  int64_t offset = static_cast<int64_t>(e.Field(10, 12)) << a.size;
  e.EmitLine(AccessText(a, OffsetAddress(Reg(a.rn), offset)));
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
  const bool access = !no_access_form && !(a.IsLoad() && a.rt == kZr);
  if (kind != 1 && kind != 3) {
    if (access) e.EmitLine(AccessText(a, OffsetAddress(Reg(a.rn), Imm9(e))));
    return Outcome::kDone;
  }
  // The write-back comes last: a load into the base register ends with the
  // updated base, a store of the base stores its old value.
  const bool post = kind == 1;
  std::string text = "{ uint64_t _b=" + (post ? Reg(a.rn) : OffsetAddress(Reg(a.rn), Imm9(e))) + "; ";
  if (access) text += AccessText(a, "_b") + " ";
  e.EmitLine(text + Reg(a.rn) + "=" + (post ? OffsetAddress("_b", Imm9(e)) : "_b") + "; }");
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
  e.EmitLine(AccessText(a, "(" + Reg(a.rn) + "+" + index + ")"));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

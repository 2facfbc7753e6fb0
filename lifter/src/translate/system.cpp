// System words user code executes: hints, CLREX, barriers, the cache
// operations of the SYS space, and moves to and from the system registers a
// user program may touch.
#include <cstdint>

#include "memory_groups.h"
#include "translate.h"

namespace zunt::dudori {

namespace {

constexpr unsigned kZr = 31;

// (op1, CRn, CRm, op2) packed as op1:CRn:CRm:op2 (3, 4, 4 and 3 bits).
constexpr unsigned Key(unsigned op1, unsigned crn, unsigned crm, unsigned op2) {
  return (op1 << 11) | (crn << 7) | (crm << 3) | op2;
}

constexpr unsigned kDcZva = Key(3, 7, 4, 1);
constexpr unsigned kCtrEl0 = Key(3, 0, 0, 1);
constexpr unsigned kNzcv = Key(3, 4, 2, 0);
constexpr unsigned kFpcr = Key(3, 4, 4, 0);
constexpr unsigned kFpsr = Key(3, 4, 4, 1);
constexpr unsigned kTpidrEl0 = Key(3, 13, 0, 2);
constexpr unsigned kTpidrroEl0 = Key(3, 13, 0, 3);
constexpr unsigned kCntfrqEl0 = Key(3, 14, 0, 0);
constexpr unsigned kCntpctEl0 = Key(3, 14, 0, 1);
constexpr unsigned kCntvctEl0 = Key(3, 14, 0, 2);

bool IsDataCacheClean(unsigned key) {
  // DC CVAC, CVAU, CVAP, CVADP, CIVAC: nothing to maintain on the host.
  return key == Key(3, 7, 10, 1) || key == Key(3, 7, 11, 1) || key == Key(3, 7, 12, 1) ||
         key == Key(3, 7, 13, 1) || key == Key(3, 7, 14, 1);
}

unsigned ReadKey(const Emission& e) {
  return Key(e.Field(16, 3), e.Field(12, 4), e.Field(8, 4), e.Field(5, 3));
}

std::string Reg(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

// The text of MRS Xt (t below 31), or empty for a register not translated.
std::string ReadText(unsigned key, unsigned t) {
  std::string x = Reg(t) + " = ";
  switch (key) {
    case kCtrEl0: return x + "0x8444c004ULL;";
    case kNzcv:
      return x + "((uint64_t)(c->n&1)<<31)|((uint64_t)(c->z&1)<<30)|((uint64_t)(c->c&1)<<29)|"
                 "((uint64_t)(c->v&1)<<28);";
    // Bit 32 of fpcr is the host's inhibit bit; the guest register has 32.
    case kFpcr: return x + (g_emit_fpx ? "c->fpcr & 0xffffffffULL;" : "c->fpcr;");
    case kFpsr: return x + "c->fpsr;";
    case kTpidrEl0: return x + "c->tpidr_el0;";
    case kTpidrroEl0: return x + "c->tpidrro_el0;";
    case kCntfrqEl0: return x + "19200000ULL;";
    case kCntpctEl0:
    case kCntvctEl0: return x + "dudori_cntpct(c);";
    default: return "";
  }
}

// The text of MSR <reg>, Xt, or empty for a register not translated.
std::string WriteText(unsigned key, const std::string& y) {
  switch (key) {
    case kNzcv:
      return "{ uint64_t _f=" + y +
             "; c->n=(_f>>31)&1; c->z=(_f>>30)&1; c->c=(_f>>29)&1; c->v=(_f>>28)&1; }";
    case kFpcr:
      if (!g_emit_fpx) return "c->fpcr = " + y + ";";
      return "c->fpcr = (" + y + " & 0xffffffffULL) | (c->fpcr & DUDORI_FPX_INHIBIT);";
    case kFpsr: return "c->fpsr = " + y + ";";
    case kTpidrEl0: return "c->tpidr_el0 = " + y + ";";
    // Read-only for user code: the write only evaluates its source.
    case kCtrEl0:
    case kTpidrroEl0:
    case kCntfrqEl0:
    case kCntpctEl0:
    case kCntvctEl0: return "(void)" + y + ";";
    default: return "";
  }
}

Outcome RefuseSystemWord(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

Outcome TranslateSys(Emission& e) {
  unsigned key = ReadKey(e);
  if (key == kDcZva) {
    // Zeroes the 64-byte block holding the address; DCZID_EL0 reads 4.
    e.EmitLine("{ uint64_t _base=" + Xz(e.Field(0, 5)) +
               "&~UINT64_C(63); for(unsigned _off=0;_off<64;_off+=8) "
               "dudori_store64(c,_base+_off,UINT64_C(0)); }");
    return Outcome::kDone;
  }
  if (IsDataCacheClean(key)) {
    e.EmitLine("/* dc clean/invalidate: no cache to maintain */");
    return Outcome::kDone;
  }
  return RefuseSystemWord(e);
}

Outcome TranslateRegisterMove(Emission& e) {
  bool op0_is_3 = e.Bit(19);
  unsigned key = ReadKey(e);
  unsigned t = e.Field(0, 5);
  if (!op0_is_3) return RefuseSystemWord(e);
  if (e.Bit(21)) {
    std::string text = ReadText(key, t);
    if (text.empty()) return RefuseSystemWord(e);
    if (t != kZr) {
      e.EmitLine(text);
    } else if (key == kCntpctEl0 || key == kCntvctEl0) {
      e.EmitLine("(void)dudori_cntpct(c);");  // the counter is still read
    }
    return Outcome::kDone;
  }
  std::string text = WriteText(key, Xz(t));
  if (text.empty()) return RefuseSystemWord(e);
  e.EmitLine(text);
  return Outcome::kDone;
}

}  // namespace

Outcome TranslateHint(Emission& e) {
  e.EmitLine("/* nop/hint */");
  return Outcome::kDone;
}

Outcome TranslateClrex(Emission& e) {
  e.EmitLine("dudori_clrex(c);");
  return Outcome::kDone;
}

Outcome TranslateBarrier(Emission& e) {
  e.EmitLine("dudori_barrier();");
  return Outcome::kDone;
}

Outcome TranslateSystem(Emission& e) {
  // 0xd5080000 under mask 0xfff80000: SYS with L = 0; the other test of the
  // group takes the register moves (op0 2 or 3).
  if ((e.insn() & 0xfff80000u) == 0xd5080000u) return TranslateSys(e);
  return TranslateRegisterMove(e);
}

}  // namespace zunt::dudori

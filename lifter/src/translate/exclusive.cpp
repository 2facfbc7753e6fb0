// Load/store exclusive and ordered: LDXR, STXR, LDXP, STXP with their
// acquire and release variants, LDAR and STLR.
//
// Guest threads run in parallel on host threads, so the ordering the guest
// asks for must hold in the host program too. An acquire load is followed by
// an acquire fence (no later access moves above it); a release store is
// preceded by a release fence (no earlier access moves below it) and followed
// by a full fence, because the guest's release stores and acquire loads are
// also ordered among themselves (a release store followed by an acquire load
// of another address may not be swapped, which a store buffer would do).
#include "memory_groups.h"
#include "translate.h"

namespace zunt::dudori {

namespace {

constexpr unsigned kZr = 31;

const char* kAcquire = " __atomic_thread_fence(__ATOMIC_ACQUIRE);";
const char* kReleaseBefore = "__atomic_thread_fence(__ATOMIC_RELEASE); ";
const char* kReleaseAfter = " __atomic_thread_fence(__ATOMIC_SEQ_CST);";

std::string Reg(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

struct Fields {
  unsigned size, rt, rt2, rs, rn;
  bool o2, load, o1, ordered;
};

Fields Read(const Emission& e) {
  return {e.Field(30, 2), e.Field(0, 5), e.Field(10, 5), e.Field(16, 5), e.Field(5, 5),
          e.Bit(23),      e.Bit(22),     e.Bit(21),      e.Bit(15)};
}

// The access text with the fences its ordering asks for.
std::string Ordered(const std::string& access, bool load, bool ordered) {
  if (!ordered) return access;
  if (load) return access + kAcquire;
  return kReleaseBefore + access + kReleaseAfter;
}

std::string ExclusiveSingle(const Fields& f, const std::string& base) {
  std::string size = std::to_string(1u << f.size);
  if (f.load) {
    std::string call = "dudori_ldxr(c," + base + "," + size + ");";
    // Into the zero register the call is kept for its mark.
    return f.rt == kZr ? "(void)" + call : Reg(f.rt) + " = " + call;
  }
  std::string text = "{ uint32_t _st = dudori_stxr(c," + base + "," + size + "," + Xz(f.rt) + "); ";
  if (f.rs != kZr) text += Reg(f.rs) + " = _st; ";
  return text + "}";
}

std::string ExclusivePair(const Fields& f, const std::string& base) {
  bool is64 = f.size == 3;
  std::string size = is64 ? "8" : "4";
  if (f.load) {
    std::string text = "{ uint64_t _lo,_hi; dudori_ldxp(c," + base + "," + size + ",&_lo,&_hi); ";
    if (f.rt != kZr) text += Reg(f.rt) + " = " + (is64 ? "_lo" : "(uint32_t)_lo") + "; ";
    if (f.rt2 != kZr) text += Reg(f.rt2) + " = " + (is64 ? "_hi" : "(uint32_t)_hi") + "; ";
    return text + "}";
  }
  std::string cut = is64 ? "" : "(uint64_t)(uint32_t)";
  std::string text = "{ uint32_t _st = dudori_stxp(c," + base + "," + size + "," + cut + Xz(f.rt) +
                     "," + cut + Xz(f.rt2) + "); ";
  if (f.rs != kZr) text += Reg(f.rs) + " = _st; ";
  return text + "}";
}

std::string AcquireRelease(const Fields& f, const std::string& base) {
  std::string n = std::to_string(8u << f.size);
  if (!f.load) return "dudori_store" + n + "(c," + base + "," + Xz(f.rt) + ");";
  // An acquire load into the zero register still orders what follows it.
  std::string call = "dudori_load" + n + "(c," + base + ");";
  return f.rt == kZr ? "(void)" + call : Reg(f.rt) + " = " + call;
}

}  // namespace

Outcome TranslateLoadStoreExclusive(Emission& e) {
  Fields f = Read(e);
  std::string base = Reg(f.rn);  // Rn 31 is the stack pointer
  bool pair = f.o1;
  // CAS and its variants (o2 with o1) and CASP (o1 with a byte or halfword
  // size) are not translated; single-register forms need Rt2 = 31.
  bool refused = (f.o1 && (f.o2 || f.size < 2)) || (!pair && f.rt2 != kZr);
  if (refused) {
    e.EmitUnhandled();
    return Outcome::kDone;
  }
  std::string access;
  bool ordered = f.ordered;
  if (f.o2) {
    access = AcquireRelease(f, base);
    ordered = true;  // LDLAR and STLLR order like LDAR and STLR
  } else {
    access = pair ? ExclusivePair(f, base) : ExclusiveSingle(f, base);
  }
  e.EmitLine(Ordered(access, f.load, ordered));
  return Outcome::kDone;
}

}  // namespace zunt::dudori

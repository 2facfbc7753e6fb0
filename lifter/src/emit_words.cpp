// One instruction word of a lifted function: the forms the emitter writes
// itself (control flow, runtime calls, a few system words), the routing of
// every other word to the vector emitter or the translator with shared FP
// helpers, and words that switchable mods replace.
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>

#include "a64.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "register_liveness.h"
#include "translate/translate.h"
#include "vector_access.h"

namespace kestrune {
namespace {

using zunt::dudori::Cond;
using zunt::dudori::Wz;
using zunt::dudori::Xz;

// Bits 25-27 all set: scalar floating point and Advanced SIMD.
bool InFpSimdSpace(uint32_t w) { return (w & 0x0e000000) == 0x0e000000; }

// Loads and stores (bit 27 set, bit 25 clear) of the SIMD&FP registers (bit 26).
bool IsVectorLoadStore(uint32_t w) { return (w & 0x0e000000) == 0x0c000000; }

unsigned Imm16(uint32_t w) { return (w >> 5) & 0xffff; }

// Branches, calls and exception words cannot be chosen at run time: the
// alternatives would need different control flow.
bool ChangesControlFlow(uint32_t m) {
  return (m & 0x7c000000) == 0x14000000 || (m & 0xfe000000) == 0x54000000 ||
         (m & 0x7c000000) == 0x34000000 || (m & 0xfe000000) == 0xd6000000 ||
         (m & 0xff000000) == 0xd4000000 || m == 0xe7ffdefe;
}

// "/* offset: word */", the line in front of each word's text.
std::string WordComment(uint64_t p, uint32_t w) {
  char comment[48];
  std::snprintf(comment, sizeof comment, "/* %llx: %08x */", static_cast<unsigned long long>(p),
                static_cast<unsigned>(w));
  return comment;
}

}  // namespace

// The word's comment, behind its trace point where every word has one.
std::string FunctionEmitter::TracedComment(uint64_t p, uint32_t w) const {
  const std::string comment = WordComment(p, w);
  return options_.trace_pc == 2 ? "RT_PC(0x" + Hex(p) + "ULL); " + comment : comment;
}

void FunctionEmitter::Instruction(uint64_t p, uint32_t w) {
  const size_t begin = body_.size();
  Line(TracedComment(p, w));
  const bool intercepted = Intercept(p, w);
  if (!intercepted) Route(p, w);
  // Control flow, calls and the runtime; a word that may write FPCR or
  // FPSR, leave the function or call the runtime.
  if (!hoisted_gate_) {
    if (intercepted || MayChangeGate(body_.substr(begin))) gate_.clear();
  } else if (MayChangeGate(body_.substr(begin)) && !IsUnconditionalTransfer(w)) {
    Line(RetakeGateAfter(p, w));
  }
}

// Whether a word of the function (or of a mod's alternative) may get a
// native attempt: the gate state is kept for the whole function then.
bool FunctionEmitter::MayHaveAttempt() const {
  auto attempt = [this](uint32_t w) {
    std::string text;
    return InFpSimdSpace(w) && emitters_.vector_fp(w, "g", "", text);
  };
  for (uint64_t p = function_.start; p < function_.end; p += 4) {
    if (!Reached(p)) continue;
    if (attempt(image_.Word(p))) return true;
    auto modded = options_.modded_words.find(p);
    if (modded != options_.modded_words.end())
      for (const auto& alternative : modded->second)
        if (attempt(alternative.second)) return true;
  }
  return false;
}

void FunctionEmitter::ForgetGate() {
  if (!hoisted_gate_) gate_.clear();
}

std::string FunctionEmitter::RetakeGate() const { return gate_ + " = ZRV_FPX_STATE(c);"; }

// The forms written here rather than by the translator, tested in a fixed
// order. Returns false for every other word.
bool FunctionEmitter::Intercept(uint64_t p, uint32_t w) {
  uint64_t t = 0;
  DirectTarget(w, p, t);
  const unsigned rt = w & 31, rn = (w >> 5) & 31;
  const char* op = (w >> 24) & 1 ? " != " : " == ";  // CBNZ, TBNZ
  if ((w & 0xfc000000) == 0x14000000) {  // B
    Line(Goto(t));
  } else if ((w & 0xfc000000) == 0x94000000) {  // BL
    ++stats_.calls;
    const uint64_t callee = KnownFunction(t) ? t : kRuntime;
    Line("c->x[30] = " + Abs(p + 4) + ";");
    Line(SyncMark(SyncKind::kBeforeCall, callee) +
         (KnownFunction(t) ? FnName(t) + "(c);" : "rt_jump(c, " + Abs(t) + ");") +
         SyncMark(SyncKind::kAfterCall, callee));
    Line(ResumeCheck(p + 4));
  } else if ((w & 0xff000010) == 0x54000000) {  // B.cond
    Line("if " + Cond(w & 0xf) + " " + Goto(t));
  } else if ((w & 0x7e000000) == 0x34000000) {  // CBZ, CBNZ
    std::string r = (w >> 31) ? Xz(rt) : Wz(rt);
    Line("if ((" + r + ")" + op + "0) " + Goto(t));
  } else if ((w & 0x7e000000) == 0x36000000) {  // TBZ, TBNZ
    unsigned bit = (w >> 31) * 32 + ((w >> 19) & 31);
    Line("if (((" + Xz(rt) + " >> " + std::to_string(bit) + ") & 1)" + op + "0) " + Goto(t));
  } else if ((w & 0xfffffc1f) == 0xd65f0000) {  // RET
    Line("c->pc = " + Xz(rn) + "; " + SyncMark(SyncKind::kReturn) + "return;");
  } else if ((w & 0xfffffc1f) == 0xd61f0000) {  // BR
    BranchRegister(p, w);
  } else if ((w & 0xfffffc1f) == 0xd63f0000) {  // BLR
    // A plain callee that the site's slot holds gets the plain call's
    // stores and loads; any other target takes the rest of them around its
    // call, as a helper behind a native attempt does: the record holds every
    // register there.
    ++stats_.indirect;
    Line("{ uint64_t _t = " + Xz(rn) + "; c->x[30] = " + Abs(p + 4) + "; " +
         SyncMark(SyncKind::kBeforeCall, kPlainCallee) + "RT_SLOT(_t); if (RT_SLOT_PLAIN()) RT_SLOT_CALL(c); else { " +
         SyncMark(SyncKind::kBeforeHelper, kAllRegisters) + "RT_SLOT_JUMP(c);" +
         SyncMark(SyncKind::kAfterHelper, kAllRegisters) + " }" + SyncMark(SyncKind::kAfterCall, kPlainCallee) +
         " }");
    Line(ResumeCheck(p + 4));
  } else if ((w & 0xffe0001f) == 0xd4000001) {  // SVC
    ++stats_.svc;
    Line("c->pc = " + Abs(p + 4) + "; " + SyncMark(SyncKind::kBeforeCall) + "rt_svc(c, 0x" + Hex(Imm16(w)) +
         "u);" + SyncMark(SyncKind::kAfterCall));
  } else if (w == 0xe7ffdefe) {  // the trap word
    Line(SyncMark(SyncKind::kTailCall) + "rt_break(c, 0xDEFEu, " + Abs(p) + "); return;");
  } else if ((w & 0xffe0001f) == 0xd4200000) {  // BRK
    Line(SyncMark(SyncKind::kTailCall) + "rt_break(c, 0x" + Hex(Imm16(w)) + "u, " + Abs(p) + "); return;");
  } else if ((w & 0xfffff0ff) == 0xd50330df) {  // ISB
    Line("dudori_barrier();");
  } else if ((w & 0xffffffe0) == 0xd50b7520) {  // IC IVAU
    Line("/* ic ivau */");
  } else if ((w & 0xffffffe0) == 0xd53b00e0) {  // MRS Xt, DCZID_EL0
    // Zeroing blocks of 2^4 words (64 bytes), zeroing allowed.
    if (rt != 31) Line("c->x[" + std::to_string(rt) + "] = 4;");
  } else {
    return false;
  }
  return true;
}

// BR: a resolved jump table becomes a switch over its in-function targets,
// an import stub whose slot the link bound calls its target directly, and
// anything else goes through the runtime.
void FunctionEmitter::BranchRegister(uint64_t p, uint32_t w) {
  const std::string reg = Xz((w >> 5) & 31);
  auto table = analysis_.jump_tables.find(p);
  if (table != analysis_.jump_tables.end()) {
    ++stats_.jump_tables;
    std::set<uint64_t> targets(table->second.begin(), table->second.end());
    std::string line = "switch (" + reg + " - g_module_base) {";
    for (uint64_t t : targets)
      if (t >= function_.start && t < function_.end)
        line += " case 0x" + Hex(t) + "ULL: goto L_" + Hex(t) + ";";
    Line(line + " }");
    Line(SyncMark(SyncKind::kTailCall) + "rt_jump(c, " + reg + "); return; " + kNotAKnownCase);
    return;
  }
  if (ImportStub(p, w)) return;
  ++stats_.indirect;
  Line(SyncMark(SyncKind::kTailCall) + "RT_JUMP_CACHED(c, " + reg + "); return;");
}

// ADRP X16; LDR X17, [X16, #off]; ADD X16, X16, #off; BR X17 whose slot the
// link bound to a lifted function.
bool FunctionEmitter::ImportStub(uint64_t p, uint32_t w) {
  if (w != 0xd61f0220 || p < function_.start + 12) return false;
  uint32_t adrp = image_.Word(p - 12), load = image_.Word(p - 8), add = image_.Word(p - 4);
  if ((adrp & 0x9f00001f) != 0x90000010 || (load & 0xffc003ff) != 0xf9400211 ||
      (add & 0xffc003ff) != 0x91000210)
    return false;
  uint64_t add_offset = (add >> 10) & 0xfff;
  if (add_offset != ((load >> 7) & 0x7ff8)) return false;
  uint64_t slot = a64::AdrpTarget(adrp, p - 12) + add_offset;
  auto bound = image_.bound_slots.find(slot);
  if (bound == image_.bound_slots.end() || !KnownFunction(bound->second)) return false;
  ++stats_.plt_direct;
  Line("if (c->x[17] == " + Abs(bound->second) + ") { " + SyncMark(SyncKind::kTailCall, bound->second) +
       FnName(bound->second) + "(c); return; }");
  Line(SyncMark(SyncKind::kTailCall) + "rt_jump(c, c->x[17]); return;");
  return true;
}

// Two vector words at p and p + 4 with one text for both, as one span:
// nothing can see the registers between them, as no label or mod stands
// there and neither word can fault. With a trace point at every word, both
// points come first, leaving the trace where the second word's leaves it.
bool FunctionEmitter::VectorPair(uint64_t p, const std::set<uint64_t>& labels) {
  const uint64_t second = p + 4;
  if (!options_.simd || emitters_.vector_pair == nullptr || !Reached(second) || labels.count(second) ||
      options_.modded_words.count(second))
    return false;
  const uint32_t w = image_.Word(p), next = image_.Word(second);
  std::string text;
  if (!emitters_.vector_pair(w, next, text)) return false;
  for (const auto& [at, word] : {std::pair{p, w}, std::pair{second, next}}) {
    Line(TracedComment(at, word));
    vector_words_.insert(word);
  }
  body_ += text;
  stats_.simd_sites += 2;
  return true;
}

// Every word not written by Intercept: the vector emitter first (when on),
// else the translator, whose FP/SIMD text may move into a shared helper.
void FunctionEmitter::Route(uint64_t p, uint32_t w) {
  std::string text;
  if (options_.simd && InFpSimdSpace(w) && emitters_.vector(w, text)) {
    vector_words_.insert(w);
    ++stats_.simd_sites;
    body_ += text;
    return;
  }
  const InlineMemory memory = options_.direct_mem   ? InlineMemory::kDirect
                              : options_.inline_mem ? InlineMemory::kPageTable
                                                    : InlineMemory::kNone;
  if (IsVectorLoadStore(w) && WholeVectorStructure(w, memory, options_.simd, body_)) return;
  if (options_.simd && IsVectorLoadStore(w) && VectorLaneStructure(w, body_)) return;
  bool unhandled = false;
  if (!emitters_.translate(w, p, text, &unhandled))
    throw std::runtime_error("Translate ended a block at 0x" + Hex(p) +
                             " for an instruction the emitter does not intercept");
  stats_.unhandled += unhandled ? 1 : 0;
  routed_unhandled_ = unhandled;
  if (IsVectorLoadStore(w)) text = WholeVectorAccesses(text, memory);
  if (!options_.fp_helpers || !InFpSimdSpace(w)) {
    body_ += text;
    return;
  }
  bool shared = !StaysInline(p, text, unhandled);
  if (shared) {
    auto [helper, added] = helpers_.emplace(w, text);
    shared = added || helper->second == text;
  }
  if (!shared) {
    ++stats_.fp_left_inline;
    body_ += text;
    return;
  }
  routed_helper_ = text;
  if (options_.simd && options_.fpx)
    FastPath(w);
  else
    Line(FpName(w) + "(c);");
  ++stats_.fp_helper_calls;
}

// The helper's call behind a native attempt where the word has one. The
// attempts test the gate state taken once for the words since the last
// label, call or FPCR/FPSR write: native results change neither register,
// and the helpers only set FPSR flags, so the state taken first never
// allows more than the one current at each word.
// The helper runs on the record, between marks naming the registers it
// names (stored before it) and may write (loaded after it), so that the
// attempt can run on the function's copies; the flags it writes (FCMP's,
// whose attempt sets them itself) come back into the function's copies
// after it.
void FunctionEmitter::FastPath(uint32_t w) {
  const std::string gate = gate_.empty() ? "zrv_g" + std::to_string(gates_) : gate_;
  const RegisterText helper = ScanRegisterText(routed_helper_);
  RegisterMask named = helper.read | helper.may_write, written = helper.may_write;
  if (!helper.plain) named = written = kAllRegisters;
  if (helper.vectors_through_record) {
    named |= kVectorRegisters;
    written |= kVectorRegisters;
  } else if (helper.plain) {
    // The destination that the word writes whole and the helper does not
    // read needs no store before it.
    std::string attempt;
    const int destination = emitters_.vector_fp(w, gate, "", attempt) ? AttemptDestination(attempt) : -1;
    if (destination >= 0) named &= ~(RegisterMask{1} << (32 + destination) & ~helper.read);
  }
  // The helper may set FPSR.IXC: a kept gate state is taken again after it.
  const uint8_t flags = FlagsInText(routed_helper_, true);
  const std::string fallback = SyncMark(SyncKind::kBeforeHelper, named) + FpName(w) + "(c);" +
                               SyncMark(SyncKind::kAfterHelper, written) +
                               (hoisted_gate_ ? " " + RetakeGate() : std::string()) +
                               (flags ? " " + FlagCopies(flags, false) : std::string());
  std::string text;
  if (!emitters_.vector_fp(w, gate, fallback, text)) {
    Line(FpName(w) + "(c);");
    return;
  }
  if (gate_.empty()) {
    Line("const unsigned " + gate + " = ZRV_FPX_STATE(c);");
    gate_ = gate;
    ++gates_;
  }
  body_ += text;
  ++stats_.fp_fast_path;
}

// A translated word that may write FPCR or FPSR (MSR), leave the function
// or call the runtime ends the run of words one gate state serves.
bool FunctionEmitter::MayChangeGate(const std::string& text) {
  for (const char* marker : {"c->fpcr = ", "c->fpsr = ", "return", "rt_", "unhandled"})
    if (text.find(marker) != std::string::npos) return true;
  return false;
}

// A text that mentions control flow, the runtime, guest addresses or the
// word's own offset depends on where the word stands and cannot be shared.
bool FunctionEmitter::StaysInline(uint64_t p, const std::string& text, bool unhandled) const {
  if (unhandled) return true;
  for (const char* marker : {"goto", "return", "L_", "c->pc", "rt_", "g_module_base"})
    if (text.find(marker) != std::string::npos) return true;
  return text.find(Hex(p)) != std::string::npos;
}

void FunctionEmitter::ModdedInstruction(uint64_t p,
                                        const std::vector<std::pair<uint64_t, uint32_t>>& mods) {
  for (const auto& [k, m] : mods)
    if (ChangesControlFlow(m))
      throw std::runtime_error("mod " + options_.mods.at(k).name + ": the word at 0x" + Hex(p) +
                               " becomes a branch, call or exception: it cannot be switched at "
                               "run time (bake it in with --patch)");
  const uint32_t own = image_.Word(p);
  if (IsUnconditionalTransfer(own) && p + 4 >= function_.end)
    throw std::runtime_error("mods change the function's last word at 0x" + Hex(p) +
                             " into one that falls through: bake them in with --patch");
  ForgetGate();  // each alternative takes its own gate state
  Line("{ extern unsigned char zr_mod_on[];");
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
    const auto& [k, m] = *it;
    Line(std::string(it == mods.rbegin() ? "if" : "} else if") + " (zr_mod_on[" +
         std::to_string(k) + "]) { /* mod " + CommentSafe(options_.mods.at(k).name) + " */");
    Instruction(p, m);
    ForgetGate();
  }
  Line("} else {");
  Instruction(p, own);
  ForgetGate();
  Line("} }");
  ++stats_.mod_words;
}

}  // namespace kestrune

// The frame of a lifted function: signature, labels of in-function branch
// targets, trace points, direct branches and what follows the last word.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "a64.h"
#include "emit_text.h"
#include "entry_bases.h"
#include "exact_restarts.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "held_singles.h"
#include "kept_selects.h"
#include "register_liveness.h"
#include "shared_bases.h"
#include "simd/simd.h"
#include "stack_restores.h"
#include "translate/translate.h"
#include "whole_copy_stores.h"

namespace kestrune {

namespace {
constexpr uint32_t kNopWord = 0xd503201f;
}  // namespace

WordEmitters WordEmitters::Lifter() {
  return {zunt::dudori::Translate, simd::Emit, simd::EmitFp, simd::EmitPair};
}

FunctionEmitter::FunctionEmitter(const Image& image, const Analysis& analysis,
                                 const EmitOptions& options, EmitStats& stats,
                                 WordEmitters emitters)
    : image_(image), analysis_(analysis), options_(options), stats_(stats), emitters_(emitters) {}

std::string FunctionEmitter::Emit(const Function& function) {
  TranslateFunction(function, nullptr);
  return Finish();
}

RegisterFlow FunctionEmitter::Translate(const Function& function) {
  RegisterFlow flow;
  TranslateFunction(function, &flow);
  return flow;
}

// The register summaries go by the words' own texts, before the conditions
// and the flags change them; the flags' by the conditions' reads once folded.
void FunctionEmitter::TranslateFunction(const Function& function, RegisterFlow* flow) {
  spans_ = EmitWords(function);
  if (flow != nullptr) {
    // Running on past the end is a tail call of the next function (or the
    // runtime): what it writes, the function writes.
    std::vector<RegisterNode> nodes = RegisterNodes(spans_);
    RegisterOp run_on;
    run_on.kind = RegisterOp::kMark;
    run_on.sync = SyncKind::kTailCall;
    run_on.target = RunOnTarget();
    for (RegisterNode& node : nodes)
      if (node.exits) node.ops.push_back(run_on);
    *flow = CompactFlow(nodes);
    flow->returns_by_x30 = ReturnsByX30();
    flow->stores_memory = WordsMayStore();
    flow->keeps_gate = KeepsGate(nodes);
    flow->takes_gate = hoisted_gate_;
  }
  FoldConditions(spans_);
  if (flow != nullptr) {
    flow->flags_read = FlagsReadAtEntry(spans_);
    flow->flags_read_at_calls = FlagsReadAtCalls(spans_, flow->hands_back_flags);
    CallSiteFlags(spans_, *flow);
  }
}

// Whether every RET of the function's words returns through x30.
bool FunctionEmitter::ReturnsByX30() const {
  for (const WordSpan& span : spans_) {
    const uint32_t w = image_.Word(span.p);
    if (span.modded || span.last != span.p || (a64::IsRet(w) && a64::Rn(w) != 30)) return false;
  }
  return true;
}

// Whether a word of the function may write memory or leave its words other
// than by a direct call, a direct branch or a RET through x30: those the
// flow's marks show, and the memory pass reads them with the callees'.
bool FunctionEmitter::WordsMayStore() const {
  for (const WordSpan& span : spans_) {
    if (span.modded || span.unhandled || !span.helper_text.empty()) return true;
    for (uint64_t p = span.p; p <= span.last; p += 4) {
      const uint32_t w = image_.Word(p);
      const bool leaves = a64::IsBl(w) || (a64::IsRet(w) && a64::Rn(w) == 30);
      if (!leaves && !WritesNoMemory(w)) return true;
    }
  }
  return false;
}

std::string FunctionEmitter::Finish() {
  ResolveGateRetakes();
  // The flags wait for the callees' summaries, as the registers do.
  KeepFlagsInLocals(spans_);
  // Data lifted as code is compiled unoptimized, where copies of its
  // registers would only add stores and loads: it works on the record.
  const bool data_like = LooksLikeData(spans_);
  KeepRegistersInLocals(spans_, !data_like);
  KeepParkedVectorsInHalves();
  TestCountedLoopsOnce();
  RunByteLoopsAtOnce();
  RunHornerLoopsAtOnce();
  EndOfFunction();
  if (!data_like) TestStackOnce();
  if (!data_like && options_.fpx) body_ = WithRunSinglesHeld(body_, frame_end_);
  body_ += exit_blocks_;
  body_ += "}\n\n";
  // With a trace point at every word a start again would trace its words twice.
  if (!data_like && options_.fpx && options_.trace_pc != 2 &&
      function_.end - function_.start <= kRestartFunctionBytes) {
    const std::string copy = "zr_again_" + Hex(function_.start);
    body_ = WithExactRestarts(body_, copy);
    if (options_.direct_mem) body_ = WithBasesTestedAtEntry(body_, copy);
  }
  // Data works on the record, not on the locals a test could read; the
  // test's DUDORI_LIKELY comes with the interface of the exact helpers.
  if (!data_like && options_.direct_mem && options_.fpx) body_ = WithSharedBasesTested(body_);
  if (!data_like) body_ = WithLoadedSelectsInRegisters(body_);
  if (data_like) MarkDataLike();
  TrimResolvedRetakes();
  if (!data_like) body_ = WithWholeCopyStores(body_);
  ++stats_.functions;
  return body_;
}

void FunctionEmitter::SaveTranslation(ScratchFile& file) const {
  file.PutText(body_);
  file.PutNumber(frame_end_);
  file.PutNumber(end_flag_stores_);
  file.PutNumber(hoisted_gate_);
  file.PutNumber(spans_.size());
  for (const WordSpan& span : spans_) {
    for (uint64_t number : {span.p, uint64_t{span.begin}, uint64_t{span.end}, span.last}) file.PutNumber(number);
    file.PutNumber(uint64_t{span.modded} | uint64_t{span.unhandled} << 1 | uint64_t{span.folded_reads} << 8 |
                   uint64_t{span.run_flags} << 16);
    file.PutText(span.helper_text);
    file.PutNumber(span.run_writes);
  }
}

void FunctionEmitter::LoadTranslation(const Function& function, ScratchFile& file) {
  SetFunction(function);
  body_ = file.TakeText();
  frame_end_ = file.TakeNumber();
  end_flag_stores_ = static_cast<uint8_t>(file.TakeNumber());
  end_register_stores_ = 0;
  // The second pass reads whether the body keeps the gate state throughout.
  hoisted_gate_ = file.TakeNumber() != 0;
  if (hoisted_gate_)
    gate_ = "zrv_g";
  else
    gate_.clear();
  spans_.resize(file.TakeNumber());
  for (WordSpan& span : spans_) {
    span.p = file.TakeNumber();
    span.begin = file.TakeNumber();
    span.end = file.TakeNumber();
    span.last = file.TakeNumber();
    const uint64_t bits = file.TakeNumber();
    span.modded = bits & 1;
    span.unhandled = (bits >> 1) & 1;
    span.folded_reads = static_cast<uint8_t>(bits >> 8);
    span.run_flags = static_cast<uint8_t>(bits >> 16);
    span.helper_text = file.TakeText();
    span.run_writes = file.TakeNumber();
  }
}

// The function's bounds and the words that execution reaches in it.
void FunctionEmitter::SetFunction(const Function& function) {
  function_ = function;
  // A function whose end is not a whole number of words past its start (data
  // after the last word in a code segment) keeps only its whole words: the
  // bytes after them are no instruction.
  function_.end = function.start + (function.end - function.start) / 4 * 4;
  reached_ = Reachable();
}

// The opening lines and every reached word's text, before the passes over
// the whole function.
std::vector<FunctionEmitter::WordSpan> FunctionEmitter::EmitWords(const Function& function) {
  body_.clear();
  gate_.clear();
  gates_ = 0;
  SetFunction(function);
  const uint64_t start = function_.start, end = function_.end;
  std::set<uint64_t> labels = Labels();
  auto symbol = image_.symbols.find(start);
  if (symbol != image_.symbols.end()) body_ += "/* " + CommentSafe(symbol->second) + " */\n";
  body_ += "void " + FnName(start) + "(GuestContext* c) {\n";
  // A short function is one the compiler inlines into its callers: there its
  // copies' declarations (at frame_end_) come before its trace point, whose
  // thread-local store would stand between the caller's stores into the
  // record and their loads here and keep the compiler from forwarding them
  // (loading the record cannot fault, so nothing sees the trace point
  // later). In a longer function the trace point comes first: taking a
  // thread-local address is a call in a shared object, across which every
  // copy loaded before it would have to be kept.
  const bool short_function = end - start < kShortFunctionBytes;
  if (options_.trace_pc == 1 && !short_function) Line("RT_PC(0x" + Hex(start) + "ULL);");
  hoisted_gate_ = options_.simd && options_.fpx && options_.fp_helpers && MayHaveAttempt();
  if (hoisted_gate_) {
    gate_ = "zrv_g";
    Line("unsigned " + gate_ + " = ZRV_FPX_STATE(c);");
  }
  std::vector<WordSpan> spans;
  frame_end_ = body_.size();
  if (options_.trace_pc == 1 && short_function) Line("RT_PC(0x" + Hex(start) + "ULL);");
  end_flag_stores_ = 0;
  end_register_stores_ = 0;
  for (uint64_t p = start; p < end; p += 4) {
    if (!Reached(p)) {
      uint64_t last = p;
      while (last + 4 < end && !Reached(last + 4)) last += 4;
      Line("/* " + Hex(p) + "-" + Hex(last) + ": data, no path reaches these words */");
      p = last;
      continue;
    }
    if (labels.count(p)) {
      body_ += "L_" + Hex(p) + ":;\n";
      ForgetGate();  // other paths join here
    }
    auto modded = options_.modded_words.find(p);
    routed_helper_.clear();
    routed_unhandled_ = false;
    const size_t begin = body_.size();
    const uint64_t first = p;
    if (modded != options_.modded_words.end())
      ModdedInstruction(p, modded->second);
    else if (VectorPair(p, labels))
      p += 4;
    else
      Instruction(p, image_.Word(p));
    spans.push_back({first, begin, body_.size(), modded != options_.modded_words.end(), routed_helper_,
                     routed_unhandled_, p, 0, 0, 0});
    stats_.instructions += (p - first) / 4 + 1;
  }
  CompactUntranslatedRuns(spans);
  TestFpRunsOnce(spans);
  UnmaskImageAccesses(spans);
  return spans;
}

// Where execution can go after each span inside the function; `exits`
// marks the spans after which it runs on past the function's end.
std::vector<std::vector<size_t>> FunctionEmitter::Successors(const std::vector<WordSpan>& spans,
                                                             std::vector<bool>& exits) const {
  const uint64_t start = function_.start, end = function_.end;
  std::vector<size_t> node_of((end - start) / 4, spans.size());
  for (size_t i = 0; i < spans.size(); ++i)
    for (uint64_t p = spans[i].p; p <= spans[i].last; p += 4) node_of[(p - start) / 4] = i;
  auto node_at = [&](uint64_t t) {
    return t >= start && t < end && t % 4 == 0 ? node_of[(t - start) / 4] : spans.size();
  };
  std::vector<std::vector<size_t>> next(spans.size());
  exits.assign(spans.size(), false);
  for (size_t i = 0; i < spans.size(); ++i) {
    const WordSpan& span = spans[i];
    const uint32_t w = image_.Word(span.p);
    auto add = [&](uint64_t t) {
      size_t j = node_at(t);
      if (j < spans.size()) next[i].push_back(j);
    };
    uint64_t target = 0;
    if ((w & 0xfc000000) != 0x94000000 && DirectTarget(w, span.p, target)) add(target);
    auto table = analysis_.jump_tables.find(span.p);
    if (table != analysis_.jump_tables.end())
      for (uint64_t t : table->second) add(t);
    if (!IsUnconditionalTransfer(w) || span.modded) {
      if (span.last + 4 >= end)
        exits[i] = true;  // runs on into the next function or the runtime
      else
        add(span.last + 4);
    }
  }
  RunJumps(spans, next, exits);
  return next;
}

// A floating-point run's text jumps past the words it computed, to the
// label at the end of its last word (emit_fp_runs.cpp): execution goes on
// after that word.
void FunctionEmitter::RunJumps(const std::vector<WordSpan>& spans, std::vector<std::vector<size_t>>& next,
                               std::vector<bool>& exits) const {
  const std::string_view body = body_;
  auto text_of = [&](size_t i) { return body.substr(spans[i].begin, spans[i].end - spans[i].begin); };
  for (size_t i = 0; i < spans.size(); ++i) {
    const std::string_view text = text_of(i);
    for (size_t at = text.find("goto R_"); at != std::string::npos; at = text.find("goto R_", at + 7)) {
      const size_t semicolon = text.find(';', at);
      if (semicolon == std::string::npos) continue;
      const std::string label = std::string(text.substr(at + 5, semicolon - at - 5)) + ":;";
      for (size_t j = i; j < spans.size(); ++j) {
        if (text_of(j).find(label) == std::string::npos) continue;
        if (j + 1 < spans.size() && spans[j].last + 4 == spans[j + 1].p)
          next[i].push_back(j + 1);
        else
          exits[i] = true;
        break;
      }
    }
  }
}

// Words that execution reaches from the function's start through
// fall-through, direct branches and resolved jump tables inside the
// function. The rest is data: a module's header words after its first
// branch, padding after an unconditional branch.
std::vector<bool> FunctionEmitter::Reachable() const {
  auto table_at = [this](uint64_t p) -> const std::vector<uint64_t>* {
    auto table = analysis_.jump_tables.find(p);
    return table != analysis_.jump_tables.end() ? &table->second : nullptr;
  };
  // Mods never turn a word into a branch, so a modded word may fall through.
  auto modded = [this](uint64_t p) { return options_.modded_words.count(p) != 0; };
  return ReachedWords(image_, function_.start, function_.end, table_at, modded);
}

bool FunctionEmitter::Reached(uint64_t p) const {
  return p >= function_.start && p < function_.end && reached_[(p - function_.start) / 4];
}

// Targets of the function's direct branches (not calls) inside it, and every
// target of its resolved jump tables, from the words that execution reaches.
std::set<uint64_t> FunctionEmitter::Labels() const {
  std::set<uint64_t> labels;
  const uint64_t start = function_.start, end = function_.end;
  for (uint64_t p = start; p < end; p += 4) {
    if (!Reached(p)) continue;
    uint32_t word = image_.Word(p);
    uint64_t target = 0;
    if ((word & 0xfc000000) != 0x94000000 && DirectTarget(word, p, target) && target >= start &&
        target < end)
      labels.insert(target);
    auto table = analysis_.jump_tables.find(p);
    if (table != analysis_.jump_tables.end()) labels.insert(table->second.begin(), table->second.end());
  }
  return labels;
}

// Code that would run on past the function's end continues in the next
// function when one starts there or only NOPs lie before it, and otherwise
// stops in the runtime.
void FunctionEmitter::EndOfFunction() {
  const uint64_t end = function_.end;
  if (end > function_.start && (!Reached(end - 4) || IsUnconditionalTransfer(image_.Word(end - 4))))
    return;
  if (end_flag_stores_) Line(FlagCopies(end_flag_stores_, true));
  if (end_register_stores_) Line(RegisterCopies(end_register_stores_, true));
  if (auto next = FallThroughStart(end)) {
    Line(options_.dispatched.count(*next) ? "rt_jump(c, " + Abs(*next) + "); return;" : FnName(*next) + "(c); return;");
    ++stats_.tail_calls;
  } else {
    Line("rt_break(c, 0xFFFFu, " + Abs(end) + "); return; /* runs into padding */");
  }
}

// What EndOfFunction calls where execution runs on past the end: the next
// function, or the runtime (through its dispatch, or to stop at padding).
uint64_t FunctionEmitter::RunOnTarget() const {
  auto next = FallThroughStart(function_.end);
  return next && !options_.dispatched.count(*next) ? *next : kRuntime;
}

// The function that execution reaches on running past `end`: one starting
// there, or the next one when nothing but NOPs lies between. Discovery trims
// NOPs off a function's end, but loop-alignment NOPs in front of a later
// start inside the same code are run through, not padding.
std::optional<uint64_t> FunctionEmitter::FallThroughStart(uint64_t end) const {
  const auto& functions = analysis_.functions;
  auto next = std::lower_bound(functions.begin(), functions.end(), end,
                               [](const Function& f, uint64_t a) { return f.start < a; });
  if (next == functions.end()) return std::nullopt;
  uint64_t p = end;
  while (p + 4 <= next->start && image_.Holds(p, 4) && image_.Word(p) == kNopWord) p += 4;
  if (p != next->start) return std::nullopt;
  return next->start;
}

// A function that lifted code calls directly; one the runtime may override
// is reached through its dispatch instead.
bool FunctionEmitter::KnownFunction(uint64_t offset) const {
  const Function* f = analysis_.Find(offset);
  return f != nullptr && f->start == offset && !options_.dispatched.count(offset);
}

void FunctionEmitter::Line(const std::string& text) {
  body_ += "    ";
  body_ += text;
  body_ += '\n';
}

std::string FunctionEmitter::Goto(uint64_t target) {
  if (target >= function_.start && target < function_.end) return "goto L_" + Hex(target) + ";";
  ++stats_.tail_calls;
  if (KnownFunction(target))
    return "{ " + SyncMark(SyncKind::kTailCall, target) + FnName(target) + "(c); return; }";
  return "{ " + SyncMark(SyncKind::kTailCall) + "rt_jump(c, " + Abs(target) + "); return; }";
}

std::string FunctionEmitter::ResumeCheck(uint64_t return_offset) const {
  // The mark names the return address: a trimmed callee never takes it.
  std::string text =
      "if (c->pc != " + Abs(return_offset) + ") " + SyncMark(SyncKind::kReturn, return_offset) + "return;";
  if (options_.trace_pc == 1) text += " RT_PC_BACK(0x" + Hex(return_offset - 4) + ");";
  return text;
}

std::string FunctionEmitter::FpName(uint32_t word) {
  char name[16];
  std::snprintf(name, sizeof name, "fp_%08x", static_cast<unsigned>(word));
  return name;
}

}  // namespace kestrune

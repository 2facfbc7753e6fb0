// A function hands its direct calls from the file (its calls of itself
// and the other functions' calls, handed_calls.cpp) the argument registers
// (x0 to x7) whose start values its words may read as host arguments,
// instead of having them stored into the record for its first reads to
// load back: the arguments then stay in host registers across the call
// (regex's matcher, a quick sort, Lua's stack look-ups behind its C
// interface). Its body becomes
// fa_<address>(c, zra0, ...), whose copies of those registers start as the
// arguments and count as written since their last store, so every return,
// tail call, call that reads them and runtime point stores them as it
// stores any copy the function wrote: the record holds at each of them what
// it would have held, and a call of it leaves the record as exact as any
// call does. f_<address> stays for the tables, the runtime and the other
// files and hands fa_ the record's registers.
#include <algorithm>
#include <bit>
#include <set>
#include <string>

#include "a64.h"
#include "analysis.h"
#include "emit_output.h"
#include "emit_text.h"
#include "function_emitter.h"
#include "handed_arguments.h"
#include "handed_flags.h"

namespace kestrune {
namespace {

// The general registers a call may hand over: the procedure call
// standard's argument registers.
constexpr RegisterMask kHandableRegisters = 0xff;
constexpr char kHandedPrefix[] = "zra";
constexpr char kHandedOpening[] = "\nvoid f_";
constexpr char kHandedParameters[] = "(GuestContext* c) {\n";
// A way from a conditional branch this short to a return may be the one
// that quick_returns.cpp inlines into the calls of itself (at most eight
// words): such a function keeps that instead.
constexpr uint64_t kHandedQuickWayWords = 12;
// x86-64 passes six integer arguments in registers: the record, the
// handed registers and the flags' word.
constexpr int kMostWithFlags = 4;
constexpr int kMostHandedByOthers = 5;

bool TransfersControl(uint32_t w) {
  uint64_t target = 0;
  return DirectTarget(w, 0, target) || IsUnconditionalTransfer(w) || a64::IsBlr(w);
}

std::string HandedName(int n) { return kHandedPrefix + std::to_string(n); }

// The `count` lowest registers of `mask`.
RegisterMask LowestRegisters(RegisterMask mask, int count) {
  while (std::popcount(mask) > count) mask &= ~(RegisterMask{1} << (std::bit_width(mask) - 1));
  return mask;
}

template <typename Each>
void ForEachHanded(RegisterMask handed, Each each) {
  for (int n = 0; n < 8; ++n)
    if (handed >> n & 1) each(n);
}

// The argument registers x0 to x7 whose digit follows `marker` in
// text[from, end): the handed names of a head or a declaration.
RegisterMask RegistersNamedAfter(const std::string& text, const std::string& marker, size_t from, size_t end) {
  RegisterMask named = 0;
  for (size_t p = text.find(marker, from); p < end; p = text.find(marker, p + 1)) {
    const size_t digit = p + marker.size();
    if (digit < text.size() && text[digit] >= '0' && text[digit] <= '7')
      named |= RegisterMask{1} << (text[digit] - '0');
  }
  return named;
}

// The registers whose copies the body's declaration starts as the
// arguments (`_x0 = zra0`), or 0 where it has none.
RegisterMask HandedInBody(const std::string& body) {
  const std::string first = std::string(" = ") + kHandedPrefix;
  const size_t at = body.find(first);
  if (at == std::string::npos) return 0;
  const size_t begin = body.rfind('\n', at) + 1, end = body.find('\n', at);
  return RegistersNamedAfter(body, first, begin, end);
}

// What an op reads of the registers live behind it, for ReadBeforeWritten.
// Only a word's text and a call of itself gain from a handed copy: every
// other reader of the record (a call, a return, a tail call, the runtime)
// takes it from there, where the copy, dirty from the start, is stored for
// it as the record's own would have been.
RegisterMask LiveInFront(const RegisterOp& op, RegisterMask live, const RegisterSummaries& summaries,
                         uint64_t start, RegisterMask self) {
  if (op.kind == RegisterOp::kText) return (live & ~op.must) | op.read;
  if (op.kind != RegisterOp::kMark) return live;
  const RegisterSummary& callee = summaries.Of(op.target);
  switch (op.sync) {
    case SyncKind::kBeforeCall: return op.target == start ? live | self : live;
    case SyncKind::kAfterCall: return live & ~(callee.writes & ~callee.reads);
    default: return live;  // a return or a tail call may stand behind a test
  }
}

// The registers whose start values the function's words may read, where
// its calls of itself read `self`.
RegisterMask ReadBeforeWritten(const std::vector<RegisterNode>& nodes, const RegisterSummaries& summaries,
                               uint64_t start, RegisterMask self) {
  std::vector<RegisterMask> live_in(nodes.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = nodes.size(); i-- > 0;) {
      RegisterMask live = 0;
      for (size_t j : nodes[i].next) live |= live_in[j];
      for (size_t k = nodes[i].ops.size(); k-- > 0;)
        live = LiveInFront(nodes[i].ops[k], live, summaries, start, self);
      if (live != live_in[i]) {
        live_in[i] = live;
        changed = true;
      }
    }
  }
  return nodes.empty() ? 0 : live_in[0];
}

// The head (the statements in front of the first word) reads the record's
// registers at the entry (the stack window's and the slots' tests): there
// the arguments hold them.
std::string HeadOnArguments(std::string body, RegisterMask handed) {
  const size_t comment = body.find("/* ");
  const size_t head_end = comment == std::string::npos ? body.size() : body.rfind('\n', comment) + 1;
  std::string head = body.substr(0, head_end);
  ForEachHanded(handed, [&](int n) {
    const std::string record = "c->x[" + std::to_string(n) + "]";
    for (size_t at = head.find(record); at != std::string::npos; at = head.find(record, at))
      head.replace(at, record.size(), HandedName(n));
  });
  return head + body.substr(head_end);
}


// The body's calls of itself, f_<address>(c), as fa_<address>(c, _x0, ...):
// the register pass stored none of the handed copies for them. Where it
// `hands_flags`, a call marked in front hands the packed operands (counted
// in `marked_calls`), any other 0.
std::string WithHandedSelfCalls(std::string body, const std::string& address, RegisterMask handed,
                                bool hands_flags, size_t& marked_calls) {
  marked_calls = 0;
  const std::string call = " f_" + address + "(c);";
  std::string handed_call = " fa_" + address + "(c";
  ForEachHanded(handed, [&](int n) { handed_call += ", _x" + std::to_string(n); });
  // A tail call keeps f_: its copies are stored, but a clean one may not be
  // loaded.
  size_t since = 0;
  for (size_t at = body.find(call); at != std::string::npos; at = body.find(call, at + 1)) {
    if (body.compare(at + call.size(), 8, " return;") == 0) continue;
    const bool marked = hands_flags && HandsFlagsAt(body, address, at, since);
    marked_calls += marked;
    const std::string flags = !hands_flags ? "" : marked ? ", " + HandedFlagWord() : std::string(", 0");
    body.replace(at, call.size(), handed_call + flags + ");");
    since = at + handed_call.size() + flags.size() + 2;
  }
  return body;
}

// Whether a function of the file (this one included) calls or tail-calls
// the function at `address` directly, which then hands it its registers.
bool CalledInFile(const std::string& functions, const std::string& address) {
  return functions.find(" f_" + address + "(c);") != std::string::npos;
}

// The declaration's handed copies starting as the record's registers.
std::string WithRecordInitials(std::string body, RegisterMask handed) {
  ForEachHanded(handed, [&](int n) {
    const std::string from = std::string(" = ") + HandedName(n), to = " = c->x[" + std::to_string(n) + "]";
    const size_t at = body.find(from);
    if (at != std::string::npos) body.replace(at, from.size(), to);
  });
  return body;
}

}  // namespace

bool FunctionEmitter::MayReturnQuickly() const {
  uint64_t p = function_.start;
  while (p < function_.end && !TransfersControl(image_.Word(p))) p += 4;
  if (p >= function_.end || !a64::IsConditionalBranch(image_.Word(p))) return false;
  uint64_t target = 0;
  DirectTarget(image_.Word(p), p, target);
  for (uint64_t q = target, words = 0; q >= function_.start && q < function_.end && words < kHandedQuickWayWords;
       q += 4, ++words) {
    const uint32_t w = image_.Word(q);
    if (a64::IsRet(w)) return true;
    if (TransfersControl(w)) return false;
  }
  return false;
}

RegisterMask FunctionEmitter::HandedArguments(const std::vector<RegisterNode>& nodes, RegisterMask local) const {
  // A kept frame's body goes into a copy of its own (frame_kept_entries.cpp),
  // which takes no host arguments.
  if (summaries_ == nullptr || hoisted_gate_ || options_.dispatched.count(function_.start) ||
      (kept_frames_ != nullptr && kept_frames_->count(function_.start)) ||
      body_.find("zrv_") != std::string::npos || MayReturnQuickly())
    return 0;
  bool calls_itself = false;
  for (const RegisterNode& node : nodes)
    for (const RegisterOp& op : node.ops)
      calls_itself = calls_itself || (op.kind == RegisterOp::kMark && op.sync == SyncKind::kBeforeCall &&
                                      op.target == function_.start);
  // Only the tables, the runtime and calls through registers reach it: it
  // takes the record's registers as any f_ does.
  if (!calls_itself && !summaries_->Of(function_.start).called_directly) return 0;
  // A call of itself reads what the entry does.
  RegisterMask handed = 0;
  for (;;) {
    const RegisterMask read =
        ReadBeforeWritten(nodes, *summaries_, function_.start, handed) & local & kHandableRegisters;
    if (read == handed) break;
    handed = read;
  }
  // Another caller hands only what the host passes in registers beside the
  // record: a variadic callee reads all eight (printf's), and the rest on
  // the host stack cost its callers' loops registers.
  return calls_itself ? handed : LowestRegisters(handed, kMostHandedByOthers);
}

void SolveDirectCalls(const std::map<uint64_t, RegisterFlow>& flows, RegisterSummaries& summaries) {
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> callers;  // callee -> the first and last caller's start
  for (const auto& [start, flow] : flows)
    for (const RegisterOp& op : flow.ops)
      if (op.kind == RegisterOp::kMark && (op.sync == SyncKind::kBeforeCall || op.sync == SyncKind::kTailCall)) {
        const auto range = callers.emplace(op.target, std::make_pair(start, start)).first;
        range->second = {std::min(range->second.first, start), std::max(range->second.second, start)};
      }
  for (const auto& [callee, range] : callers) {
    if (!flows.count(callee)) continue;
    RegisterSummary summary = summaries.Of(callee);
    summary.called_directly = true;
    summary.first_direct_caller = range.first;
    summary.last_direct_caller = range.second;
    summaries.Set(callee, summary);
  }
}

void MarkHandedCalls(std::vector<RegisterNode>& nodes, uint64_t start, RegisterMask handed) {
  for (RegisterNode& node : nodes)
    for (RegisterOp& op : node.ops)
      if (op.kind == RegisterOp::kMark && op.sync == SyncKind::kBeforeCall && op.target == start) op.read = handed;
}

RegisterSummaries WithoutHandedReads(const RegisterSummaries& summaries, uint64_t start, RegisterMask handed) {
  RegisterSummaries own = summaries;
  RegisterSummary self = own.Of(start);
  self.reads &= ~handed;
  own.Set(start, self);
  return own;
}

std::string WithHandedInitials(std::string declaration, RegisterMask handed) {
  ForEachHanded(handed, [&](int n) {
    const std::string name = "_x" + std::to_string(n);
    for (size_t at = declaration.find(name); at != std::string::npos; at = declaration.find(name, at + 1)) {
      const size_t end = at + name.size();
      if (end < declaration.size() && (declaration[end] == ',' || declaration[end] == ';') &&
          (at == 0 || !IdentifierChar(declaration[at - 1]))) {
        declaration.insert(end, " = " + HandedName(n));
        break;
      }
    }
  });
  return declaration;
}

std::string HandedSignature(const std::string& address, RegisterMask handed, bool takes_flags) {
  std::string text = "static void fa_" + address + "(GuestContext* c";
  ForEachHanded(handed, [&](int n) { text += ", uint64_t " + HandedName(n); });
  return text + (takes_flags ? HandedFlagParameter() : "") + ")";
}

RegisterMask HandedParameters(const std::string& text, size_t from, size_t line_end) {
  return RegistersNamedAfter(text, ", uint64_t " + std::string(kHandedPrefix), from, line_end);
}

std::string WithHandedArguments(const std::string& lifted, const std::set<std::string>* shared) {
  // A definition may open the text (a file's first function with no
  // symbol and no mark in front): the search finds it behind a newline.
  const std::string functions = "\n" + lifted;
  std::string text;
  size_t copied = 0;
  for (size_t at = functions.find(kHandedOpening); at != std::string::npos;
       at = functions.find(kHandedOpening, at + 1)) {
    const size_t digits = at + sizeof kHandedOpening - 1;
    const size_t open = functions.find(kHandedParameters, digits), line_end = functions.find('\n', digits);
    if (open == std::string::npos || open > line_end) continue;
    const size_t body_begin = open + sizeof kHandedParameters - 1;
    const size_t close = functions.find("\n}\n", body_begin - 1);
    if (close == std::string::npos) continue;
    const std::string address = functions.substr(digits, open - digits);
    std::string body = functions.substr(body_begin, close + 1 - body_begin);
    const RegisterMask handed = HandedInBody(body);
    if (!handed) continue;
    if (!CalledInFile(functions, address) && !(shared != nullptr && shared->count(address))) {
      // Only the tables and the runtime call it: the body starts from the
      // record's registers, as f_ would hand them.
      text.append(functions, copied, body_begin - copied);
      text += WithRecordInitials(body, handed);
      copied = close + 1;
      continue;
    }
    // The flags take one more host argument: only where it stays in a
    // register, and not into a function a restart enters from the record;
    // and only where every marked statement stands in front of its call.
    int registers = 0;
    ForEachHanded(handed, [&](int) { ++registers; });
    const size_t marks = MarkedHandedFlags(body, address);
    bool hands_flags = marks && registers <= kMostWithFlags && body.find("zr_again_") == std::string::npos;
    body = HeadOnArguments(body, handed);
    size_t marked_calls = 0;
    std::string calls = WithHandedSelfCalls(body, address, handed, hands_flags, marked_calls);
    if (hands_flags && marked_calls != marks) {
      hands_flags = false;
      calls = WithHandedSelfCalls(body, address, handed, false, marked_calls);
    }
    body = hands_flags ? WithHandedFlags(calls, address) : calls;
    text.append(functions, copied, at + 1 - copied);
    text += HandedSignature(address, handed, hands_flags) + " {\n" + body + "}\n";
    text += "void f_" + address + "(GuestContext* c) { fa_" + address + "(c";
    ForEachHanded(handed, [&](int n) { text += ", c->x[" + std::to_string(n) + "]"; });
    text += hands_flags ? ", 0); }\n" : "); }\n";
    copied = close + 3;
  }
  return WithoutHandedFlags(text.append(functions, copied, std::string::npos)).substr(1);
}

}  // namespace kestrune

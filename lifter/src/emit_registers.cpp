// The general registers of a lifted function in copies of its own. The
// words' texts name the record's registers (c->x[n]); this pass gives the
// function a copy _xn of each register its texts name, loaded at its start,
// and makes the record hold the copies' values wherever someone else can
// look: before a call, the dirty copies the callee may read (its summary's
// reads); after it, the copies the callee may write come back; before a
// return, a tail call or the runtime, every dirty copy; in front of a loop
// whose every turn calls out, the dirty copies its calls would store at each
// turn and it never writes. Words whose text
// reaches a shared helper or the runtime (an untranslated word), and mods'
// alternatives, keep their text on the record: the copies they name go
// there before and come back after. A native floating-point attempt runs
// on the copies; only its exact helper, behind it between helper marks,
// runs on the record, with the same stores before and loads after. A
// function without copies (data lifted as code) keeps every text on the
// record.
#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "early_return_stores.h"
#include "emit_text.h"
#include "function_emitter.h"
#include "handed_arguments.h"
#include "register_liveness.h"
#include "stack_restores.h"

namespace kestrune {
namespace {

// A translated text that can leave the function or reach the runtime.
bool ReachesRuntime(const std::string& text) {
  for (const char* marker : {"return", "rt_", "dudori_unhandled", "longjmp"})
    if (text.find(marker) != std::string::npos) return true;
  return false;
}

// B: its text is the jump alone.
bool IsBranch(uint32_t word) { return (word & 0xfc000000) == 0x14000000; }

RegisterMask Named(const RegisterText& scan) { return scan.read | scan.may_write; }

// True when the text calls its word's exact helper between helper marks
// (behind a native attempt), on the function's copies otherwise.
bool HelperMarked(const std::string& text) {
  for (const SyncPiece& piece : SplitAtMarks(text))
    if (piece.mark && HelperMark(piece.kind)) return true;
  return false;
}

// The text with `loads` in front of every jump of a floating-point run.
std::string LoadsBeforeRunJumps(const std::string& text, const std::string& loads) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("goto R_"); at != std::string::npos; at = text.find("goto R_", at + 7)) {
    const size_t semicolon = text.find(';', at);
    if (semicolon == std::string::npos) break;
    out.append(text, copied, at - copied);
    out += "{ " + loads + " " + text.substr(at, semicolon + 1 - at) + " }";
    copied = semicolon + 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// Where the function returns with copies to store, the lifter leaves the
// stores' mask between two of these, with what the return does behind the
// stores (the statement for its flags), after a space, where it does more;
// none is in a text once its marks are gone (comments lose their control
// characters).
constexpr char kExitChar = '\x02';

std::string ExitPlaceholder(RegisterMask stores) { return kExitChar + Hex(stores) + kExitChar; }

// The text behind a return's mark, "[statement ]return;...", without its
// return: the statement goes into the placeholder that `out` ends with.
void MoveIntoExitPlaceholder(std::string& text, std::string& out) {
  const size_t at = text.find("return;");
  if (at == std::string::npos) return;
  size_t end = at;
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end > 0) out.insert(out.size() - 1, " " + text.substr(0, end));
  text.erase(0, at + std::string("return;").size());
}

void AppendRegisterLine(std::string& body, const std::string& text) {
  body += "    ";
  body += text;
  body += '\n';
}

bool OnRecord(const RegisterNode& node) {
  return node.ops.size() == 1 && node.ops[0].kind == RegisterOp::kRecord;
}

// What a return of the function stores whatever its address.
RegisterMask ReturnKeep(const RegisterSummary& self) {
  return self.return_sites.empty() ? kAllRegisters : self.exit_keep;
}

// The stores in front of the loops that call out on every turn as ops of
// the nodes that lead into them: behind a word that runs on into the next,
// in front of a branch (whose text writes no register), and in front of a
// conditional branch's text, so that every way out of the node takes them.
// Returns whether there are any.
bool AddLoopEntryStores(const std::vector<uint32_t>& last_words, std::vector<RegisterNode>& nodes,
                        const std::vector<RegisterMask>& dirty, const RegisterSummaries& summaries,
                        RegisterMask local, RegisterMask return_keep) {
  // A node with more than one way out takes them in front of its last
  // text, its conditional branch's.
  auto branches = [&](size_t i) { return nodes[i].next.size() > 1; };
  std::vector<bool> can_store(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    can_store[i] = !OnRecord(nodes[i]) && (IsBranch(last_words[i]) || !IsUnconditionalTransfer(last_words[i])) &&
                   (!branches(i) || (!nodes[i].ops.empty() && nodes[i].ops.back().kind == RegisterOp::kText));
  const std::vector<RegisterMask> stores = LoopEntryStores(nodes, dirty, summaries, local, return_keep, can_store);
  bool any = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!stores[i]) continue;
    RegisterOp op;
    op.kind = RegisterOp::kStore;
    op.read = stores[i];
    auto& ops = nodes[i].ops;
    const size_t at = branches(i) ? ops.size() - 1 : IsBranch(last_words[i]) ? 0 : ops.size();
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(at), op);
    any = true;
  }
  return any;
}

// Each node's restores on its text (a node with one has one text).
void SetRestores(std::vector<RegisterNode>& nodes, const std::vector<RegisterMask>& restores, const SlotGuard& guard) {
  for (size_t i = 0; i < nodes.size(); ++i)
    for (RegisterOp& op : nodes[i].ops)
      if (op.kind == RegisterOp::kText) {
        op.restores = restores[i];
        op.guarded_restores = i < guard.restores.size() ? guard.restores[i] : 0;
      }
}

std::string GotoText(uint64_t to) { return "goto L_" + Hex(to) + ";"; }

// Whether a span whose last word is `last` (at `at`) runs on into the word
// at `next` after its text.
bool RunsInto(uint64_t at, uint32_t last, uint64_t next) { return at + 4 == next && !IsUnconditionalTransfer(last); }

// The register stores `stores` and the return's text behind them `after`,
// one block where both end and begin with the same test of c->pc (the
// flags' stores behind the registers').
std::string JoinedTests(const std::string& stores, const std::string& after) {
  const size_t test = stores.rfind("if (!(");
  const size_t open = test == std::string::npos ? test : stores.find(")) { ", test);
  if (open == std::string::npos || stores.compare(stores.size() - 2, 2, " }") != 0) return stores + after;
  const std::string head = stores.substr(test, open + 5 - test);
  const size_t begin = after.find_first_not_of(' ');
  if (begin == std::string::npos || after.compare(begin, head.size(), head) != 0) return stores + after;
  const size_t inside = begin + head.size(), close = after.find('}', inside);
  if (close == std::string::npos || after.find('{', inside) < close) return stores + after;
  return stores.substr(0, stores.size() - 1) + after.substr(inside, close - inside) + after.substr(close);
}

// A short function is inlined into its callers, which store its arguments
// into the record just in front of the call: loaded at its start, in front
// of its trace point and its accesses, each copy it reads takes the value
// the caller stored (a count, a return address), which the compiler then
// knows; loaded late, behind the thread-local store or a guest store, it
// would come from memory again. A late load reads what the start would
// have: no callee, helper or text changed the record's register before it
// on any path. A copy written before any read stays unloaded.
void LoadLateCopiesAtStart(LateLoads& late) {
  RegisterMask loaded = 0;
  for (std::vector<RegisterMask>& node : late.before)
    for (RegisterMask& loads : node) {
      loaded |= loads;
      loads = 0;
    }
  late.registers &= ~loaded;
}

}  // namespace

bool FunctionEmitter::WayTakesStores(std::string_view text, const WordSpan& span, uint64_t to) const {
  if (text.find("switch") != std::string_view::npos) return false;
  const size_t gotos = Occurrences(text, GotoText(to));
  const bool runs_into = RunsInto(span.last, image_.Word(span.last), to);
  return (gotos == 1 && !runs_into) || (gotos == 0 && runs_into);
}

void AddStoresOnWay(std::string& text, uint64_t to, const std::string& stores) {
  const std::string jump = GotoText(to);
  const size_t at = text.find(jump);
  if (at == std::string::npos) {
    text += "    " + stores + "\n";
  } else {
    text.replace(at, jump.size(), "{ " + stores + " " + jump + " }");
  }
}

// The ways out of each node that can take stores of their own, then the
// stores on the ways into the joins. Returns whether it added any.
bool FunctionEmitter::AddJoinStores(const std::vector<WordSpan>& spans, std::vector<RegisterNode>& nodes,
                                    const std::vector<RegisterMask>& dirty, const RegisterSummaries& summaries,
                                    RegisterMask local) const {
  auto can_store = [&](size_t i, size_t k) {
    const std::string_view text = std::string_view(body_).substr(spans[i].begin, spans[i].end - spans[i].begin);
    return !OnRecord(nodes[i]) && WayTakesStores(text, spans[i], spans[nodes[i].next[k]].p);
  };
  const RegisterSummary& self = summaries.Of(function_.start);
  const RegisterMask return_keep = ReturnKeep(self);
  const std::vector<std::vector<RegisterMask>> stores =
      JoinStores(nodes, dirty, summaries, local, return_keep, can_store);
  bool added = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    added = added || stores[i] != nodes[i].next_stores;
    nodes[i].next_stores = stores[i];
  }
  return added;
}

// The stores on the ways out of a node into its text: in front of the
// jump, or behind the text where it runs on. `out`: the dirty copies after
// its ops.
void FunctionEmitter::StoresOnTheWays(std::string& text, const std::vector<WordSpan>& spans,
                                      const RegisterNode& node, RegisterMask out) const {
  for (size_t k = 0; k < node.next_stores.size(); ++k) {
    const RegisterMask stores = out & node.next_stores[k];
    if (stores) AddStoresOnWay(text, spans[node.next[k]].p, RegisterCopies(stores, true));
  }
}

// One node a span: a text on the function's copies becomes its pieces and
// marks in order; a text on the record one step naming its registers
// (every register where the runtime can be reached).
// `vectors_through_record`: some text gives the record to a callee that
// may reach the vector registers.
std::vector<RegisterNode> FunctionEmitter::RegisterNodes(const std::vector<WordSpan>& spans,
                                                         bool* vectors_through_record) const {
  std::vector<bool> exits;
  std::vector<std::vector<size_t>> next = Successors(spans, exits);
  std::vector<RegisterNode> nodes(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const WordSpan& span = spans[i];
    const std::string text = body_.substr(span.begin, span.end - span.begin);
    RegisterNode& node = nodes[i];
    node.exits = exits[i];
    node.next = std::move(next[i]);
    const RegisterText own = ScanRegisterText(text), helper = ScanRegisterText(span.helper_text);
    if (vectors_through_record != nullptr && (own.vectors_through_record || helper.vectors_through_record))
      *vectors_through_record = true;
    // A text that names the record otherwise than by a constant index
    // stays on it, and so does the call of a shared helper, unless it
    // stands between helper marks behind a native attempt.
    if (span.modded || (!span.helper_text.empty() && !HelperMarked(text)) || !own.plain || own.names_a_copy ||
        own.vectors_through_record || (!HasMarks(text) && ReachesRuntime(text))) {
      RegisterOp op;
      op.kind = RegisterOp::kRecord;
      const bool all = span.modded || !own.plain || !helper.plain || ReachesRuntime(StripMarks(text));
      const bool vectors = own.vectors_through_record || helper.vectors_through_record;
      op.read = all ? kAllRegisters : Named(own) | Named(helper) | (vectors ? kVectorRegisters : 0);
      node.ops.push_back(op);
      continue;
    }
    const bool marks = HasMarks(text);
    bool first_text = true;
    for (const SyncPiece& piece : SplitAtMarks(text)) {
      RegisterOp op;
      if (piece.mark) {
        op.kind = RegisterOp::kMark;
        op.sync = piece.kind;
        op.target = piece.target;
      } else {
        // A text without marks is its one piece.
        const RegisterText scan = marks ? ScanRegisterText(piece.text) : own;
        op.read = scan.read;
        op.must = scan.must_write;
        op.may = scan.may_write;
        // A run's text stands in the first piece, in front of the first
        // word's attempt.
        if (first_text) op.must |= span.run_writes;
        first_text = false;
      }
      node.ops.push_back(op);
    }
  }
  return nodes;
}

void FunctionEmitter::KeepRegistersInLocals(const std::vector<WordSpan>& spans, bool copies) {
  static const RegisterSummaries kNone;
  bool vectors_through_record = false;
  std::vector<RegisterNode> nodes = RegisterNodes(spans, &vectors_through_record);
  // The copies: every register a text on the copies names. The vector
  // registers stay in the record in a function whose texts give the record
  // to a callee that may reach them through it.
  RegisterMask local = 0;
  for (const RegisterNode& node : nodes)
    for (const RegisterOp& op : node.ops)
      if (op.kind == RegisterOp::kText) local |= op.read | op.may;
  if (vectors_through_record) local &= kGeneralRegisters;
  if (!options_.register_locals || !copies) local = 0;
  // The copies a function's calls of itself hand it start dirty, and those
  // calls read them instead of the record.
  const RegisterMask handed = local ? HandedArguments(nodes, local) : 0;
  const RegisterSummaries* const given_summaries = summaries_;
  RegisterSummaries handed_summaries;
  if (handed) {
    handed_summaries = WithoutHandedReads(*summaries_, function_.start, handed);
    summaries_ = &handed_summaries;
    MarkHandedCalls(nodes, function_.start, handed);
  }
  const RegisterSummaries& summaries = summaries_ ? *summaries_ : kNone;
  std::vector<RegisterMask> dirty;
  SlotGuard slot_guard;
  if (local) {
    std::vector<uint32_t> last_words, words;
    std::vector<bool> single;
    for (const WordSpan& span : spans) {
      last_words.push_back(image_.Word(span.last));
      words.push_back(image_.Word(span.p));
      single.push_back(span.last == span.p && !span.modded);
    }
    // The stores placed below may change the record between a save and its
    // reload: the reloads found again on the placed nodes are kept, and the
    // placing is done again with those alone until none is lost.
    std::vector<RegisterMask> allowed(nodes.size(), local & kGeneralRegisters & ~handed);
    // The guard's test masks as the window does.
    SlotGuard* const guard = options_.direct_mem ? &slot_guard : nullptr;
    SlotGuard again;
    for (;;) {
      const std::vector<RegisterMask> restores = StackRestores(nodes, words, single, allowed, summaries, guard);
      SetRestores(nodes, restores, slot_guard);
      dirty = DirtyBefore(nodes, summaries, handed);
      bool placed =
          AddLoopEntryStores(last_words, nodes, dirty, summaries, local, ReturnKeep(summaries.Of(function_.start)));
      if (placed) dirty = DirtyBefore(nodes, summaries, handed);
      // A way's stores can leave the next join clean on that way too.
      while (AddJoinStores(spans, nodes, dirty, summaries, local)) {
        dirty = DirtyBefore(nodes, summaries, handed);
        placed = true;
      }
      const bool any = std::any_of(restores.begin(), restores.end(), [](RegisterMask m) { return m != 0; });
      if (!placed || !any) break;
      allowed = StackRestores(nodes, words, single, restores, summaries, guard ? &again : nullptr);
      if (allowed == restores) break;
      nodes = RegisterNodes(spans);
      MarkHandedCalls(nodes, function_.start, handed);
    }
  } else {
    dirty = DirtyBefore(nodes, summaries, handed);
  }
  const std::vector<std::vector<RegisterMask>> used = CopiesUsedAfter(nodes, dirty, summaries, local);
  LateLoads late = LoadsAtFirstReads(nodes, dirty, summaries, local & ~handed);
  if (function_.end - function_.start < kShortFunctionBytes) LoadLateCopiesAtStart(late);
  std::string body = body_.substr(0, frame_end_);
  if (local) AppendRegisterLine(body, WithHandedInitials(RegisterLocals(local, late.registers | handed), handed));
  const std::string guard_test = local ? SlotGuardTest(slot_guard) : "";
  if (!guard_test.empty()) body += "    uint8_t _zg = " + guard_test + ";\n";
  size_t copied = frame_end_;
  end_register_stores_ = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const WordSpan& span = spans[i];
    const RegisterNode& node = nodes[i];
    body.append(body_, copied, span.begin - copied);
    copied = span.end;
    const std::string text = body_.substr(span.begin, span.end - span.begin);
    if (node.exits) {
      RegisterMask out = dirty[i];
      for (const RegisterOp& op : node.ops) out = DirtyAfter(op, out, summaries);
      end_register_stores_ = out & local;
    }
    if (OnRecord(node)) {
      // The copies the text names go to the record after the word's
      // comment line and come back after the text.
      const RegisterMask named = node.ops[0].read & local, reload = named & used[i][0];
      const size_t comment = span.modded ? 0 : text.find('\n') + 1;
      std::string stripped = StripMarks(text);
      // A run's label at the end stays behind the loads, which the run's
      // jump to it must not take.
      std::string label;
      const size_t run_label = stripped.rfind("\nR_");
      if (run_label != std::string::npos && stripped.compare(stripped.size() - 3, 3, ":;\n") == 0 &&
          stripped.find('\n', run_label + 1) == stripped.size() - 1) {
        label = stripped.substr(run_label + 1);
        stripped.resize(run_label + 1);
      }
      if (reload) stripped = LoadsBeforeRunJumps(stripped, RegisterCopies(reload, false));
      body.append(stripped, 0, comment);
      if (dirty[i] & named) AppendRegisterLine(body, RegisterCopies(dirty[i] & named, true));
      body.append(stripped, comment, std::string::npos);
      if (reload) AppendRegisterLine(body, RegisterCopies(reload, false));
      body += label;
      continue;
    }
    if (!local) {
      body += StripMarks(text);
      continue;
    }
    std::string local_text = LocalSpanText(text, node, dirty[i], local, used[i], late.before[i]);
    if (!node.next_stores.empty()) {
      RegisterMask out = dirty[i];
      for (const RegisterOp& op : node.ops) out = DirtyAfter(op, out, summaries);
      StoresOnTheWays(local_text, spans, node, out & local);
    }
    body += local_text;
  }
  body.append(body_, copied, std::string::npos);
  body_ = std::move(body);
  ShareExitBlocks();
  summaries_ = given_summaries;
}

// A return's stores of the dirty copies `stores`: where it returns to a
// known call of the function (c->pc holds the return address), only those
// that the code there may read. Each return address the test compares costs
// about what one store does, so a return that would spare fewer than two
// stores, or fewer than it has addresses, stores them, unless it tests the
// addresses for its flags anyway (`flags_tested`).
std::string FunctionEmitter::ExitStores(RegisterMask stores, bool flags_tested) const {
  if (summaries_ == nullptr) return RegisterCopies(stores, true);
  const RegisterSummary& self = summaries_->Of(function_.start);
  const RegisterMask rest = stores & ~self.exit_keep;
  const size_t spared = static_cast<size_t>(std::popcount(rest));
  if (!rest || ((spared < 2 || spared < self.return_sites.size()) && !flags_tested) || self.return_sites.empty())
    return RegisterCopies(stores, true);
  const std::string known =
      EnteredByCallTest() + ReturnsToOneOf(self.return_sites, false, function_.start, function_.end);
  const std::string kept = RegisterCopies(stores & self.exit_keep, true);
  return (kept.empty() ? "" : kept + " ") + "if (!(" + known + ")) { " + RegisterCopies(rest, true) + " }";
}

// A function that never writes x30 (so calls nothing) and returns only
// through it comes back to the word after the call that entered it. Entered
// by a direct call, whose return address its complete list of sites holds
// (kMostReturnSites or fewer), every return's test holds: the file-local
// entry that only such calls take (gate_entries.cpp) knows it for certain.
// Only a function without a loop takes it: the test is paid once a call,
// which is much of such a function's cost, while one with a loop spends
// its time in the loop, where the body's second copy (the entries') only
// moves the host compiler's choices (`vec_saxpy`'s loop +3 % host
// instructions, `scene`'s particles +2 %).
std::string FunctionEmitter::EnteredByCallTest() const {
  if (summaries_ == nullptr) return "";
  const RegisterSummary& self = summaries_->Of(function_.start);
  constexpr RegisterMask kX30 = RegisterMask{1} << 30;
  // A kept frame's function comes back to its entry's x30 too
  // (frame_kept_copies.h).
  const bool kept = kept_frames_ != nullptr && kept_frames_->count(function_.start) != 0;
  if (self.return_sites.empty() || ((self.writes & kX30) != 0 && !kept) || HasLoop()) return "";
  return std::string(kEnteredByCall) + " || ";
}

// Whether the function's reached words hold a cycle of direct branches and
// fall-throughs (a word that ends the way, as RET, has no successor; an
// indirect jump's function never gets this far).
bool FunctionEmitter::HasLoop() const {
  const uint64_t start = function_.start, words = (function_.end - start) / 4;
  std::vector<uint8_t> state(words, 0);  // 0 unseen, 1 on the path, 2 done
  std::vector<std::pair<uint64_t, int>> path;  // a word and its next successor
  auto successor = [&](uint64_t k, int which, uint64_t& next) {
    const uint64_t p = start + 4 * k;
    const uint32_t w = image_.Word(p);
    uint64_t target = 0;
    const bool branch = DirectTarget(w, p, target) && !a64::IsBl(w);
    const bool falls = !a64::IsB(w) && !a64::IsBrOrRet(w);
    if (which == 0 && branch) return (next = target, true);
    if (which == 1 && falls) return (next = p + 4, true);
    return false;
  };
  for (uint64_t root = 0; root < words; ++root) {
    if (state[root] || !Reached(start + 4 * root)) continue;
    path.emplace_back(root, 0);
    state[root] = 1;
    while (!path.empty()) {
      auto& [k, which] = path.back();
      uint64_t next = 0;
      bool more = false;
      while (which < 2 && !(more = successor(k, which++, next))) {}
      if (!more) {
        state[k] = 2;
        path.pop_back();
        continue;
      }
      if (next < start || next >= function_.end || !Reached(next)) continue;
      const uint64_t n = (next - start) / 4;
      if (state[n] == 1) return true;
      if (state[n] == 0) {
        state[n] = 1;
        path.emplace_back(n, 0);
      }
    }
  }
  return false;
}

// The returns that store the same copies: each set used more than once
// becomes one exit block at the function's end that they all jump to (a
// call's resume check is `if (c->pc != R) goto X_n;`); a set used once
// stays in its place, `{ stores return; }`.
void FunctionEmitter::ShareExitBlocks() {
  exit_blocks_.clear();
  std::map<std::string, size_t> uses;  // of each placeholder's contents
  std::vector<std::pair<size_t, size_t>> places;  // of each placeholder
  for (size_t at = body_.find(kExitChar, frame_end_); at != std::string::npos;
       at = body_.find(kExitChar, at + 1)) {
    const size_t end = body_.find(kExitChar, at + 1);
    places.emplace_back(at, end + 1);
    ++uses[body_.substr(at + 1, end - at - 1)];
    at = end;
  }
  if (places.empty()) return;
  std::map<std::string, size_t> label_of;
  std::string body = body_.substr(0, places[0].first);
  for (size_t k = 0; k < places.size(); ++k) {
    const auto [at, end] = places[k];
    if (k > 0) body.append(body_, places[k - 1].second, at - places[k - 1].second);
    const std::string exit = body_.substr(at + 1, end - at - 2);
    const size_t space = std::min(exit.find(' '), exit.size());
    const std::string flags = exit.substr(space);
    const RegisterMask dirty = std::stoull(exit.substr(0, space), nullptr, 16);
    const std::string stores = JoinedTests(ExitStores(dirty, flags.find("c->pc") != std::string::npos), flags);
    if (uses[exit] == 1) {
      const std::string left = StoreReturnCopiesEarly(body, stores);
      body += "{ " + left + (left.empty() ? "" : " ") + "return; }";
      continue;
    }
    auto [label, added] = label_of.emplace(exit, label_of.size());
    if (added) exit_blocks_ += "X_" + std::to_string(label->second) + ":; " + stores + " return;\n";
    body += "goto X_" + std::to_string(label->second) + ";";
  }
  body.append(body_, places.back().second, std::string::npos);
  body_ = std::move(body);
}

// A text on the function's copies, its marks replaced by the copies' stores
// and loads, from the dirty copies before it. The node's ops are its
// pieces' in order, with the loop-entry stores in front of them or behind.
std::string FunctionEmitter::LocalSpanText(const std::string& text, const RegisterNode& node, RegisterMask dirty,
                                           RegisterMask local, const std::vector<RegisterMask>& used,
                                           const std::vector<RegisterMask>& loads) const {
  static const RegisterSummaries kNone;
  const RegisterSummaries& summaries = summaries_ ? *summaries_ : kNone;
  std::string out;
  bool after_return_mark = false;
  const std::vector<SyncPiece> pieces = SplitAtMarks(text);
  size_t k = 0;  // the op of the piece
  auto entry_stores = [&] {
    for (; k < node.ops.size() && node.ops[k].kind == RegisterOp::kStore; ++k) {
      const RegisterMask stores = dirty & node.ops[k].read & local;
      const bool line = out.empty() || out.back() == '\n';
      if (stores) out += line ? "    " + RegisterCopies(stores, true) + "\n" : " " + RegisterCopies(stores, true);
      dirty = DirtyAfter(node.ops[k], dirty, summaries);
    }
  };
  for (size_t q = 0; q < pieces.size(); ++q, ++k) {
    entry_stores();
    const SyncPiece& piece = pieces[q];
    RegisterOp op;
    if (!piece.mark) {
      std::string rewritten = RegistersToLocals(piece.text, local);
      if (node.ops[k].restores)
        rewritten = RestoredFromRecord(rewritten, node.ops[k].restores, node.ops[k].guarded_restores);
      if (after_return_mark) MoveIntoExitPlaceholder(rewritten, out);
      // A copy that waited for its first read comes from the record here:
      // behind the return that a resume check's condition guards, if the
      // piece begins with it.
      if (k < loads.size() && loads[k]) {
        const size_t at = !after_return_mark && rewritten.compare(0, 7, "return;") == 0 ? 7 : 0;
        const bool line = at == 0 && (out.empty() || out.back() == '\n');
        rewritten.insert(at, (line ? "    " : " ") + RegisterCopies(loads[k], false) + "\n");
      }
      after_return_mark = false;
      out += rewritten;
      op.may = node.ops[k].may;
      op.restores = node.ops[k].restores;
      dirty = DirtyAfter(op, dirty, summaries);
      continue;
    }
    op.kind = RegisterOp::kMark;
    op.sync = piece.kind;
    op.target = piece.target;
    // A helper mark's target is the mask of the registers the helper names;
    // a call's side is its callee's summary.
    const bool helper = piece.kind == SyncKind::kBeforeHelper || piece.kind == SyncKind::kAfterHelper;
    const RegisterSummary side =
        helper ? RegisterSummary{piece.target, piece.target, 15, {}, kAllRegisters, {}} : summaries.Of(piece.target);
    switch (piece.kind) {
      case SyncKind::kBeforeCall:
      case SyncKind::kBeforeHelper:
        if (dirty & side.reads & local) out += RegisterCopies(dirty & side.reads & local, true) + " ";
        break;
      case SyncKind::kAfterCall:
      case SyncKind::kAfterHelper:
        if (side.writes & local & used[k]) out += " " + RegisterCopies(side.writes & local & used[k], false);
        break;
      case SyncKind::kReturn:
        // "return;" follows the mark.
        if (dirty & local) {
          out += ExitPlaceholder(dirty & local);
          after_return_mark = true;
        }
        break;
      case SyncKind::kTailCall:
        if (dirty & local) out += RegisterCopies(dirty & local, true) + " ";
        break;
    }
    dirty = DirtyAfter(op, dirty, summaries);
  }
  entry_stores();
  return out;
}

RegisterSummaries SummarizeRegisters(const Image& image, const Analysis& analysis,
                                     const EmitOptions& options, WordEmitters emitters) {
  EmitStats scratch;
  FunctionEmitter emitter(image, analysis, options, scratch, emitters);
  std::map<uint64_t, RegisterFlow> functions;
  for (const Function& f : analysis.functions) functions[f.start] = emitter.Translate(f);
  RegisterSummaries summaries = SolveSummaries(functions);
  SolveDirectCalls(functions, summaries);
  return summaries;
}

}  // namespace kestrune

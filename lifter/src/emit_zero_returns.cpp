// The flags of a return that sets x0 to zero, where it goes to a call whose
// code tests x0 first and, where it is zero, writes the flags before it can
// read them (a recursive search's "return 0" to `if (e) return e;`). The
// way into the words that lead to such a return stores the flags only where
// x30, as the return will read it, is none of those calls' return
// addresses. The test stands on the way, not at the return: there the ways
// join, and the compare's operands would have to live on to it.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "a64.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "register_liveness.h"
#include "stack_restores.h"

namespace kestrune {
namespace {

constexpr RegisterMask kZeroReturnX0 = 1, kZeroReturnX30 = RegisterMask{1} << 30;
// The words between a call and its test of x0 that may stand in front of it.
constexpr size_t kMostWordsBeforeTest = 4;

// MOVZ X0 or W0 with #0, MOV X0 or W0 from the zero register.
bool SetsX0ToZero(uint32_t w) { return w == 0xd2800000 || w == 0x52800000 || w == 0xaa1f03e0 || w == 0x2a1f03e0; }

// CBZ or CBNZ of X0 or W0.
bool TestsX0(uint32_t w) { return (w & 0x7e00001f) == 0x34000000; }
bool IsCbnz(uint32_t w) { return (w >> 24) & 1; }

// Whether a node may write one of `mask`: any op but text may (a call, a
// helper, the runtime).
bool NodeMayWrite(const RegisterNode& node, RegisterMask mask) {
  for (const RegisterOp& op : node.ops)
    if (op.kind != RegisterOp::kText || ((op.may | op.must) & mask)) return true;
  return false;
}

// Least fixed points over the words that lead to the returns: `tail` every
// path ends at such a return through them alone; `unwritten` none writes
// x0 on the way; `zero` x0 is set to zero and left so; `reloads` some path
// writes x30.
struct ZeroTails {
  std::vector<bool> tail, unwritten, zero, reloads;
};
ZeroTails SolveZeroTails(const std::vector<FlagNode>& nodes, const std::vector<bool>& is_return,
                         const std::vector<bool>& word_only, const std::vector<bool>& writes_x0,
                         const std::vector<bool>& sets_zero, const std::vector<bool>& writes_x30) {
  const size_t n = nodes.size();
  ZeroTails t{is_return, is_return, std::vector<bool>(n, false), std::vector<bool>(n, false)};
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      if (!word_only[i] || t.tail[i]) continue;
      bool all_tail = true, all_unwritten = true, all_zero = true, any_reload = writes_x30[i];
      for (size_t j : nodes[i].next) {
        all_tail = all_tail && t.tail[j];
        all_unwritten = all_unwritten && t.unwritten[j];
        all_zero = all_zero && t.zero[j];
        any_reload = any_reload || t.reloads[j];
      }
      if (!all_tail) continue;
      t.tail[i] = true;
      t.unwritten[i] = !writes_x0[i] && all_unwritten;
      t.zero[i] = (sets_zero[i] && all_unwritten) || (!writes_x0[i] && all_zero);
      t.reloads[i] = any_reload;
      changed = true;
    }
  }
  return t;
}

// Whether x30 holds its start value after each node, on every path from
// the start: a write of it gives it back only where it reloads the slot
// that holds the start value.
std::vector<bool> StartX30After(const std::vector<FlagNode>& nodes, const std::vector<bool>& writes_x30,
                                const std::vector<RegisterMask>& restores) {
  const size_t n = nodes.size();
  std::vector<bool> in(n, true), out(n, true);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      out[i] = writes_x30[i] ? (restores[i] & kZeroReturnX30) != 0 : in[i];
      for (size_t j : nodes[i].next)
        if (!out[i] && in[j]) {
          in[j] = false;
          changed = true;
        }
    }
  }
  return out;
}

}  // namespace

// Whether the code after the call at node `call` writes the flags before it
// can read them where x0 is zero: at most a few words that touch neither x0
// nor the flags, then a CBZ or CBNZ of x0 whose zero way reads none.
bool FunctionEmitter::FlagsDeadWhereZero(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                         const std::vector<uint8_t>& live, size_t call) const {
  if (nodes[call].next.size() != 1) return false;
  size_t i = nodes[call].next[0];
  for (size_t walked = 0; walked <= kMostWordsBeforeTest; ++walked) {
    const WordSpan& span = spans[i];
    const FlagNode& node = nodes[i];
    if (span.modded || span.last != span.p || node.exposes || node.exits || node.reads) return false;
    const uint32_t w = image_.Word(span.p);
    if (TestsX0(w)) {
      uint64_t target = 0;
      if (!DirectTarget(w, span.p, target)) return false;
      const uint64_t zero_at = IsCbnz(w) ? span.p + 4 : target;
      size_t k = 0;
      while (k < node.next.size() && spans[node.next[k]].p != zero_at) ++k;
      if (k == node.next.size()) return false;
      const FlagNode& zero_way = nodes[node.next[k]];
      const uint8_t on = static_cast<uint8_t>(zero_way.reads | (live[node.next[k]] & ~zero_way.writes));
      return !zero_way.exposes && on == 0;
    }
    const std::string text = body_.substr(span.begin, span.end - span.begin);
    if (node.writes || node.next.size() != 1 || (ScanRegisterText(text).may_write & kZeroReturnX0)) return false;
    i = node.next[0];
  }
  return false;
}

// Per node, whether it is a RET through x30 that holds the function's start
// value on every path to it (not written, or reloaded from the slot that
// holds it): it returns to the word after the call that entered the
// function. Calls forget what the slots hold, as their callees are not yet
// known here.
std::vector<bool> FunctionEmitter::ReturnsThroughStartX30(const std::vector<WordSpan>& spans,
                                                          const std::vector<FlagNode>& nodes) const {
  const size_t n = spans.size();
  std::vector<bool> returns(n, false);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const WordSpan& span = spans[i];
    returns[i] = !span.modded && span.last == span.p && image_.Word(span.p) == 0xd65f03c0 && nodes[i].next.empty() &&
                 !nodes[i].exits;
    any = any || returns[i];
  }
  if (!any) return returns;
  const std::vector<RegisterNode> registers = RegisterNodes(spans);
  std::vector<bool> writes_x30(n), single(n);
  std::vector<uint32_t> words(n);
  for (size_t i = 0; i < n; ++i) {
    writes_x30[i] = NodeMayWrite(registers[i], kZeroReturnX30);
    words[i] = image_.Word(spans[i].p);
    single[i] = spans[i].last == spans[i].p && !spans[i].modded;
  }
  const RegisterSummaries unknown;
  const std::vector<RegisterMask> restores =
      StackRestores(registers, words, single, std::vector<RegisterMask>(n, kGeneralRegisters), unknown);
  // x30 at a node: its start value where it is after every node before.
  const std::vector<bool> start_after = StartX30After(nodes, writes_x30, restores);
  for (size_t i = 0; i < n; ++i)
    for (size_t j : nodes[i].next)
      if (!start_after[i]) returns[j] = false;
  return returns;
}

// Per node, per successor: whether the way there leads through words alone
// (no flag read or write, nothing that shows the record, no cycle) to a
// RET through x30 with x0 set to zero on every path and x30 there the
// value it has on the way (not written, or reloaded from the slot that
// holds its start value where it still holds that on the way). Such a
// way's flag stores take ZeroReturnStores' test.
std::vector<std::vector<bool>> FunctionEmitter::ZeroReturnWays(const std::vector<WordSpan>& spans,
                                                               const std::vector<FlagNode>& nodes,
                                                               const std::vector<bool>& uses_record) const {
  const size_t n = spans.size();
  std::vector<std::vector<bool>> ways(n);
  if (summaries_ == nullptr || n == 0) return ways;
  const RegisterSummary& self = summaries_->Of(function_.start);
  if (self.zero_flag_sites.empty() || !self.flag_sites.empty() || self.flags_dead_at_slots) return ways;
  auto sets_zero_at = [this](const WordSpan& span) { return SetsX0ToZero(image_.Word(span.p)); };
  if (std::none_of(spans.begin(), spans.end(), sets_zero_at)) return ways;
  std::vector<bool> is_return(n, false), word_only(n, false);
  for (size_t i = 0; i < n; ++i) {
    const WordSpan& span = spans[i];
    const FlagNode& node = nodes[i];
    if (span.modded || span.last != span.p || uses_record[i] || node.exits) continue;
    const std::string text = body_.substr(span.begin, span.end - span.begin);
    is_return[i] = node.exposes && node.next.empty() && image_.Word(span.p) == 0xd65f03c0 &&
                   ReturnMarkEnd(text) != std::string::npos;
    word_only[i] = !node.exposes && !node.reads && !node.writes && !node.next.empty();
  }
  std::vector<RegisterNode> registers = RegisterNodes(spans);
  std::vector<bool> writes_x0(n), sets_zero(n), writes_x30(n);
  for (size_t i = 0; i < n; ++i) {
    writes_x0[i] = NodeMayWrite(registers[i], kZeroReturnX0);
    sets_zero[i] = SetsX0ToZero(image_.Word(spans[i].p));
    writes_x30[i] = NodeMayWrite(registers[i], kZeroReturnX30);
  }
  ZeroTails t = SolveZeroTails(nodes, is_return, word_only, writes_x0, sets_zero, writes_x30);
  bool reloaded = false;
  for (size_t i = 0; i < n; ++i) reloaded = reloaded || (t.zero[i] && t.reloads[i]);
  // A tail's writes of x30 must reload the start value from its slot, and
  // the way must hold the start value then.
  std::vector<bool> start_x30(n, false);
  if (reloaded) {
    std::vector<uint32_t> words;
    std::vector<bool> single;
    for (const WordSpan& span : spans) {
      words.push_back(image_.Word(span.p));
      single.push_back(span.last == span.p && !span.modded);
    }
    const std::vector<RegisterMask> restores =
        StackRestores(registers, words, single, std::vector<RegisterMask>(n, kGeneralRegisters), *summaries_);
    for (size_t i = 0; i < n; ++i)
      if (writes_x30[i] && !(restores[i] & kZeroReturnX30)) word_only[i] = false;
    t = SolveZeroTails(nodes, is_return, word_only, writes_x0, sets_zero, writes_x30);
    start_x30 = StartX30After(nodes, writes_x30, restores);
  }
  for (size_t i = 0; i < n; ++i) {
    const FlagNode& node = nodes[i];
    if (spans[i].modded || uses_record[i] || node.exposes) continue;
    const std::string_view text = std::string_view(body_).substr(spans[i].begin, spans[i].end - spans[i].begin);
    for (size_t k = 0; k < node.next.size(); ++k) {
      const size_t j = node.next[k];
      if (!t.tail[j] || !t.zero[j] || is_return[j] || (t.reloads[j] && !start_x30[i])) continue;
      if (!WayTakesStores(text, spans[i], spans[j].p)) continue;
      ways[i].resize(node.next.size(), false);
      ways[i][k] = true;
    }
  }
  return ways;
}

// The flag stores of such a way (node i to its k-th successor), behind the
// test of x30 as an image offset against the return addresses whose code
// overwrites them where x0 is zero. Where the way is the taken one of a
// branch right behind its compare, the flags come from the compare's kept
// operands there (`update` gets that statement), and the compare's copies
// are computed on the other way alone (clang -O1 leaves them in front of the
// branch where the compare computes them).
std::string FunctionEmitter::ZeroReturnStores(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                              const std::set<uint64_t>& labels, size_t i, size_t k,
                                              uint8_t flags, std::string* update) const {
  const std::vector<uint64_t>& sites = summaries_->Of(function_.start).zero_flag_sites;
  const std::string guard = "if (!(" + AddressIsOneOf("c->x[30]", sites, false, function_.start, function_.end) + ")) ";
  std::string stores = FlagCopies(flags, true);
  const WordSpan& branch = spans[i];
  const uint32_t w = image_.Word(branch.p);
  uint64_t target = 0;
  if (i > 0 && flags == kAllFlags && !branch.modded && branch.last == branch.p && a64::IsBCond(w) &&
      DirectTarget(w, branch.p, target) && spans[nodes[i].next[k]].p == target && target != branch.p + 4 &&
      !labels.count(branch.p) && spans[i - 1].last + 4 == branch.p && !spans[i - 1].modded &&
      nodes[i - 1].writes == kAllFlags && !nodes[i - 1].exposes) {
    const std::string kept =
        UpdateFromKeptOperands(body_.substr(spans[i - 1].begin, spans[i - 1].end - spans[i - 1].begin));
    if (!kept.empty() && FlagsInText(kept, true) == kAllFlags) {
      stores = kept;
      *update = kept;
    }
  }
  return guard + "{ " + stores + " }";
}

}  // namespace kestrune

// The flags at the returns of a function whose callers' code writes them
// before reading them. A return stores all four flags, as it may go
// anywhere; where it goes back to one of those calls nobody can see them,
// and the compares that set them need not compute them for the return.
// Where the flags a return would store are those of a compare whose
// operands (and condition) are still in _ka and _kb (and _kc), or the
// record's own (at the start, after a call), the return computes and
// stores them only where it goes elsewhere (c->pc tells, behind the
// registers' stores). A local, _kf, tells the return which of those it has
// where the ways into it differ. A call through a register is read the same
// way: only its full way can read the flags (a plain callee writes them
// first), so they are computed there, from the same sources, and not by the
// compares on every way to it. A function's call of itself stores the
// flags it reads first the same way, where one compare kept them.
#include <algorithm>
#include <string>
#include <vector>

#include "a64.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// What a word leaves as the sources of the flags (a mask: bit 0 the
// record's, bit k the k-th update from _ka and _kb; a conditional compare
// leaves one of two), or none that a return could rebuild, the sources
// before it, or those unless they are updates (a word that writes _ka, _kb
// or _kc).
enum class Leaves : uint8_t { kSources, kLost, kPasses, kClobbers };
constexpr uint32_t kRecordBit = 1, kLostBit = 1u << 31, kUpdateBits = ~(kRecordBit | kLostBit);
constexpr size_t kMostUpdates = 30;

// How often the text assigns the name `name` (not a compare with it).
size_t Assignments(const std::string& text, const char* name) {
  const size_t length = std::char_traits<char>::length(name);
  size_t found = 0;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t after = at + length;
    if ((at == 0 || !IdentifierChar(text[at - 1])) && (after == text.size() || !IdentifierChar(text[after])) &&
        AssignmentAt(text, after) != 0)
      ++found;
  }
  return found;
}

bool IsReturnByX30(uint32_t word) { return word == 0xd65f03c0; }

}  // namespace

// Where a return's statement for its flags goes in its text: behind the
// return's mark, in front of "return;", where the register copies' stores
// come first (clang compiles the whole function worse where the flags'
// test stands in front of them); npos where the text has no such mark.
size_t FunctionEmitter::ReturnMarkEnd(const std::string& text) {
  const std::string mark = SyncMark(SyncKind::kReturn);
  const size_t at = text.find("c->pc = c->x[30]; " + mark + "return;");
  return at == std::string::npos ? at : at + std::string("c->pc = c->x[30]; ").size() + mark.size();
}

// The flags live at the return address of each direct call of a lifted
// function and of each call through a register (into the flow's
// call_flags and slot_flags), every call, return and way out reading all.
// Where a direct call's flags are live, they may be only for the direct
// calls of lifted functions the code there reaches first (`add(&a, x);
// add(&b, y);`): the flags it reads besides, and those calls' callees,
// whose reads at entry the summaries tell.
void FunctionEmitter::CallSiteFlags(const std::vector<WordSpan>& spans, RegisterFlow& flow) const {
  std::vector<FlagNode> nodes;
  std::vector<uint8_t> live;
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint32_t w = image_.Word(spans[i].p);
    uint64_t target = 0;
    const bool direct = (w & 0xfc000000) == 0x94000000 && DirectTarget(w, spans[i].p, target) && KnownFunction(target);
    const bool through_register = (w & 0xfffffc1f) == 0xd63f0000;
    if ((!direct && !through_register) || spans[i].modded || spans[i].last != spans[i].p) continue;
    if (live.empty()) {
      nodes = FlagNodes(spans, nullptr);
      live = LiveFlagsAfter(nodes);
    }
    RegisterFlow::CallFlags call{direct ? target : kRuntime, spans[i].p + 4, live[i], {}};
    std::vector<uint64_t> through;
    if (direct && call.live && !nodes[i].exits && nodes[i].next.size() == 1 &&
        FlagsReadFrom(spans, nodes, nodes[i].next[0], &through) == 0)
      call = {target, spans[i].p + 4, 0, std::move(through)};
    call.dead_where_zero =
        direct && (call.live == 0 ? call.through.empty() : FlagsDeadWhereZero(spans, nodes, live, i));
    (direct ? flow.call_flags : flow.slot_flags).push_back(std::move(call));
  }
}

bool FunctionEmitter::FlagsDeadAtReturn(uint64_t return_address) const {
  if (summaries_ == nullptr) return false;
  const std::vector<uint64_t>& sites = summaries_->flags_dead_slot_sites;
  return std::binary_search(sites.begin(), sites.end(), return_address);
}

FunctionEmitter::ReturnFlags FunctionEmitter::DeferredReturnFlags(const std::vector<WordSpan>& spans,
                                                                  std::vector<FlagNode>& nodes,
                                                                  const std::vector<bool>& uses_record) const {
  const size_t n = spans.size();
  ReturnFlags plan{std::vector<std::string>(n), std::vector<std::string>(n), std::vector<bool>(n, false), "", false,
                   std::vector<std::string>(n)};
  if (summaries_ == nullptr || n == 0) return plan;
  const RegisterSummary& summary = summaries_->Of(function_.start);
  const std::vector<uint64_t>& sites = summary.flag_sites;
  const bool returns_tested = !sites.empty() || summary.flags_dead_at_slots;
  // The full way of a call through a register reads the flags, the plain
  // one none: they are computed on the full way alone.
  std::vector<bool> slot_call(n, false);
  bool slot_calls = false;
  for (size_t i = 0; i < n; ++i) {
    const WordSpan& span = spans[i];
    slot_call[i] = !span.modded && span.last == span.p && !uses_record[i] &&
                   FullWayOfPlainCall(body_.substr(span.begin, span.end - span.begin)) != std::string::npos;
    slot_calls = slot_calls || slot_call[i];
  }
  // A call of the function itself stores what the function may read
  // before it writes it. Only such calls: behind hash's and lz's compares,
  // which computed the flags on their loops' way to a copy call alone, the
  // computation from the kept operands at the call cost more than the
  // stores it replaced.
  // A call or tail call of another function's body that may take its
  // calls' flags (handed_flags.cpp) is read as one of itself, its stores
  // kept: the file pass hands the update instead where the callee takes it.
  std::vector<bool> self_call(n, false), other_call(n, false);
  bool self_calls = false, other_calls = false;
  for (size_t i = 0; i < n; ++i) {
    const WordSpan& span = spans[i];
    const uint32_t w = image_.Word(span.p);
    uint64_t target = 0;
    const bool exposing_call = !span.modded && span.last == span.p && !uses_record[i] &&
                               DirectTarget(w, span.p, target) && nodes[i].exposes && !nodes[i].passes &&
                               nodes[i].exposed != 0;
    self_call[i] = exposing_call && a64::IsBl(w) && target == function_.start;
    other_call[i] = exposing_call && (a64::IsBl(w) || a64::IsB(w)) &&
                    (target < function_.start || target >= function_.end) && KnownFunction(target);
    self_calls = self_calls || self_call[i];
    other_calls = other_calls || other_call[i];
  }
  if (!returns_tested && !slot_calls && !self_calls && !other_calls) return plan;
  std::vector<std::string> updates;
  // The number of an update, 0 where there are too many.
  auto number = [&updates](const std::string& update) -> uint32_t {
    size_t k = 0;
    while (k < updates.size() && updates[k] != update) ++k;
    if (k == updates.size() && k < kMostUpdates) updates.push_back(update);
    return k < updates.size() ? static_cast<uint32_t>(k + 1) : 0;
  };
  std::vector<Leaves> leaves(n, Leaves::kPasses);
  std::vector<uint32_t> gives(n, 0);
  std::vector<std::string> marks(n);
  for (size_t i = 0; i < n; ++i) {
    const WordSpan& span = spans[i];
    const FlagNode& node = nodes[i];
    const std::string text = body_.substr(span.begin, span.end - span.begin);
    const bool writes = node.writes || FlagsInText(text, true) || FlagsInText(span.helper_text, true);
    if (span.modded || span.last != span.p || (writes && (uses_record[i] || node.exposes))) {
      leaves[i] = Leaves::kLost;
    } else if (node.exposes) {
      if (!node.passes) {
        leaves[i] = Leaves::kSources;
        gives[i] = kRecordBit;
        marks[i] = "_kf=0;";
      }
    } else if (writes) {
      leaves[i] = Leaves::kLost;
      if (uses_record[i] || node.writes != kAllFlags || Assignments(text, "_ka") != 1) continue;
      const std::string update = UpdateFromKeptOperands(text);
      std::string held, failed;
      if (!update.empty() && FlagsInText(update, true) == kAllFlags && text.find("_kc") == std::string::npos) {
        if (const uint32_t k = number(update)) {
          leaves[i] = Leaves::kSources;
          gives[i] = 1u << k;
          marks[i] = "_kf=" + std::to_string(k) + ";";
        }
      } else if (UpdatesFromKeptCondition(text, held, failed) && Assignments(text, "_kc") == 1) {
        const uint32_t h = number(held), f = number(failed);
        if (h && f) {
          leaves[i] = Leaves::kSources;
          gives[i] = 1u << h | 1u << f;
          marks[i] = "_kf=_kc?" + std::to_string(h) + ":" + std::to_string(f) + ";";
        }
      }
    } else if (Assignments(text, "_ka") || Assignments(text, "_kb") || Assignments(text, "_kc")) {
      leaves[i] = Leaves::kClobbers;
    }
  }
  // Forward over the words: the sources that may reach each.
  std::vector<uint32_t> in(n, 0);
  in[0] = kRecordBit;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      if (!in[i]) continue;
      uint32_t out = in[i];
      if (leaves[i] == Leaves::kLost) out = kLostBit;
      else if (leaves[i] == Leaves::kSources) out = gives[i];
      else if (leaves[i] == Leaves::kClobbers && (out & kUpdateBits)) out = (out & ~kUpdateBits) | kLostBit;
      for (size_t j : nodes[i].next)
        if ((in[j] | out) != in[j]) {
          in[j] |= out;
          changed = true;
        }
    }
  }
  // The copies' stores take the direct calls' test alone, where it is the
  // registers' too (one test then serves both, ShareExitBlocks).
  const std::string entered = sites.empty() ? "" : EnteredByCallTest();
  plan.elsewhere =
      sites.empty() ? "" : "if (!(" + entered + ReturnsToOneOf(sites, false, function_.start, function_.end) + ")) ";
  const std::string elsewhere =
      "if (!(" + entered + ReturnsToOneOf(sites, summary.flags_dead_at_slots, function_.start, function_.end) + ")) ";
  if (plan.elsewhere.empty()) plan.elsewhere = elsewhere;
  uint32_t tested = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t w = image_.Word(spans[i].p);
    const bool tested_return =
        returns_tested && IsReturnByX30(w) &&
        ReturnMarkEnd(body_.substr(spans[i].begin, spans[i].end - spans[i].begin)) != std::string::npos;
    if (other_call[i]) {
      const uint32_t from = in[i];
      for (size_t k = 0; k < updates.size(); ++k)
        if (from == 1u << (k + 1))
          plan.handing[i] = DropFlagStores(updates[k], static_cast<uint8_t>(kAllFlags & ~nodes[i].exposed));
      continue;
    }
    if (!in[i] || !nodes[i].exposes || nodes[i].passes || !(tested_return || slot_call[i] || self_call[i]))
      continue;
    // The copies hold what another word set: the return still stores
    // them, where it goes elsewhere.
    if (in[i] & kLostBit) {
      plan.in_copies[i] = tested_return && !uses_record[i];
      continue;
    }
    const uint32_t from = in[i] & kUpdateBits;
    // A call takes one compare's flags alone: telling several apart would
    // cost a mark behind every compare and every call.
    if (self_call[i] && (from != in[i] || (from & (from - 1)) != 0)) continue;
    // The function writes the flags it does not read before anyone can
    // see them.
    const uint8_t unread = self_call[i] ? static_cast<uint8_t>(kAllFlags & ~nodes[i].exposed) : 0;
    nodes[i].exposed = 0;
    if (!from) continue;  // the record holds them
    const std::string guard = tested_return ? elsewhere : "";
    if (from == in[i] && (from & (from - 1)) == 0) {
      for (size_t k = 0; k < updates.size(); ++k)
        if (from == 1u << (k + 1)) plan.lines[i] = guard + DropFlagStores(updates[k], unread);
      continue;
    }
    std::string cases;
    for (size_t k = 0; k < updates.size(); ++k)
      if (from & (1u << (k + 1))) cases += " if (_kf == " + std::to_string(k + 1) + ") " + updates[k];
    plan.lines[i] = guard + "{" + cases + " }";
    tested |= in[i];
  }
  if (!tested) return plan;
  plan.keeps_source = true;
  for (size_t i = 0; i < n; ++i)
    if (!nodes[i].next.empty() && leaves[i] == Leaves::kSources && (gives[i] & tested)) plan.marks[i] = marks[i];
  return plan;
}

}  // namespace kestrune

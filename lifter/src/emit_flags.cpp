// The flags of a lifted function computed only where they can be read and
// kept in the function's own copies: the words' texts are in the body; their
// flag effects, control flow and the points where the register record can
// be seen give the live flags after each word. The stores of the others are
// dropped, and the copies go to the record before every point where it can
// be seen (and come back after calls, SVCs and hooks), so the record holds
// there what it would hold had every word written it.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "handed_flags.h"
#include "register_liveness.h"

namespace kestrune {
namespace {

uint64_t CallTarget(uint32_t w, uint64_t p) {
  uint64_t target = 0;
  DirectTarget(w, p, target);
  return target;
}

void AppendLine(std::string& body, const std::string& text) {
  body += "    ";
  body += text;
  body += '\n';
}

// The flags live before a node, from those live after it (as
// LiveFlagsAfter goes).
uint8_t LiveBefore(const FlagNode& node, uint8_t after) {
  const uint8_t on = static_cast<uint8_t>(node.reads | (after & ~node.writes));
  return node.exposes ? static_cast<uint8_t>(node.exposed | (node.passes ? on : 0)) : on;
}

// A branch's jump to the label of `target` inside the function.
std::string BranchJump(uint64_t target) { return "goto L_" + Hex(target) + ";"; }

}  // namespace

// Where a call through a register takes the full way (its target is not
// a plain callee, which writes the flags before it reads any): in front of
// that way's mark, or npos for any other text.
size_t FunctionEmitter::FullWayOfPlainCall(const std::string& text) {
  const size_t plain = text.find("RT_SLOT_PLAIN()");
  if (plain == std::string::npos) return plain;
  return text.find(SyncMark(SyncKind::kBeforeHelper, kAllRegisters), plain);
}

// Where a resolved jump table's way to the runtime begins: in front of
// that line's mark, or npos for any other text. The cases go on inside the
// function with the copies as they are; only that way shows the record.
size_t FunctionEmitter::DefaultWayOfTable(std::string_view text) {
  const size_t comment = text.find(kNotAKnownCase);
  if (comment == std::string_view::npos) return comment;
  const size_t line = text.rfind('\n', comment);
  const size_t begin = line == std::string_view::npos ? 0 : line + 1;
  return text.find_first_not_of(' ', begin);
}

// Whether the word is a resolved jump table whose flag stores go on its
// way to the runtime alone (DefaultWayOfTable).
bool FunctionEmitter::StoresOnTableWay(const WordSpan& span, const FlagNode& node, bool on_record) const {
  return node.exposes && !span.modded && !on_record &&
         DefaultWayOfTable(std::string_view(body_).substr(span.begin, span.end - span.begin)) != std::string_view::npos;
}

// Where a compare runs straight into a conditional branch inside the
// function, the flags live only where the branch is taken are computed on
// that way, from the operands the compare keeps, and not on the other.
// Returns the flags the compare itself must compute; `taken` gets the
// statement the branch runs before it jumps ("" for none).
uint8_t FunctionEmitter::FlagsOnTheTakenWay(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                            const std::vector<uint8_t>& live, const std::set<uint64_t>& labels,
                                            size_t i, std::string& taken) const {
  taken.clear();
  const uint8_t all = live[i];
  if (i + 2 >= spans.size() || nodes[i].exposes || nodes[i].writes != kAllFlags) return all;
  const WordSpan &compare = spans[i], &branch = spans[i + 1];
  const uint32_t w = image_.Word(branch.p);
  uint64_t target = 0;
  if (compare.modded || branch.modded || compare.last + 4 != branch.p || branch.last != branch.p ||
      !a64::IsBCond(w) || !DirectTarget(w, branch.p, target) || target < function_.start ||
      target >= function_.end || labels.count(branch.p) || nodes[i + 1].exposes ||
      spans[i + 2].p != branch.p + 4 || target == branch.p + 4)
    return all;
  size_t to = spans.size();
  for (size_t j : nodes[i + 1].next)
    if (spans[j].p == target) to = j;
  if (to == spans.size()) return all;
  const uint8_t on_fall_through = LiveBefore(nodes[i + 2], live[i + 2]) | nodes[i + 1].reads;
  const uint8_t only_taken = all & ~on_fall_through;
  if (!only_taken) return all;
  const std::string update = UpdateFromKeptOperands(body_.substr(compare.begin, compare.end - compare.begin));
  const std::string jump = BranchJump(target), branch_text = body_.substr(branch.begin, branch.end - branch.begin);
  const size_t jump_at = branch_text.find(jump);
  if (update.empty() || jump_at == std::string::npos || branch_text.find(jump, jump_at + 1) != std::string::npos)
    return all;
  taken = DropFlagStores(update, static_cast<uint8_t>(kAllFlags & ~only_taken));
  return on_fall_through & all;
}

// One node a span. A call or a tail call of a function whose summary is
// known exposes only the flags that function may read: it writes the others
// on every path before anyone can see them. So does a conditional branch
// to such a function where it is taken, and running on into one.
std::vector<FlagNode> FunctionEmitter::FlagNodes(const std::vector<WordSpan>& spans,
                                                 const RegisterSummaries* callees) const {
  std::vector<bool> exits;
  std::vector<std::vector<size_t>> next = Successors(spans, exits);
  std::vector<FlagNode> nodes(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    nodes[i] = FlagNodeOf(spans[i], callees);
    nodes[i].exits = exits[i];
    nodes[i].next = std::move(next[i]);
    if (callees != nullptr && nodes[i].exits) nodes[i].exit_live = callees->Of(RunOnTarget()).flags_read;
  }
  // A call whose callee may hand the flags back reads those live after it:
  // as exposed flags, the stores in front of it and the passes after this
  // see it as any call.
  if (std::any_of(nodes.begin(), nodes.end(), [](const FlagNode& node) { return node.hands_back; })) {
    const std::vector<uint8_t> live = LiveFlagsAfter(nodes);
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].hands_back) {
        nodes[i].exposed |= live[i];
        nodes[i].hands_back = false;
      }
  }
  return nodes;
}

// A span's flags, without where it goes.
FlagNode FunctionEmitter::FlagNodeOf(const WordSpan& span, const RegisterSummaries* callees) const {
  const uint32_t w = image_.Word(span.p);
  const std::string text = body_.substr(span.begin, span.end - span.begin);
  FlagNode node;
  FlagEffect effect = ArchFlagEffect(w);
  effect.reads &= ~span.folded_reads;
  node.reads = effect.reads | FlagsInText(text, false) | FlagsInText(span.helper_text, false);
  // A mod's word may set flags where the image's does not, or the other
  // way round: neither kills the flags.
  // A floating-point run's first word sets its compare's flags where the
  // run is kept; where it is not, the compare's own word sets them before
  // anything reads them.
  node.writes = span.modded ? 0 : static_cast<uint8_t>(effect.writes | span.run_flags);
  if (span.modded) node.reads = kAllFlags;
  node.exposes = ExposesRecord(text);
  uint64_t target = 0;
  const bool call = (w & 0xfc000000) == 0x94000000, jump = (w & 0xfc000000) == 0x14000000;
  const bool conditional = !call && !jump && DirectTarget(w, span.p, target);
  if (callees != nullptr && node.exposes && !span.modded && span.last == span.p && (call || jump || conditional) &&
      DirectTarget(w, span.p, target) && (call || target < function_.start || target >= function_.end) &&
      KnownFunction(target)) {
    const RegisterSummary& callee = callees->Of(target);
    // Not in a loop's body that holds loops of its own: there the flags
    // it spares are computed once a pass of the outer loop, and sparing
    // them only re-allocates the inner loops (`lu`'s elimination loop
    // took a move more a pass once its row swap's copy call read less).
    node.hands_back = call && callee.hands_back_flags && (InInnermostLoop(span.p) || !InLoop(span.p));
    node.exposed = node.hands_back ? callee.flags_read_at_calls : callee.flags_read;
    node.passes = conditional;
  }
  return node;
}

// The flags live at the function's start, with every call in front of their
// writes reading all: the flags read on the paths from the start up to a
// word that writes them (every flag-setting word writes all four).
uint8_t FunctionEmitter::FlagsReadAtEntry(const std::vector<WordSpan>& spans) const {
  if (spans.empty()) return kAllFlags;
  return FlagsReadFrom(spans, FlagNodes(spans, nullptr), 0, nullptr);
}

// The flags a direct call of the function reads: those read from the start
// up to a write, where a RET through the x30 the function was entered with
// (on every path to it) reads none but hands the caller's flags back to the
// call's next word (`hands_back`), whose own code the call's liveness reads.
uint8_t FunctionEmitter::FlagsReadAtCalls(const std::vector<WordSpan>& spans, bool& hands_back) const {
  hands_back = false;
  if (spans.empty()) return kAllFlags;
  const std::vector<FlagNode> nodes = FlagNodes(spans, nullptr);
  const uint8_t read = FlagsReadFrom(spans, nodes, 0, nullptr);
  if (!read) return read;
  const std::vector<bool> to_entry = ReturnsThroughStartX30(spans, nodes);
  std::vector<bool> seen(spans.size(), false);
  std::vector<size_t> pending{0};
  uint8_t found = 0;
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    const FlagNode& node = nodes[i];
    if (to_entry[i]) {
      hands_back = true;
      continue;
    }
    if (node.exposes || node.exits) {
      hands_back = false;
      return read;
    }
    found |= node.reads;
    if (node.writes == kAllFlags) continue;
    for (size_t j : node.next) pending.push_back(j);
  }
  return found;
}

// The same from the node `first` on (`nodes` without the callees'
// summaries); with `calls`, a direct call of a lifted function reads none
// but goes into it (its callee's reads at entry are the call's, and after
// it the flags are the callee's), and a walk past kMostWalked nodes reads
// all, so that a function of many calls is not walked once a call.
uint8_t FunctionEmitter::FlagsReadFrom(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                       size_t first, std::vector<uint64_t>* calls) const {
  constexpr size_t kMostWalked = 256;
  std::vector<bool> seen(spans.size(), false);
  std::vector<size_t> pending{first};
  uint8_t read = 0;
  size_t walked = 0;
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    if (calls != nullptr && ++walked > kMostWalked) return kAllFlags;
    const FlagNode& node = nodes[i];
    const uint32_t w = image_.Word(spans[i].p);
    uint64_t target = 0;
    if (calls != nullptr && node.exposes && !spans[i].modded && spans[i].last == spans[i].p &&
        (w & 0xfc000000) == 0x94000000 && DirectTarget(w, spans[i].p, target) && KnownFunction(target)) {
      calls->push_back(target);
      continue;
    }
    if (node.exposes || node.exits) return kAllFlags;
    read |= node.reads;
    if (node.writes == kAllFlags) continue;
    for (size_t j : node.next) pending.push_back(j);
  }
  return read;
}

// The flags stored on the ways into joins: a flag that one way in leaves
// dirty and another clean goes to the record on the first way where the
// paths on leave the function through words alone and not all write it
// again, or, at a join on no cycle, where every path on stores it before it
// is written again (at a return, a call whose callee reads it, a text on the
// record); so the clean ways neither load it at the start nor store it
// later. Per node, per successor.
// Adds them to `ways` from the dirty flags before each node (with the
// stores of `ways`); returns whether it added any. A jump table's node
// (`table`) stores on its way to the runtime alone: its cases go on inside
// the function.
bool FunctionEmitter::AddFlagJoinStores(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                        const std::vector<FlagSync>& syncs, const std::vector<uint8_t>& stores,
                                        const std::vector<bool>& on_record, const std::vector<bool>& table,
                                        const std::vector<uint8_t>& dirty, const std::vector<uint8_t>& live,
                                        uint8_t local, std::vector<std::vector<uint8_t>>& ways) const {
  const size_t n = nodes.size();
  std::vector<std::vector<size_t>> next(n);
  std::vector<uint8_t> out(n), clean_somewhere(n, 0);
  std::vector<unsigned> ways_in(n, 0);
  for (size_t i = 0; i < n; ++i) {
    next[i] = nodes[i].next;
    out[i] = static_cast<uint8_t>((dirty[i] & ~syncs[i].cleans) | syncs[i].dirties);
    for (size_t k = 0; k < next[i].size(); ++k) {
      ++ways_in[next[i][k]];
      const uint8_t stored = k < ways[i].size() ? ways[i][k] : 0;
      clean_somewhere[next[i][k]] |= static_cast<uint8_t>(~(out[i] & ~stored));
    }
  }
  // The flags every path on stores before writing them (a greatest fixed
  // point: a loop that stores none keeps none).
  std::vector<uint8_t> ahead(n, kAllFlags);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      uint8_t after = nodes[i].exits ? nodes[i].exit_live : kAllFlags;
      for (size_t j : next[i]) after &= ahead[j];
      uint8_t in = static_cast<uint8_t>(after & ~nodes[i].writes);
      if (table[i]) in = static_cast<uint8_t>(in & stores[i]);
      else if (nodes[i].exposes) in = stores[i];
      else if (on_record[i]) in = static_cast<uint8_t>(stores[i] | (after & ~syncs[i].cleans));
      if (in != ahead[i]) {
        ahead[i] = in;
        changed = true;
      }
    }
  }
  // The nodes from which every path leaves the function (a return, a jump
  // out, running on past the end) through words alone, and the flags each
  // such path writes for certain: there a flag goes on the dirty way unless
  // every path on writes it again, as the way out stores it on the others.
  std::vector<bool> to_exit(n, false);
  std::vector<uint8_t> must(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      if (to_exit[i] || on_record[i]) continue;
      const bool leaves = !table[i] && (nodes[i].exposes ? IsUnconditionalTransfer(image_.Word(spans[i].last))
                                                         : nodes[i].exits && next[i].empty());
      bool all = !next[i].empty() && (!nodes[i].exposes || table[i]) && !nodes[i].exits;
      uint8_t written = kAllFlags;
      for (size_t j : next[i]) {
        all = all && to_exit[j];
        written &= must[j];
      }
      if (!leaves && !all) continue;
      to_exit[i] = true;
      // The way to the runtime writes none of them.
      must[i] = leaves || table[i] ? 0 : static_cast<uint8_t>(written | nodes[i].writes);
      changed = true;
    }
  }
  const std::vector<bool> cycle = OnCycles(next);
  bool added = false;
  for (size_t i = 0; i < n; ++i) {
    if (on_record[i] || nodes[i].exposes) continue;
    const std::string_view text = std::string_view(body_).substr(spans[i].begin, spans[i].end - spans[i].begin);
    for (size_t k = 0; k < next[i].size(); ++k) {
      const size_t j = next[i][k];
      const uint8_t on = to_exit[j] ? static_cast<uint8_t>(~must[j]) : cycle[j] ? 0 : ahead[j];
      // Only flags live at the join, which the words compute.
      const FlagNode& at = nodes[j];
      const uint8_t used = static_cast<uint8_t>(at.reads | (live[j] & ~at.writes));
      const uint8_t live_in = at.exposes ? static_cast<uint8_t>(at.exposed | (at.passes ? used : 0)) : used;
      const uint8_t wanted = local & out[i] & clean_somewhere[j] & on & live_in;
      if (ways_in[j] < 2 || !wanted || !WayTakesStores(text, spans[i], spans[j].p)) continue;
      ways[i].resize(next[i].size(), 0);
      added = added || (wanted & ~ways[i][k]);
      ways[i][k] |= wanted;
    }
  }
  return added;
}

void FunctionEmitter::KeepFlagsInLocals(std::vector<WordSpan>& spans) {
  std::vector<FlagNode> nodes = FlagNodes(spans, summaries_);
  uint8_t local = 0;
  for (const FlagNode& node : nodes) local |= node.writes;
  // A native attempt's fallback that takes flags back after its helper
  // names their copies, wherever its word stands (a mod's alternative too).
  for (const WordSpan& span : spans) local |= FlagsLoadedInText(body_.substr(span.begin, span.end - span.begin));
  end_flag_stores_ = 0;
  if (!local) return;
  // What each word does to the copies. Shared helpers, mods' alternatives
  // and texts that leave a flag the word reads or writes to a function they
  // call use the record: the copies they read go there before, the ones
  // they write come back after. Where the record can be seen all go there.
  // A helper that reads no flag, behind a native attempt that sets the
  // flags the helper writes, which the text takes back after it (FCMP's),
  // leaves its word on the copies.
  std::vector<bool> uses_record(spans.size(), false);
  for (size_t i = 0; i < spans.size(); ++i) {
    const WordSpan& span = spans[i];
    const std::string text = body_.substr(span.begin, span.end - span.begin);
    FlagEffect effect = ArchFlagEffect(image_.Word(span.p));
    effect.reads &= ~span.folded_reads;
    const uint8_t helper_writes = FlagsInText(span.helper_text, true);
    const bool helper_on_record = !span.helper_text.empty() && (FlagsInText(span.helper_text, false) ||
                                                                (helper_writes & ~FlagsLoadedInText(text)));
    uses_record[i] = span.modded || helper_on_record || (effect.writes & ~FlagsInText(text, true)) ||
                     (effect.reads & ~FlagsInText(text, false));
  }
  // The returns that need not store the flags read none.
  ReturnFlags returns = DeferredReturnFlags(spans, nodes, uses_record);
  // The calls of itself that hand the flags mark their statement instead.
  const HandedFlagPlan handed = HandedFlags(spans, nodes, uses_record, returns.lines, local);
  for (size_t i = 0; i < handed.calls.size(); ++i)
    if (handed.calls[i]) returns.lines[i] = handed.call_line;
  const std::vector<uint8_t> live = LiveFlagsAfter(nodes);
  std::vector<uint8_t> stores(spans.size(), 0), loads(spans.size(), 0);
  std::vector<FlagSync> syncs(spans.size());
  std::vector<bool> table(spans.size(), false);
  for (size_t i = 0; i < spans.size(); ++i) {
    const WordSpan& span = spans[i];
    const FlagNode& node = nodes[i];
    table[i] = StoresOnTableWay(span, node, uses_record[i]);
    if (table[i]) {
      // Stored on the way to the runtime alone: the cases keep the copies.
      stores[i] = node.exposed;
      continue;
    }
    if (node.exposes || span.modded) {
      stores[i] = span.modded ? kAllFlags : node.exposed;
      // Where a branch out is not taken nothing came back: the copies
      // stored are the record's, the others still differ.
      loads[i] = node.passes ? stores[i] : kAllFlags;
    } else if (uses_record[i]) {
      stores[i] = node.reads;
      loads[i] = node.writes | FlagsInText(span.helper_text, true);
    }
    syncs[i].cleans = stores[i] | loads[i];
    if (!uses_record[i] && !node.exposes) syncs[i].dirties = node.writes;
  }
  // A way's stores can leave the next join clean on that way too.
  std::vector<std::vector<uint8_t>> way_stores(spans.size());
  // The ways into returns that set x0 to zero store the flags behind a test
  // of where the return goes.
  const std::vector<std::vector<bool>> guarded = ZeroReturnWays(spans, nodes, uses_record);
  for (size_t i = 0; i < spans.size(); ++i)
    for (size_t k = 0; k < guarded[i].size(); ++k)
      if (guarded[i][k]) {
        way_stores[i].resize(nodes[i].next.size(), 0);
        way_stores[i][k] = local;
      }
  std::vector<uint8_t> dirty = DirtyFlagsBefore(nodes, syncs, &way_stores);
  while (AddFlagJoinStores(spans, nodes, syncs, stores, uses_record, table, dirty, live, local, way_stores))
    dirty = DirtyFlagsBefore(nodes, syncs, &way_stores);
  // The copies each word's own text reads before they are written or
  // replaced (after a call, an SVC, a hook or a helper): the only ones that
  // must come back from the record. The stores into the record read the
  // copies too: where ways join, a copy one way left written goes to the
  // record on the others as well, so it comes back after their calls.
  std::vector<FlagNode> copy_uses = nodes;
  for (size_t i = 0; i < spans.size(); ++i) {
    FlagNode& use = copy_uses[i];
    const uint32_t w = image_.Word(spans[i].p);
    uint64_t target = 0;
    // A branch out of the function changes nothing where it is not taken.
    const bool branch = (w & 0xfc000000) != 0x94000000 && DirectTarget(w, spans[i].p, target);
    if (uses_record[i]) use.reads = 0;
    use.reads |= local & dirty[i] & stores[i];
    if (uses_record[i] || (nodes[i].exposes && !branch && !table[i])) use.writes = loads[i];
    use.exposes = false;
    use.exit_live = local & nodes[i].exit_live;
  }
  const std::vector<uint8_t> copies_read = LiveFlagsAfter(copy_uses);
  const std::set<uint64_t> labels = Labels();
  // The guarded ways' stores, while the words' texts are still in body_.
  // Where such a way is a branch's taken one behind its compare, the
  // compare's copies move onto the branch's other way (`on_from_kept`).
  std::vector<std::vector<std::string>> zero_stores(spans.size());
  std::vector<std::string> on_from_kept(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint8_t out = static_cast<uint8_t>((dirty[i] & ~syncs[i].cleans) | syncs[i].dirties);
    for (size_t k = 0; k < guarded[i].size() && k < way_stores[i].size(); ++k)
      if (guarded[i][k] && (way_stores[i][k] & out)) {
        zero_stores[i].resize(guarded[i].size());
        std::string update;
        zero_stores[i][k] = ZeroReturnStores(spans, nodes, labels, i, k, way_stores[i][k] & out, &update);
        if (!update.empty()) on_from_kept[i] = update;
      }
  }
  // The copies start as the record's flags, before any label.
  std::string body = body_.substr(0, frame_end_);
  std::string taken;  // the update the next word's branch runs where taken
  // The words a compare's branch may be decided across (DecideBranchInCompare).
  std::vector<bool> quiet(spans.size());
  for (size_t k = 0; k < spans.size(); ++k)
    quiet[k] = !uses_record[k] && !nodes[k].exposes && !spans[k].modded && spans[k].last == spans[k].p &&
               returns.marks[k].empty() && (handed.front.empty() || !handed.front[k]);
  std::string moved_copies;  // the compare's copies, behind the next word
  AppendLine(body, FlagLocals(local));
  if (returns.keeps_source) AppendLine(body, "unsigned _kf=0;");
  size_t copied = frame_end_;
  for (size_t i = 0; i < spans.size(); ++i) {
    WordSpan& span = spans[i];
    const FlagNode& node = nodes[i];
    const uint32_t w = image_.Word(span.p);
    body.append(body_, copied, span.begin - copied);
    copied = span.end;
    size_t begin = body.size();
    std::string text = body_.substr(span.begin, span.end - span.begin);
    if (node.exits)
      end_flag_stores_ = local & node.exit_live & ((dirty[i] & ~syncs[i].cleans) | syncs[i].dirties);
    if (!taken.empty()) {
      // The branch of the compare before: its jump (there once) gets the update.
      uint64_t target = 0;
      DirectTarget(w, span.p, target);
      const std::string jump = BranchJump(target);
      text.replace(text.find(jump), jump.size(), "{ " + taken + " " + jump + " }");
      taken.clear();
    }
    uint8_t computed = live[i];
    if (!uses_record[i] && i + 1 < spans.size() && !uses_record[i + 1])
      computed = FlagsOnTheTakenWay(spans, nodes, live, labels, i, taken);
    std::string on_way;  // the copies computed behind the branch instead
    if (i + 1 < spans.size() && !on_from_kept[i + 1].empty() && taken.empty() && !uses_record[i]) {
      on_way = FlagsToLocals(DropFlagStores(on_from_kept[i + 1], kAllFlags & ~computed), local);
      computed = 0;
    }
    if (i > 0 && !moved_copies.empty()) {
      text += "    " + moved_copies + "\n";
      moved_copies.clear();
    }
    moved_copies = on_way;
    if (!uses_record[i]) text = FlagsToLocals(DropFlagStores(text, node.writes & ~computed), local);
    if (uses_record[i] || node.exposes) {
      const size_t full_way = uses_record[i] ? std::string::npos : FullWayOfPlainCall(text);
      if (table[i]) {
        if (local & dirty[i] & stores[i]) text.insert(DefaultWayOfTable(text), FlagCopies(local & dirty[i] & stores[i], true));
        body += text;
      } else if (full_way != std::string::npos) {
        // A plain callee overwrites them all: only the full way stores them
        // (or computes them from a compare's kept operands).
        if (local & dirty[i] & stores[i])
          text.insert(full_way, FlagCopies(local & dirty[i] & stores[i], true) + " ");
        if (!returns.lines[i].empty()) text.insert(full_way, returns.lines[i] + " ");
        if (FlagsDeadAtReturn(span.p + 4)) text.insert(text.find('\n') + 1, "    " + FlagsDeadAtStore(span.p + 4) + "\n");
        body += text;
      } else {
        // The copies go to the record after the word's comment line.
        size_t comment = span.modded ? 0 : text.find('\n') + 1;
        body.append(text, 0, comment);
        const uint8_t stored = local & dirty[i] & stores[i];
        if (stored && returns.in_copies[i])
          text.insert(ReturnMarkEnd(text), returns.elsewhere + "{ " + FlagCopies(stored, true) + " } ");
        else if (stored && !returns.handing[i].empty())
          AppendLine(body, MarkedOtherCall(Hex(CallTarget(w, span.p)), returns.handing[i], FlagCopies(stored, true)));
        else if (stored)
          AppendLine(body, FlagCopies(stored, true));
        // A return computes them behind its registers' stores, a call in
        // front of its word.
        const size_t mark_end = returns.lines[i].empty() ? std::string::npos : ReturnMarkEnd(text);
        if (!returns.lines[i].empty() && mark_end == std::string::npos) AppendLine(body, returns.lines[i]);
        else if (!returns.lines[i].empty()) text.insert(mark_end, returns.lines[i] + " ");
        body.append(text, comment, std::string::npos);
      }
      // After a call, an SVC, a hook or a helper the record holds the
      // flags to go on with; a conditional branch out of the function
      // returns at once when taken and changes nothing otherwise.
      uint64_t target = 0;
      bool branch = (w & 0xfc000000) != 0x94000000 && DirectTarget(w, span.p, target);
      uint8_t after = local & copies_read[i] & loads[i];
      if (after && !IsUnconditionalTransfer(w) && !(node.exposes && branch))
        AppendLine(body, FlagCopies(after, false));
    } else {
      const uint8_t out = static_cast<uint8_t>((dirty[i] & ~syncs[i].cleans) | syncs[i].dirties);
      for (size_t k = 0; k < way_stores[i].size(); ++k) {
        if (!(way_stores[i][k] & out)) continue;
        const bool guard = k < zero_stores[i].size() && !zero_stores[i][k].empty();
        const std::string stores = guard ? zero_stores[i][k] : FlagCopies(way_stores[i][k] & out, true);
        AddStoresOnWay(text, spans[node.next[k]].p, stores);
      }
      for (size_t k = 0; !handed.ways.empty() && k < handed.ways[i].size(); ++k)
        if (handed.ways[i][k]) AddStoresOnWay(text, spans[node.next[k]].p, handed.stores);
      // A compare's branch, with no flag live behind it, is decided in the
      // compare's text.
      if (!live[i]) {
        DecideBranchInCompare(spans, nodes, quiet, labels, i, body, text);
        begin = body.size();
      }
      body += text;
    }
    // The handed flags go to the record behind the word's comment line.
    if (!handed.front.empty() && handed.front[i]) {
      const size_t comment = span.modded ? begin : body.find('\n', begin) + 1;
      body.insert(comment == 0 || comment > body.size() ? begin : comment, "    " + handed.stores + "\n");
    }
    if (!returns.marks[i].empty()) AppendLine(body, returns.marks[i]);
    span.begin = begin;
    span.end = body.size();
  }
  body.append(body_, copied, std::string::npos);
  body_ = std::move(body);
}

}  // namespace kestrune

// What a function's returns must store, from its callers' code after the
// calls. A function that calls nothing but lifted functions, directly, and
// returns only through x30 tests where it returns: where that is the word
// after one of its known direct calls, the copies that the code there
// overwrites before anything can read them need not reach the record. The callers' code is read as it is: their
// own returns, unknown calls and the runtime read every register, so does
// their resume check after any call but of a function that also never
// writes x30 (which comes back to the word after the call that entered it,
// and so never takes it). A function that reloads x30 may return elsewhere:
// the resume check behind its call reads every register, but for the
// call's own site, which the return's test picks only where it returns
// there.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "register_liveness.h"

namespace kestrune {
namespace {

// A function whose returns the pass may trim, each testing where it goes:
// no calls but direct ones of lifted functions, no tail calls, no runtime,
// every RET through x30. A call's resume check that fails returns with the
// callee's return address, tested as a return's.
bool TestsItsReturn(const RegisterFlow& flow, const std::map<uint64_t, RegisterFlow>& functions) {
  if (!flow.returns_by_x30) return false;
  for (const RegisterOp& op : flow.ops) {
    if (op.kind == RegisterOp::kRecord || op.kind == RegisterOp::kStore) return false;
    if (op.kind != RegisterOp::kMark || HelperMark(op.sync)) continue;
    const bool direct_call = op.sync == SyncKind::kBeforeCall || op.sync == SyncKind::kAfterCall;
    if (direct_call && functions.count(op.target)) continue;
    if (op.sync != SyncKind::kReturn) return false;
  }
  return true;
}

// One whose resume checks never fail: it never writes x30 either.
bool ReturnsToItsCaller(const RegisterSummaries& summaries, uint64_t start) {
  constexpr RegisterMask kX30 = RegisterMask{1} << 30;
  return (summaries.Of(start).writes & kX30) == 0;
}

// For each op of a block, the callee of the call whose resume check it is
// (a return mark with the call's return address as its target, behind the
// call's after mark with only text between), or kRuntime.
std::vector<uint64_t> ResumedCallees(const RegisterFlow& flow, uint32_t begin, uint32_t end) {
  std::vector<uint64_t> callee(end - begin, kRuntime);
  uint64_t last = kRuntime;
  for (uint32_t k = begin; k < end; ++k) {
    const RegisterOp& op = flow.ops[k];
    if (op.kind == RegisterOp::kText) continue;
    if (op.kind == RegisterOp::kMark && op.sync == SyncKind::kAfterCall) {
      last = op.target;
      continue;
    }
    if (op.kind == RegisterOp::kMark && op.sync == SyncKind::kReturn && op.target != kRuntime) callee[k - begin] = last;
    last = kRuntime;
  }
  return callee;
}

struct Site {
  uint64_t return_address = 0;
  RegisterMask live = 0;
};

// The registers the caller's code may read after each of its direct calls
// of a tested function, by callee; `trimmed` are those that never fail the
// resume check.
void SitesOf(const RegisterFlow& flow, const RegisterSummaries& summaries, const std::set<uint64_t>& tested,
             const std::set<uint64_t>& trimmed, std::map<uint64_t, std::vector<Site>>& sites) {
  const size_t blocks = flow.blocks.size();
  std::vector<RegisterMask> live_in(blocks, 0);
  std::map<std::pair<uint64_t, uint64_t>, RegisterMask> found;  // (callee, return address)
  std::vector<std::vector<uint64_t>> resumed_by_block(blocks);
  for (size_t i = 0; i < blocks; ++i)
    resumed_by_block[i] = ResumedCallees(flow, i ? flow.blocks[i - 1].ops_end : 0, flow.blocks[i].ops_end);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = blocks; i-- > 0;) {
      const RegisterFlow::Block& block = flow.blocks[i];
      const uint32_t ops_begin = i ? flow.blocks[i - 1].ops_end : 0, next_begin = i ? flow.blocks[i - 1].next_end : 0;
      const std::vector<uint64_t>& resumed = resumed_by_block[i];
      RegisterMask live = block.exits ? kAllRegisters : 0;
      for (uint32_t k = next_begin; k < block.next_end; ++k) live |= live_in[flow.next[k]];
      uint64_t return_address = kRuntime;  // of the resume check behind the op
      RegisterMask site_live = 0;  // where that check holds
      for (uint32_t k = block.ops_end; k-- > ops_begin;) {
        const RegisterOp& op = flow.ops[k];
        if (op.kind == RegisterOp::kText) {
          live = (live & ~op.must) | op.read;
          continue;
        }
        if (op.kind == RegisterOp::kRecord) {
          live |= op.read;
        } else if (op.kind == RegisterOp::kStore || op.sync == SyncKind::kAfterHelper) {
          // The record keeps its values; the helper may not run.
        } else if (op.sync == SyncKind::kBeforeHelper) {
          live |= op.target;
        } else if (op.sync == SyncKind::kBeforeCall) {
          live |= summaries.Of(op.target).site_reads;
        } else if (op.sync == SyncKind::kAfterCall) {
          if (tested.count(op.target) && return_address != kRuntime) found[{op.target, return_address}] |= site_live;
          const RegisterSummary& callee = summaries.Of(op.target);
          live &= ~(callee.writes & ~callee.reads);
        } else if (op.sync == SyncKind::kReturn && op.target != kRuntime && tested.count(resumed[k - ops_begin])) {
          return_address = op.target;
          site_live = live;
          // Where it fails, the callee came out elsewhere: the record is read
          // whole, with what the callee did not write on that way (its site
          // reads) as the call found it.
          if (!trimmed.count(resumed[k - ops_begin])) live |= ~summaries.Of(resumed[k - ops_begin]).writes;
          continue;
        } else {
          live = kAllRegisters;  // a return, a tail call or a resume check
        }
        return_address = kRuntime;
      }
      if (live != live_in[i]) {
        live_in[i] = live;
        changed = true;
      }
    }
  }
  for (const auto& [key, live] : found) sites[key.first].push_back({key.second, live});
}

// The same for the calls through a register: their callees are not known,
// so the return addresses whose code writes the flags first go into one
// variable before each such call, and a plain function's returns test it.
// Any return may test it (whatever it holds is such an address); those of
// the plain functions (what such a call calls on its short way) do, but
// where a direct call of the function reads the flags after it (`read`):
// the function is then mostly called directly, where the test costs about
// as much as the stores it spares.
void SolveSlotFlagSites(const std::map<uint64_t, RegisterFlow>& functions, const std::set<uint64_t>& read,
                        RegisterSummaries& summaries) {
  std::vector<uint64_t>& dead = summaries.flags_dead_slot_sites;
  dead.clear();
  for (const auto& [start, flow] : functions)
    for (const RegisterFlow::CallFlags& call : flow.slot_flags)
      if (!call.live) dead.push_back(call.return_address);
  std::sort(dead.begin(), dead.end());
  if (dead.empty()) return;
  for (const auto& [start, flow] : functions) {
    RegisterSummary summary = summaries.Of(start);
    if (!IsPlainCallee(summary) || read.count(start)) continue;
    summary.flags_dead_at_slots = true;
    summaries.Set(start, summary);
  }
}

// The return addresses whose code overwrites the flags where x0 is zero,
// for the returns of each function that set x0 to zero: its direct calls'
// and, as its returns go where theirs would, its tail callers'. Any such
// address will do for any return, so the list need not be whole.
void SolveZeroFlagSites(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries) {
  std::map<uint64_t, std::set<uint64_t>> sites, tail_callers;
  for (const auto& [start, flow] : functions) {
    for (const RegisterFlow::CallFlags& call : flow.call_flags)
      if (call.dead_where_zero) sites[call.callee].insert(call.return_address);
    for (const RegisterOp& op : flow.ops)
      if (op.kind == RegisterOp::kMark && op.sync == SyncKind::kTailCall && functions.count(op.target))
        tail_callers[op.target].insert(start);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [callee, callers] : tail_callers)
      for (uint64_t caller : callers) {
        if (caller == callee || !sites.count(caller)) continue;
        std::set<uint64_t>& to = sites[callee];
        for (uint64_t site : sites[caller])
          if (to.size() < kMostReturnSites && to.insert(site).second) changed = true;
      }
  }
  for (const auto& [start, found] : sites) {
    if (!functions.count(start)) continue;
    RegisterSummary summary = summaries.Of(start);
    summary.zero_flag_sites.assign(found.begin(), found.end());
    if (summary.zero_flag_sites.size() > kMostReturnSites) summary.zero_flag_sites.resize(kMostReturnSites);
    summaries.Set(start, summary);
  }
}

}  // namespace

void SolveExitKeeps(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries) {
  std::set<uint64_t> tested, trimmed;
  for (const auto& [start, flow] : functions) {
    if (!TestsItsReturn(flow, functions)) continue;
    tested.insert(start);
    if (ReturnsToItsCaller(summaries, start)) trimmed.insert(start);
  }
  if (tested.empty()) return;
  // A call the flows do not show (an indirect one, or the runtime's)
  // returns to no known site, where every dirty copy is stored.
  std::map<uint64_t, std::vector<Site>> sites;
  for (const auto& [start, flow] : functions) SitesOf(flow, summaries, tested, trimmed, sites);
  for (const auto& [start, found] : sites) {
    if (found.size() > kMostReturnSites) continue;
    RegisterSummary summary = summaries.Of(start);
    summary.exit_keep = 0;
    for (const Site& site : found) {
      summary.return_sites.push_back(site.return_address);
      summary.exit_keep |= site.live;
    }
    summaries.Set(start, summary);
  }
}

// The flags are simpler than the registers: a return to an address whose
// code writes them before it can read them leaves nothing anyone can see,
// however the function was entered, and a call's flags are the callee's
// on every path out of it, so no other site depends on them.
void SolveFlagSites(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries) {
  std::map<uint64_t, std::vector<uint64_t>> sites;
  std::set<uint64_t> read;
  for (const auto& [start, flow] : functions)
    for (const RegisterFlow::CallFlags& call : flow.call_flags) {
      const bool callee_reads = std::any_of(call.through.begin(), call.through.end(),
                                            [&summaries](uint64_t f) { return summaries.Of(f).flags_read != 0; });
      if (call.live || callee_reads) read.insert(call.callee);
      sites[call.callee].push_back(call.return_address);
    }
  for (auto& [start, found] : sites) {
    if (read.count(start) || found.size() > kMostReturnSites || !functions.count(start)) continue;
    RegisterSummary summary = summaries.Of(start);
    summary.flag_sites = std::move(found);
    summaries.Set(start, summary);
  }
  SolveSlotFlagSites(functions, read, summaries);
  SolveZeroFlagSites(functions, summaries);
}

}  // namespace kestrune

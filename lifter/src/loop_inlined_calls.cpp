// Functions inlined always into the one loop that calls them. A function
// that calls another is kept out of its callers (emit.cpp, kNotInlined), as
// copies of library pieces spare no call; but where its only call stands
// on a loop of its caller, every turn pays the call itself: the host frame,
// the stores of its arguments and their loads behind the trace point.
// Inlined there, it is compiled once more, in that one place. A function
// that takes the floating-point gate state stays out: `cubic`'s `cos`,
// copied into `main`'s loop over the cubics, cost that loop more than the
// call (+0.3 % host instructions, 2.6 % slower by turns).
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "emit_output.h"
#include "register_liveness.h"

namespace kestrune {
namespace {

// The blocks that run next after block `b`.
std::vector<uint32_t> NextBlocksOf(const RegisterFlow& flow, uint32_t b) {
  const uint32_t from = b == 0 ? 0 : flow.blocks[b - 1].next_end;
  return std::vector<uint32_t>(flow.next.begin() + from, flow.next.begin() + flow.blocks[b].next_end);
}

// Whether block `b` can run again after itself.
bool BlockOnCycle(const RegisterFlow& flow, uint32_t b) {
  std::vector<bool> seen(flow.blocks.size(), false);
  std::vector<uint32_t> work = NextBlocksOf(flow, b);
  while (!work.empty()) {
    const uint32_t k = work.back();
    work.pop_back();
    if (k == b) return true;
    if (k >= seen.size() || seen[k]) continue;
    seen[k] = true;
    for (uint32_t n : NextBlocksOf(flow, k)) work.push_back(n);
  }
  return false;
}

bool FlowHasCycle(const RegisterFlow& flow) {
  for (uint32_t b = 0; b < flow.blocks.size(); ++b)
    if (BlockOnCycle(flow, b)) return true;
  return false;
}

// One direct call of a lifted function: who calls, and from which block.
struct LoopCallSite {
  uint64_t caller = 0;
  uint32_t block = 0;
};

}  // namespace

std::set<uint64_t> InlinedIntoLoops(const std::map<uint64_t, RegisterFlow>& flows, const Analysis& analysis,
                                    const std::set<uint64_t>& dispatched) {
  std::map<uint64_t, std::vector<LoopCallSite>> calls;
  std::set<uint64_t> tail_called;
  for (const auto& [start, flow] : flows) {
    uint32_t op = 0;
    for (uint32_t b = 0; b < flow.blocks.size(); ++b)
      for (; op < flow.blocks[b].ops_end; ++op) {
        const RegisterOp& o = flow.ops[op];
        if (o.kind != RegisterOp::kMark || o.target == kRuntime) continue;
        if (o.sync == SyncKind::kBeforeCall) calls[o.target].push_back({start, b});
        if (o.sync == SyncKind::kTailCall) tail_called.insert(o.target);
      }
  }
  std::set<uint64_t> inlined;
  for (const Function& f : analysis.functions) {
    const auto site = calls.find(f.start);
    const auto own = flows.find(f.start);
    if (site == calls.end() || site->second.size() != 1 || own == flows.end() || tail_called.count(f.start) ||
        dispatched.count(f.start) || (f.end - f.start) / 4 > kMostInlinedIntoLoopWords)
      continue;
    const LoopCallSite& call = site->second.front();
    if (call.caller == f.start || own->second.takes_gate || FlowHasCycle(own->second)) continue;
    if (BlockOnCycle(flows.at(call.caller), call.block)) inlined.insert(f.start);
  }
  return inlined;
}

}  // namespace kestrune

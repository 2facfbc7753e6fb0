// The functions that write no memory, over the call graph.
#include "memory_stores.h"

#include <algorithm>
#include <set>
#include <vector>

namespace kestrune {
namespace {

// Whether an op leaves the function's own words for code that may store:
// a helper, the runtime, or a lifted function not (or no longer) known
// to store nothing.
bool MayStore(const RegisterOp& op, const std::set<uint64_t>& quiet) {
  if (op.kind != RegisterOp::kMark) return false;
  if (HelperMark(op.sync)) return true;
  switch (op.sync) {
    case SyncKind::kBeforeCall:
    case SyncKind::kAfterCall:
    case SyncKind::kTailCall:
      return op.target == kRuntime || !quiet.count(op.target);
    default:
      return false;  // a return
  }
}

}  // namespace

void SolveMemoryStores(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries) {
  std::set<uint64_t> quiet;
  for (const auto& [start, flow] : functions)
    if (!flow.stores_memory) quiet.insert(start);
  // Dropping only, from all that store nothing themselves: what stays calls
  // none but each other, so no call from it ever reaches a store.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = quiet.begin(); it != quiet.end();) {
      const std::vector<RegisterOp>& ops = functions.at(*it).ops;
      if (std::none_of(ops.begin(), ops.end(), [&](const RegisterOp& op) { return MayStore(op, quiet); })) {
        ++it;
        continue;
      }
      it = quiet.erase(it);
      changed = true;
    }
  }
  for (uint64_t start : quiet) {
    RegisterSummary summary = summaries.Of(start);
    summary.stores_memory = false;
    summaries.Set(start, summary);
  }
}

}  // namespace kestrune

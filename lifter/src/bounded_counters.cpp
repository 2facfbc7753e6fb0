#include "bounded_counters.h"

#include <optional>
#include <vector>

#include "a64.h"

namespace kestrune {
namespace {

using Predecessors = std::map<uint64_t, std::set<uint64_t>>;

Predecessors PredecessorsOf(const WordSuccessors& successors) {
  Predecessors predecessors;
  for (const auto& [from, tos] : successors)
    for (const uint64_t to : tos) predecessors[to].insert(from);
  return predecessors;
}

// The words reachable from `from` (itself only by a way back) through
// `allowed` words (all where null), never taking the way `cut_from` ->
// `cut_to`.
std::set<uint64_t> Reachable(uint64_t from, const WordSuccessors& successors, const std::set<uint64_t>* allowed,
                             uint64_t cut_from, uint64_t cut_to) {
  std::set<uint64_t> seen;
  std::vector<uint64_t> work{from};
  while (!work.empty()) {
    const uint64_t p = work.back();
    work.pop_back();
    const auto found = successors.find(p);
    if (found == successors.end()) continue;
    for (const uint64_t to : found->second) {
      if ((p == cut_from && to == cut_to) || (allowed && !allowed->count(to))) continue;
      if (seen.insert(to).second) work.push_back(to);
    }
  }
  return seen;
}

// The words of `within` from which `to` is reached inside `within`.
std::set<uint64_t> Reaching(uint64_t to, const Predecessors& predecessors, const std::set<uint64_t>& within) {
  std::set<uint64_t> seen{to};
  std::vector<uint64_t> work{to};
  while (!work.empty()) {
    const uint64_t p = work.back();
    work.pop_back();
    const auto found = predecessors.find(p);
    if (found == predecessors.end()) continue;
    for (const uint64_t from : found->second)
      if (within.count(from) && seen.insert(from).second) work.push_back(from);
  }
  return seen;
}

bool IsStepUp(uint32_t w, unsigned reg) {
  return a64::IsAddImm64(w) && a64::Imm12(w) == 1 && a64::Rd(w) == reg && a64::Rn(w) == reg;
}

// The loop closed by the B.EQ or B.NE at `exit` with `counter` counting,
// if its shape is one.
std::optional<CountedUpLoop> LoopAt(const Image& image, uint64_t start, uint64_t exit, uint64_t head,
                                    unsigned counter, unsigned bound, const WordSuccessors& successors,
                                    const Predecessors& predecessors) {
  CountedUpLoop loop{head, exit, 0, counter, bound, {}};
  const std::set<uint64_t> from_head = Reachable(head, successors, nullptr, exit, head);
  if (from_head.count(head) || !from_head.count(exit)) return std::nullopt;
  loop.body = Reaching(exit, predecessors, from_head);
  loop.body.insert(head);
  std::optional<uint64_t> step;
  for (const uint64_t p : loop.body) {
    if (p == start) return std::nullopt;  // entered by the function's callers
    if (p != head)
      for (const uint64_t from : predecessors.at(p))
        if (!loop.body.count(from)) return std::nullopt;
    if (IsStepUp(image.Word(p), counter)) {
      if (step) return std::nullopt;
      step = p;
    }
  }
  // A way that skips the step leaves the counter as it was, still below.
  if (!step || Reachable(*step, successors, &loop.body, exit, head).count(*step)) return std::nullopt;
  loop.step = *step;
  return loop;
}

}  // namespace

std::set<uint64_t> EnteredOnlyFromAbove(uint64_t start, const WordSuccessors& successors) {
  std::set<uint64_t> words;
  for (const auto& [p, froms] : PredecessorsOf(successors))
    if (p != start && froms.size() == 1 && *froms.begin() == p - 4) words.insert(p);
  return words;
}

std::vector<CountedUpLoop> CountedUpLoopsOf(const Image& image, uint64_t start, const WordSuccessors& successors) {
  const Predecessors predecessors = PredecessorsOf(successors);
  const std::set<uint64_t> from_above = EnteredOnlyFromAbove(start, successors);
  std::vector<CountedUpLoop> loops;
  for (const auto& [exit, tos] : successors) {
    const uint32_t w = image.Word(exit);
    if (!a64::IsBCond(w) || (w & 0xe) != 0 || !from_above.count(exit)) continue;
    const uint32_t compare = image.Word(exit - 4);
    const unsigned rn = a64::Rn(compare), rm = a64::Rm(compare);
    if (!a64::IsCompareRegisters64(compare) || rn == 31 || rm == 31 || rn == rm) continue;
    const uint64_t target = a64::BranchFieldTarget(exit, a64::Bits(w, 5, 19), 19);
    const uint64_t head = (w & 1) ? target : exit + 4;  // the unequal way
    if (target == exit + 4) continue;
    for (const auto& [counter, bound] : {std::pair{rn, rm}, std::pair{rm, rn}})
      if (auto loop = LoopAt(image, start, exit, head, counter, bound, successors, predecessors))
        loops.push_back(std::move(*loop));
  }
  return loops;
}

}  // namespace kestrune

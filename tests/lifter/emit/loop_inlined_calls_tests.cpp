// Functions inlined always into the one loop that calls them: which are
// chosen from the callers' flows, and how their text is marked.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit_output.h"
#include "function_emitter.h"
#include "register_liveness.h"

namespace {

using kestrune::RegisterFlow;
using kestrune::RegisterOp;
using kestrune::SyncKind;

// One block of a flow: the functions it calls (a negative target is a tail
// call of -target) and the blocks that run next.
struct SketchBlock {
  std::vector<int64_t> calls;
  std::vector<uint32_t> next;
};

RegisterFlow FlowOf(const std::vector<SketchBlock>& blocks, bool takes_gate = false) {
  RegisterFlow flow;
  flow.takes_gate = takes_gate;
  for (const SketchBlock& b : blocks) {
    for (int64_t target : b.calls) {
      RegisterOp op;
      op.kind = RegisterOp::kMark;
      op.sync = target < 0 ? SyncKind::kTailCall : SyncKind::kBeforeCall;
      op.target = static_cast<uint64_t>(target < 0 ? -target : target);
      flow.ops.push_back(op);
    }
    flow.next.insert(flow.next.end(), b.next.begin(), b.next.end());
    RegisterFlow::Block block;
    block.ops_end = static_cast<uint32_t>(flow.ops.size());
    block.next_end = static_cast<uint32_t>(flow.next.size());
    flow.blocks.push_back(block);
  }
  return flow;
}

constexpr int64_t kCaller = 0x1000, kCallee = 0x2000, kOther = 0x3000;

// The caller's loop (blocks 1 and 2, back from 2 to 1) calls the callee in
// block 1; the callee is two blocks without a loop that call a leaf.
std::map<uint64_t, RegisterFlow> LoopCallingOnce() {
  return {{kCaller, FlowOf({{{}, {1}}, {{kCallee}, {2}}, {{}, {1, 3}}, {{}, {}}})},
          {kCallee, FlowOf({{{kOther}, {1}}, {{}, {}}})},
          {kOther, FlowOf({{{}, {}}})}};
}

kestrune::Analysis FunctionsOf(uint64_t callee_words) {
  kestrune::Analysis analysis;
  analysis.functions = {{kCaller, kCaller + 0x100, 0}, {kCallee, kCallee + 4 * callee_words, 0},
                        {kOther, kOther + 0x10, 0}};
  return analysis;
}

struct LoopCallCase {
  const char* name;
  void (*change)(std::map<uint64_t, RegisterFlow>&, uint64_t& callee_words, std::set<uint64_t>& dispatched);
  bool inlined;
};

TEST(LoopInlinedCalls, ChoosesTheOneCallOnALoop) {
  using Flows = std::map<uint64_t, RegisterFlow>;
  const LoopCallCase cases[] = {
      {"called once on a loop", [](Flows&, uint64_t&, std::set<uint64_t>&) {}, true},
      {"as long as allowed",
       [](Flows&, uint64_t& words, std::set<uint64_t>&) { words = kestrune::kMostInlinedIntoLoopWords; }, true},
      {"a word longer",
       [](Flows&, uint64_t& words, std::set<uint64_t>&) { words = kestrune::kMostInlinedIntoLoopWords + 1; },
       false},
      {"the call behind the loop",
       [](Flows& f, uint64_t&, std::set<uint64_t>&) {
         f[kCaller] = FlowOf({{{}, {1}}, {{}, {2}}, {{}, {1, 3}}, {{kCallee}, {}}});
       },
       false},
      {"a second call behind the loop",
       [](Flows& f, uint64_t&, std::set<uint64_t>&) {
         f[kCaller] = FlowOf({{{}, {1}}, {{kCallee}, {2}}, {{}, {1, 3}}, {{kCallee}, {}}});
       },
       false},
      {"a second caller",
       [](Flows& f, uint64_t&, std::set<uint64_t>&) { f[kOther] = FlowOf({{{kCallee}, {}}}); }, false},
      {"also tail-called",
       [](Flows& f, uint64_t&, std::set<uint64_t>&) { f[kOther] = FlowOf({{{-kCallee}, {}}}); },
       false},
      {"a loop of its own",
       [](Flows& f, uint64_t&, std::set<uint64_t>&) {
         f[kCallee] = FlowOf({{{kOther}, {1}}, {{}, {1, 2}}, {{}, {}}});
       },
       false},
      {"takes the gate state",
       [](Flows& f, uint64_t&, std::set<uint64_t>&) {
         f[kCallee] = FlowOf({{{kOther}, {1}}, {{}, {}}}, true);
       },
       false},
      {"dispatched by the runtime", [](Flows&, uint64_t&, std::set<uint64_t>& d) { d.insert(kCallee); }, false},
  };
  for (const LoopCallCase& c : cases) {
    Flows flows = LoopCallingOnce();
    uint64_t words = 16;
    std::set<uint64_t> dispatched;
    c.change(flows, words, dispatched);
    const std::set<uint64_t> inlined = kestrune::InlinedIntoLoops(flows, FunctionsOf(words), dispatched);
    EXPECT_EQ(inlined.count(kCallee) != 0, c.inlined) << c.name;
    EXPECT_EQ(inlined.count(kCaller) + inlined.count(kOther), 0u) << c.name;
  }
}

// Chosen, a function that calls another is marked inlined where it would be
// kept out of its callers; a leaf, and a computed jump, stay as they were.
TEST(LoopInlinedCalls, MarksTheChosenInlined) {
  const std::string calls = "void f_2000(GuestContext* c) {\n    f_3000(c);\n}\n";
  const std::string inlined = std::string(kestrune::kInlined) + "\n" + calls;
  const std::string kept = std::string(kestrune::kNotInlined) + "\n" + calls;
  EXPECT_EQ(kestrune::InliningMarked(calls, true), inlined);
  EXPECT_EQ(kestrune::InliningMarked(calls, false), kept);
  const std::string leaf = "void f_2000(GuestContext* c) {\n    return;\n}\n";
  EXPECT_EQ(kestrune::InliningMarked(leaf, true), leaf);
  const std::string jump = "void f_2000(GuestContext* c) {\n    f_3000(c);\n    goto *_t;\n}\n";
  EXPECT_EQ(kestrune::InliningMarked(jump, true), std::string(kestrune::kNotInlined) + "\n" + jump);
}

}  // namespace

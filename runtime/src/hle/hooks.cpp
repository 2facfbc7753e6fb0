// The jump, lookup and break hooks. The jump hook is on the hottest path of
// the runtime (every indirect branch of the guest), so its cache hit is a
// handful of compares and one thread-local direct-mapped table.
#include "hle/hooks.h"

#include <cstdio>
#include <memory>

#include "hle/hle.h"
#include "hle/load.h"
#include "options.h"
#include "rt.h"
#include "kernel/threads.h"

namespace {

constexpr size_t kJumpCacheSlots = 4096;

struct JumpCache {
    uint64_t generation = 0;
    struct Entry {
        uint64_t address = 0;
        const RtFunc* function = nullptr;
    } entries[kJumpCacheSlots];
};

thread_local std::unique_ptr<JumpCache> t_jump_cache;

JumpCache& ThreadJumpCache() {
    if (!t_jump_cache) t_jump_cache = std::make_unique<JumpCache>();
    JumpCache& cache = *t_jump_cache;
    const uint64_t generation = rt::g_jump_gen.load(std::memory_order_relaxed);
    if (cache.generation != generation) {
        for (auto& entry : cache.entries) entry = {};
        cache.generation = generation;
    }
    return cache;
}

// Appends a branch target inside executable image that starts no lifted
// function to gaps.txt in the output folder, so the next lift can seed it.
void RecordGap(uint64_t target) {
    const RtGame* game = rt::Game();
    for (uint64_t i = 0; i < game->segment_count; ++i) {
        const RtSegment& segment = game->segments[i];
        const uint64_t start = rt::kImageBase + segment.offset;
        if ((segment.perm & 4) != 0 && target >= start && target - start < segment.size) {
            if (FILE* gaps = std::fopen(rt::options::OutputPath("gaps.txt").c_str(), "a")) {
                std::fprintf(gaps, "%llx\n", static_cast<unsigned long long>(target - rt::kImageBase));
                std::fclose(gaps);
            }
            return;
        }
    }
}

void DispatchTrampoline(GuestContext* context) { rt_host_jump(context, context->pc); }

// The function a jump site may keep for the target: a lifted function that
// is not overridden, where threads run in parallel (one lock's turns count
// every jump) and no site trace watches the jumps.
const RtFunc* SlotFunction(uint64_t target) {
    if (!rt::g_parallel || rt::hle::g_trace_sites.load(std::memory_order_relaxed)) return nullptr;
    if (rt::Game()->clear_jump_slots == nullptr) return nullptr;
    const RtFunc* function = rt::FindFunc(target);
    return function != nullptr && !rt::Overridden(function) ? function : nullptr;
}

} // namespace

void rt_host_jump(GuestContext* context, uint64_t target) {
    if (target == kProcessExitSentinel) rt::Exit(static_cast<int32_t>(context->x[0]));
    if (target == kThreadExitSentinel) rt::ExitCurrentThread();
    rt::MaybePreempt();
    if (rt::hle::g_trace_sites.load(std::memory_order_relaxed)) rt::hle::NoteSite(context, target);
    if (target >= rt::kHostFunctionBase && target < rt::kHostFunctionEnd) {
        rt::hle::CallHost(context, target);
        return;
    }
    JumpCache::Entry& slot = ThreadJumpCache().entries[(target >> 2) & (kJumpCacheSlots - 1)];
    if (slot.address == target && slot.function != nullptr) {
        return slot.function->fn(context);
    }
    const RtFunc* function = rt::FindFunc(target);
    if (function != nullptr && !rt::Overridden(function)) {
        slot = {target, function};
        return function->fn(context);
    }
    if (function != nullptr) {
        if (rt::hle::g_override_count.load(std::memory_order_relaxed) != 0 && rt::hle::CallOverride(context, target)) {
            return;
        }
        return function->fn(context);
    }
    RecordGap(target);
    rt::Fatal("indirect branch to %s, which is not a lifted function start", rt::Describe(target).c_str());
}

void rt_host_jump_slot(GuestContext* context, uint64_t target, const RtFunc** slot) {
    const uint64_t generation = rt::g_jump_gen.load();
    if (const RtFunc* function = SlotFunction(target)) {
        __atomic_store_n(slot, function, __ATOMIC_SEQ_CST);
        // An override marked since the look-up may have cleared the slots
        // before this store: clear them again.
        if (rt::g_jump_gen.load() != generation) rt::DropJumpSlots();
    }
    rt_host_jump(context, target);
}

void (*rt_host_lookup(uint64_t target))(GuestContext*) {
    if ((target >= rt::kHostFunctionBase && target < rt::kHostFunctionEnd) || rt::hle::IsOverridden(target)) {
        return DispatchTrampoline;
    }
    const RtFunc* function = rt::FindFunc(target);
    return function != nullptr ? function->fn : nullptr;
}

void rt_host_break(GuestContext*, uint32_t immediate, uint64_t pc) {
    rt::Fatal("brk #0x%x at %s", immediate, rt::Describe(pc).c_str());
}

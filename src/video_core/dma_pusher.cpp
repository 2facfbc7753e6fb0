/*
 * Runs queued command lists by turning their words into method calls on the engine in the current
 * subchannel's slot, or on the puller for the lowest methods. DispatchCalls drives Step, which
 * takes one list entry at a time: RunEntry fetches its words from GPU memory, ProcessCommands
 * decodes them, and CallMethod or CallMultiMethod delivers them. The decoding state in dma_state
 * outlives an entry, so a run of arguments may start in one segment and end in the next. An entry
 * that needs a sync waits for a fence requested after the previous entry.
 */
#include "video_core/dma_pusher.h"

#include <algorithm>

#include "common/logging/log.h"
#include "common/settings.h"
#include "core/core.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/gpu.h"
#include "video_core/memory_manager.h"
#include "video_core/rasterizer_interface.h"

namespace Tegra {
namespace {

// Methods from here on are the 3D engine's macro calls.
constexpr u32 kMacroRegistersStart = 0xE00;
constexpr u32 kNumPullerMethods = 0x40;

} // namespace

DmaPusher::DmaPusher(Core::System& system_, MemoryManager& memory_manager_, Control::ChannelState& channel_state_)
    : system{system_}, memory_manager{memory_manager_}, channel_state{channel_state_}, puller{*this} {}

DmaPusher::~DmaPusher() = default;

void DmaPusher::Push(CommandList&& entries) { pending_lists.push_back(std::move(entries)); }

void DmaPusher::DispatchCalls() {
    entry_index = 0;
    // Inline commands pass this flag on without setting it, so it has to be true before the first
    // header.
    dma_state.is_last_call = true;
    while (system.IsPoweredOn() && !halted && Step()) {
    }
    Tegra::GPU& gpu = system.GPU();
    gpu.FlushCommands();
    gpu.OnCommandListEnd();
}

void DmaPusher::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) { rasterizer = rasterizer_; }

// Returns false when there is nothing to run, which ends the loop in DispatchCalls. A true return
// has either removed a list or advanced entry_index, so the loop makes progress.
bool DmaPusher::Step() {
    if (!ib_enabled || pending_lists.empty()) {
        return false;
    }
    CommandList& list = pending_lists.front();
    if (list.command_lists.empty() && list.prefetch_command_list.empty()) {
        pending_lists.pop_front();
        entry_index = 0;
        return true;
    }
    if (!list.prefetch_command_list.empty()) {
        // A list with prefetched words runs those alone; any command_lists entries it also holds
        // are dropped with it.
        ProcessCommands({list.prefetch_command_list.data(), list.prefetch_command_list.size()});
        pending_lists.pop_front();
        return true;
    }
    const CommandListHeader entry = list.command_lists[entry_index];
    dma_state.segment_address = entry.Address();
    // Has to precede RunEntry, so that no word of the entry is read until the fence callback has
    // run.
    WaitForSync();
    RunEntry(entry);
    AdvanceEntry();
    return true;
}

void DmaPusher::WaitForSync() {
    if (!sync_pending) {
        return;
    }
    if (!sync_done.load(std::memory_order_acquire)) {
        std::unique_lock lock{sync_lock};
        sync_cv.wait(lock, [this] { return sync_done.load(std::memory_order_acquire); });
    }
    sync_done.store(false, std::memory_order_relaxed);
    sync_pending = false;
}

void DmaPusher::RunEntry(CommandListHeader entry) {
    const u32 num_words = entry.Size();
    if (num_words == 0) {
        return;
    }
    const u64 address = dma_state.segment_address;
    const std::size_t num_bytes = std::size_t{num_words} * sizeof(u32);
    // The method is still the one left by the previous entry, so this covers macro arguments that
    // continue into this segment. It has to be set before ProcessCommands delivers them.
    if (dma_state.method >= kMacroRegistersStart) {
        if (Engines::EngineInterface* const engine = CurrentEngine()) {
            engine->current_dirty = memory_manager.IsMemoryDirty(address, num_bytes, VideoCommon::CacheType::All);
        }
    }
    const bool safe = Settings::IsDMALevelDefault() ? Settings::IsGPULevelHigh() : Settings::IsDMALevelSafe();
    const u8* const span = memory_manager.GetSpan(address, num_bytes);
    // A contiguous segment runs in place, unless it is not word aligned.
    if (span != nullptr && reinterpret_cast<std::uintptr_t>(span) % alignof(u32) == 0) {
        if (safe) {
            memory_manager.FlushRegion(address, num_bytes, VideoCommon::CacheType::All);
        }
        ProcessCommands({reinterpret_cast<const u32*>(span), num_words});
        return;
    }
    scratch_words.resize_destructive(num_words);
    if (safe) {
        memory_manager.ReadBlock(address, scratch_words.data(), num_bytes, VideoCommon::CacheType::All);
    } else {
        memory_manager.ReadBlockUnsafe(address, scratch_words.data(), num_bytes);
    }
    ProcessCommands(scratch_words.span());
}

void DmaPusher::AdvanceEntry() {
    const CommandList& list = pending_lists.front();
    ++entry_index;
    if (entry_index >= list.command_lists.size()) {
        // Destroys the list that the reference above names, so nothing below may use it.
        // sync_pending is still false from WaitForSync, so the end of a list signals no fence.
        pending_lists.pop_front();
        entry_index = 0;
    } else if (!list.command_lists[entry_index].IsSync()) {
        sync_pending = false;
        return;
    } else {
        sync_pending = Settings::values.sync_memory_operations.GetValue();
    }
    if (sync_pending && rasterizer == nullptr) {
        sync_pending = false; // no fence can be signalled: nothing to wait for
    }
    if (sync_pending) {
        rasterizer->SignalFence([this] {
            // Setting the flag under the lock keeps the notification from falling between the
            // waiter's check and its sleep, where it would be lost.
            std::scoped_lock lock{sync_lock};
            sync_done.store(true, std::memory_order_release);
            sync_cv.notify_all();
        });
    }
}

// A word is an argument while method_count is nonzero and a header otherwise. With method 0x100
// and count 3, Increasing sends the words to 0x100, 0x101 and 0x102, NonIncreasing sends all three
// to 0x100 as one run, and IncreaseOnce sends the first to 0x100 and the other two to 0x101 as a
// run.
void DmaPusher::ProcessCommands(std::span<const u32> words) {
    for (std::size_t index = 0; index < words.size() && !halted;) {
        if (dma_state.method_count != 0) {
            dma_state.word_offset = index * sizeof(u32);
            if (dma_state.non_incrementing) {
                // Clipped to the words at hand: with 10 arguments due and 4 words left, 4 are
                // delivered and method_count stays at 6 for the next segment.
                const u32 run = static_cast<u32>(std::min<std::size_t>(dma_state.method_count, words.size() - index));
                CallMultiMethod(&words[index], run);
                dma_state.method_count -= run;
                dma_state.is_last_call = true;
                index += run;
                continue;
            }
            dma_state.is_last_call = dma_state.method_count <= 1;
            CallMethod(words[index]);
            dma_state.method_count--;
            if (!dma_state.non_incrementing) {
                dma_state.method++;
            }
            if (increment_once) {
                dma_state.non_incrementing = true;
            }
        } else {
            const CommandHeader header{words[index]};
            switch (header.Mode()) {
            case SubmissionMode::Increasing:
                SetState(header);
                dma_state.non_incrementing = false;
                increment_once = false;
                break;
            case SubmissionMode::NonIncreasing:
                SetState(header);
                dma_state.non_incrementing = true;
                increment_once = false;
                break;
            // The header's count field is itself the argument. method_count stays 0, so the next
            // word is read as a header.
            case SubmissionMode::Inline:
                dma_state.method = header.Method();
                dma_state.subchannel = header.Subchannel();
                // The engine sees segment 0 for an immediate argument.
                dma_state.word_offset = 0ULL - dma_state.segment_address;
                CallMethod(header.Count());
                increment_once = false;
                dma_state.non_incrementing = true;
                break;
            case SubmissionMode::IncreaseOnce:
                SetState(header);
                dma_state.non_incrementing = false;
                increment_once = true;
                break;
            default:
                break;
            }
        }
        index++;
    }
}

void DmaPusher::SetState(CommandHeader header) {
    dma_state.method = header.Method();
    dma_state.subchannel = header.Subchannel();
    dma_state.method_count = header.Count();
}

Engines::EngineInterface* DmaPusher::CurrentEngine() const { return engine_slots[dma_state.subchannel]; }

Engines::EngineInterface* DmaPusher::EngineForCall() const {
    Engines::EngineInterface* const engine = CurrentEngine();
    if (engine == nullptr) {
        LOG_WARNING(HW_GPU, "Method {:#x} on subchannel {} without an engine dropped", dma_state.method,
                    dma_state.subchannel);
    }
    return engine;
}

// Deferred writes are consumed first so that they take effect before the call that follows them.
// The segment set here is the address of the argument word: segment 0x1000 and word index 3 give
// 0x100C.
void DmaPusher::EnterEngine(Engines::EngineInterface& engine) {
    if (!engine.method_sink.empty()) {
        engine.ConsumeSinkImpl(system);
    }
    engine.current_dma_segment = dma_state.segment_address + dma_state.word_offset;
}

void DmaPusher::CallMethod(u32 argument) {
    if (dma_state.method < kNumPullerMethods) {
        puller.CallPullerMethod({dma_state.method, argument, dma_state.subchannel, dma_state.method_count});
        return;
    }
    Engines::EngineInterface* const engine = EngineForCall();
    if (engine == nullptr) {
        return;
    }
    // A method outside the engine's mask is only queued, with its argument; EnterEngine hands the
    // queue over before the next call that does execute.
    if (!engine->execution_mask[dma_state.method]) {
        engine->method_sink.emplace_back(dma_state.method, argument);
        return;
    }
    EnterEngine(*engine);
    engine->CallMethod(system, dma_state.method, argument, dma_state.is_last_call);
}

void DmaPusher::CallMultiMethod(const u32* base_start, u32 num_methods) {
    if (dma_state.method < kNumPullerMethods) {
        puller.CallMultiMethod(dma_state.method, dma_state.subchannel, base_start, num_methods,
                               dma_state.method_count);
        return;
    }
    Engines::EngineInterface* const engine = EngineForCall();
    if (engine == nullptr) {
        return;
    }
    // Runs are not deferred: the execution mask is for single words.
    EnterEngine(*engine);
    // method_count is still the total due before this run, so a value above num_methods means that
    // more arguments follow in a later segment.
    engine->CallMultiMethod(system, dma_state.method, base_start, num_methods, dma_state.method_count);
}

} // namespace Tegra

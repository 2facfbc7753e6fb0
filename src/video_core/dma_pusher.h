// The command processor of one channel. It reads the GPFIFO entries of each
// submitted command list through the channel's address space, decodes the
// command headers with their submission modes and turns them into method
// calls: methods below 0x40 go to the puller, the others to the engine bound
// to the command's subchannel. It also waits, between entries, for the
// memory-operation sync the guest asks for. It runs on the GPU thread only.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>

#include "common/common_types.h"
#include "common/scratch_buffer.h"
#include "video_core/command_list.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/puller.h"

namespace Core {
class System;
}
namespace Tegra::Engines {
class EngineInterface;
}

namespace Tegra {

class MemoryManager;

enum class SubmissionMode : u32 {
    IncreasingOld = 0,
    Increasing = 1,
    NonIncreasingOld = 2,
    NonIncreasing = 3,
    Inline = 4,
    IncreaseOnce = 5,
};

// One command word read as a header.
struct CommandHeader {
    u32 argument;

    u32 Method() const { return argument & 0x1FFF; }
    u32 Subchannel() const { return (argument >> 13) & 0x7; }
    // The data word count, or the immediate argument of an inline header.
    u32 Count() const { return (argument >> 16) & 0x1FFF; }
    SubmissionMode Mode() const { return static_cast<SubmissionMode>(argument >> 29); }
};
static_assert(sizeof(CommandHeader) == sizeof(u32));

class DmaPusher final : public Control::CommandListPusher {
public:
    DmaPusher(Core::System& system, MemoryManager& memory_manager, Control::ChannelState& channel_state);
    ~DmaPusher() override;

    void Push(CommandList&& entries) override;
    // Runs every queued list, then flushes the renderer's commands.
    void DispatchCalls() override;
    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer) override;

    // Engine of a subchannel; null unbinds it.
    void BindSubchannel(Engines::EngineInterface* engine, u32 subchannel_id) {
        engine_slots[subchannel_id % engine_slots.size()] = engine;
    }

    Core::System& System() { return system; }
    MemoryManager& Memory() { return memory_manager; }
    Control::ChannelState& Channel() { return channel_state; }
    ZirerOvod::RasterizerInterface* Rasterizer() { return rasterizer; }
    const Engines::Puller& GetPuller() const { return puller; }

    // Stops command processing for good: the GPU thread is stopping while a
    // method waits.
    void Halt() { halted = true; }

private:
    struct DmaState {
        u32 method;
        u32 subchannel;
        u32 method_count;
        u64 segment_address;
        u64 word_offset; // bytes into the segment of the word being executed
        bool non_incrementing;
        bool is_last_call;
    };

    // One unit of work; false when nothing is left.
    bool Step();
    void RunEntry(CommandListHeader entry);
    // Moves to the next entry and asks for the sync it is marked with.
    void AdvanceEntry();
    void WaitForSync();
    void ProcessCommands(std::span<const u32> words);
    void SetState(CommandHeader header);
    void CallMethod(u32 argument);
    void CallMultiMethod(const u32* base_start, u32 num_methods);
    // The engine bound to the current subchannel; null (the word dropped)
    // when none is.
    Engines::EngineInterface* CurrentEngine() const;
    // The same, with a warning when there is none.
    Engines::EngineInterface* EngineForCall() const;
    // Runs the engine's deferred writes and points it at the current word.
    void EnterEngine(Engines::EngineInterface& engine);

    // Segments that are not one contiguous host range are copied here.
    Common::ScratchBuffer<u32> scratch_words;
    std::deque<CommandList> pending_lists;
    std::size_t entry_index = 0;

    Core::System& system;
    MemoryManager& memory_manager;
    Control::ChannelState& channel_state;

    DmaState dma_state{};
    std::array<Engines::EngineInterface*, 8> engine_slots{};
    Engines::Puller puller;

    // The memory-operation sync: the fence callable sets sync_done on the
    // rasterizer's fence thread; everything else is the GPU thread's.
    std::mutex sync_lock;
    std::condition_variable sync_cv;
    bool ib_enabled = true;
    bool increment_once = false;
    bool sync_pending = false;
    bool halted = false;
    std::atomic<bool> sync_done{false};

    ZirerOvod::RasterizerInterface* rasterizer = nullptr;
};

} // namespace Tegra

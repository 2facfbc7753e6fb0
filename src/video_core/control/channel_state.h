// One GPU channel: its GPU address space, its payload (the engines and the
// command-list pusher, built by Init) and the 3D engine's dirty state. The
// dirty state lives here rather than in the engine so that the caches can
// keep a reference to it across re-initialisations of the payload. Each
// write to 3D register r marks dirty the flag in entry r of both dirty
// tables (entry 0 marks nothing).
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>

#include "common/common_types.h"
#include "video_core/command_list.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/engines/kepler_memory.h"
#include "video_core/engines/nv01_timer.h"

namespace Core {
class System;
}
namespace Tegra {
class MemoryManager;
namespace Engines {
class Maxwell3D;
class KeplerCompute;
class Fermi2D;
class MaxwellDMA;
} // namespace Engines
}
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra::Control {

// Register indices of the 3D engine (method offset / 4).
constexpr std::size_t NUM_3D_REGISTERS = 0xE00;
constexpr std::size_t NUM_DIRTY_FLAGS = 256;

using DirtyFlags = std::bitset<NUM_DIRTY_FLAGS>;
using DirtyTable = std::array<u8, NUM_3D_REGISTERS>;
using DirtyTables = std::array<DirtyTable, 2>;

struct Maxwell3DDirtyState {
    DirtyFlags flags;
    DirtyTables tables{};

    // What the 3D engine does on every register write.
    void OnRegisterWrite(std::size_t reg) {
        for (const DirtyTable& table : tables) {
            if (const u8 flag = table[reg]; flag != 0) {
                flags.set(flag);
            }
        }
    }
};

struct ChannelState;

// What runs a channel's command lists: the DMA pusher.
class CommandListPusher {
public:
    virtual ~CommandListPusher() = default;
    // Appends a list to the pending ones.
    virtual void Push(CommandList&& entries) = 0;
    // Runs the pending lists to the end.
    virtual void DispatchCalls() = 0;
    virtual void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer) = 0;
};

// Makes the pusher of a channel being initialised.
using PusherFactory =
    std::function<std::unique_ptr<CommandListPusher>(Core::System&, MemoryManager&, ChannelState&)>;
// The factory Init uses in place of the DMA pusher (tests); an empty one
// restores the DMA pusher.
void SetPusherFactory(PusherFactory factory);

struct ChannelState {
    // Inline, so that users of the dirty state alone do not link the payload.
    explicit ChannelState(s32 bind_id_ = -1) : bind_id{bind_id_} {}
    ~ChannelState() = default;
    ChannelState(const ChannelState&) = delete;
    ChannelState& operator=(const ChannelState&) = delete;

    // Replaces the payload with a fresh one over the memory manager.
    void Init(Core::System& system, u64 program_id);
    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    // The channel's engines and its command processor, built in this order
    // and destroyed in reverse.
    struct Payload {
        Payload(Core::System& system, MemoryManager& memory_manager, ChannelState& channel_state);

        // The 3D (0xB197), 2D (0x902D), compute (0xB1C0) and copy (0xB0B5)
        // engines; a subchannel bound to one that is missing drops its
        // methods. The typed pointers name them.
        std::unique_ptr<Engines::EngineInterface> engine_3d;
        std::unique_ptr<Engines::EngineInterface> engine_2d;
        std::unique_ptr<Engines::EngineInterface> engine_compute;
        Engines::Maxwell3D* maxwell_3d = nullptr;
        Engines::KeplerCompute* kepler_compute = nullptr;
        Engines::Fermi2D* fermi_2d = nullptr;
        Engines::MaxwellDMA* maxwell_dma = nullptr;
        std::unique_ptr<Engines::EngineInterface> engine_dma;
        Engines::KeplerMemory engine_inline;
        Engines::Nv01Timer engine_timer;
        std::unique_ptr<CommandListPusher> pusher;
    };

    std::optional<Payload> payload;
    MemoryManager* memory_manager = nullptr;
    s32 bind_id = -1;
    u64 program_id = 0;
    // Set, with release order, once Init has built the payload: the GPU
    // thread reads it before touching the payload of a channel another
    // thread may still be initialising.
    std::atomic<bool> initialized{false};

    Maxwell3DDirtyState maxwell_3d_dirty;
};

} // namespace Tegra::Control

// The channel-level methods of the command stream (numbers below 0x40):
// binding engines to subchannels, semaphores in guest memory, syncpoint
// operations, reference counts, cache maintenance and wait-for-idle. Each
// DMA pusher holds one and reaches the channel's engines, memory and
// rasterizer through it.
#pragma once

#include <array>
#include <optional>

#include "common/common_types.h"

namespace Tegra {
class DmaPusher;
}

namespace Tegra::Engines {

class EngineInterface;

enum class EngineID : u32 {
    NV01_TIMER = 0x0004,
    FERMI_TWOD_A = 0x902D,
    KEPLER_INLINE_TO_MEMORY_B = 0xA140,
    MAXWELL_DMA_COPY_A = 0xB0B5,
    MAXWELL_B = 0xB197,
    KEPLER_COMPUTE_B = 0xB1C0,
};

class Puller final {
public:
    static constexpr std::size_t NUM_SUBCHANNELS = 8;
    static constexpr std::size_t NUM_REGS = 0x105;

    enum class Method : u32 {
        BindObject = 0x00,
        Nop = 0x02,
        SemaphoreAddressHigh = 0x04,
        SemaphoreAddressLow = 0x05,
        SemaphoreSequencePayload = 0x06,
        SemaphoreOperation = 0x07,
        NonStallInterrupt = 0x08,
        WrcacheFlush = 0x09,
        MemOpA = 0x0A,
        MemOpB = 0x0B,
        MemOpC = 0x0C,
        MemOpD = 0x0D,
        RefCnt = 0x14,
        SemaphoreAcquire = 0x1A,
        SemaphoreRelease = 0x1B,
        SyncpointPayload = 0x1C,
        SyncpointOperation = 0x1D,
        WaitForIdle = 0x1E,
        Yield = 0x20,
    };

    // Register indices of the acquire state, after the method registers.
    enum AcquireReg : u32 {
        AcquireMode = 0x100,
        AcquireSource = 0x101,
        AcquireActive = 0x102,
        AcquireTimeout = 0x103,
        AcquireValue = 0x104,
    };

    struct MethodCall {
        u32 method{};
        u32 argument{};
        u32 subchannel{};
        u32 methods_pending{};

        bool IsLastCall() const { return methods_pending <= 1; }
    };

    explicit Puller(DmaPusher& dma_pusher);
    ~Puller();
    Puller(const Puller&) = delete;
    Puller& operator=(const Puller&) = delete;

    void CallMethod(const MethodCall& method_call);
    void CallMultiMethod(u32 method, u32 subchannel, const u32* base_start, u32 amount, u32 methods_pending);
    // Stores the argument, then performs the method.
    void CallPullerMethod(const MethodCall& method_call);

    static bool ExecuteMethodOnEngine(u32 method) { return method > 0x3F; }

    u32 Reg(u32 index) const { return index < NUM_REGS ? regs[index] : 0; }
    u32 BoundEngineId(u32 subchannel) const { return bound_engine_ids[subchannel % NUM_SUBCHANNELS]; }

private:
    EngineInterface* BoundEngine(u32 subchannel) const;
    // The channel's engine of a class (null while the channel has none);
    // empty for a class the GPU has no engine for.
    std::optional<EngineInterface*> EngineForClass(u32 class_id) const;
    void CallEngineMethod(const MethodCall& method_call);
    void CallEngineMultiMethod(u32 method, u32 subchannel, const u32* base_start, u32 amount,
                               u32 methods_pending);
    void ProcessBindMethod(const MethodCall& method_call);
    void ProcessSemaphoreTriggerMethod();
    void ProcessSemaphoreAcquire();
    void ProcessSemaphoreRelease();
    void ProcessFenceActionMethod();
    u64 SemaphoreAddress() const;

    DmaPusher& dma_pusher;
    std::array<u32, NUM_REGS> regs{};
    std::array<u32, NUM_SUBCHANNELS> bound_engine_ids{};
};

} // namespace Tegra::Engines

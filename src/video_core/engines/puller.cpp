/*
 * Splits a channel's methods in two: numbers above 0x3F go to the engine bound to the method's
 * subchannel, the rest are performed here. Control enters through CallMethod or CallMultiMethod,
 * which check the subchannel before anything is indexed with it. A puller method first stores its
 * argument in the register array and then acts, so a semaphore trigger works on the address and
 * payload that earlier methods left there. Those must therefore arrive before the trigger.
 * Engines, guest memory and the rasterizer are all reached through the DMA pusher, and a semaphore
 * acquire can hold up the calling thread until the guest word matches.
 */
#include "video_core/engines/puller.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/control/channel_state.h"
#include "video_core/dma_pusher.h"
#include "video_core/gpu_thread.h"
#include "video_core/host1x/syncpoint_manager.h"
#include "video_core/memory_manager.h"
#include "video_core/query_cache/types.h"
#include "video_core/rasterizer_interface.h"

namespace Tegra::Engines {
namespace {

// Compared as whole values, not tested bit by bit: a combination such as 3 matches no case and is
// logged as invalid.
enum class SemaphoreOperation : u32 {
    AcquireEqual = 1,
    WriteLong = 2,
    AcquireGequal = 4,
    AcquireMask = 8,
};

// A semaphore acquire nobody has satisfied yet polls with growing pauses:
// first a few yields, then sleeps doubling up to this.
constexpr int kAcquireSpins = 16;
constexpr auto kAcquireMaxPause = std::chrono::milliseconds(1);

} // namespace

Puller::Puller(DmaPusher& dma_pusher_) : dma_pusher{dma_pusher_} {}

Puller::~Puller() = default;

// Joins the two address registers. The high half is widened before the shift, since shifting a u32
// by 32 is undefined: high 0x1 and low 0x2000 give 0x100002000.
u64 Puller::SemaphoreAddress() const {
    return static_cast<u64>(regs[static_cast<u32>(Method::SemaphoreAddressHigh)]) << 32 |
           regs[static_cast<u32>(Method::SemaphoreAddressLow)];
}

// Looked up in the channel's current payload on every call, so no engine pointer is kept here. An
// unknown class gives an empty result even while the channel has no payload, which keeps it
// distinct from a known class whose engine is absent.
std::optional<EngineInterface*> Puller::EngineForClass(u32 class_id) const {
    Control::ChannelState& channel = dma_pusher.Channel();
    Control::ChannelState::Payload* const payload = channel.payload ? &*channel.payload : nullptr;
    switch (static_cast<EngineID>(class_id)) {
    case EngineID::NV01_TIMER:
        return payload ? &payload->engine_timer : nullptr;
    case EngineID::KEPLER_INLINE_TO_MEMORY_B:
        return payload ? &payload->engine_inline : nullptr;
    case EngineID::MAXWELL_B:
        return payload ? payload->engine_3d.get() : nullptr;
    case EngineID::FERMI_TWOD_A:
        return payload ? payload->engine_2d.get() : nullptr;
    case EngineID::KEPLER_COMPUTE_B:
        return payload ? payload->engine_compute.get() : nullptr;
    case EngineID::MAXWELL_DMA_COPY_A:
        return payload ? payload->engine_dma.get() : nullptr;
    }
    return std::nullopt;
}

void Puller::ProcessBindMethod(const MethodCall& method_call) {
    LOG_DEBUG(HW_GPU, "Binding subchannel {} to engine {}", method_call.subchannel, method_call.argument);
    // Stored before the class is checked, because BoundEngine later resolves the engine from this
    // id alone.
    bound_engine_ids[method_call.subchannel] = method_call.argument;
    const std::optional<EngineInterface*> engine = EngineForClass(method_call.argument);
    if (!engine) {
        ASSERT_MSG(false, "Unimplemented engine {:04X}", method_call.argument);
        return;
    }
    if (*engine == nullptr) {
        LOG_WARNING(HW_GPU, "Engine {:04X} is not available; its methods on subchannel {} are dropped",
                    method_call.argument, method_call.subchannel);
    }
    // A null engine is passed on too, so the pusher hears of every binding to a known class, not
    // just of those with an engine behind them.
    dma_pusher.BindSubchannel(*engine, method_call.subchannel);
}

// Bit 0 of the operation selects an increment and the bits from 8 up name the syncpoint: 0x0501
// signals syncpoint 5, while 0x0500 only releases fences.
void Puller::ProcessFenceActionMethod() {
    const u32 operation = regs[static_cast<u32>(Method::SyncpointOperation)];
    ZirerOvod::RasterizerInterface* const rasterizer = dma_pusher.Rasterizer();
    if ((operation & 1) == 0) {
        rasterizer->ReleaseFences(true);
        return;
    }
    const u32 syncpoint_id = operation >> 8;
    // The id comes straight from the command stream and can be as large as 0xFFFFFF, so it is
    // bounded before it reaches the rasterizer.
    if (syncpoint_id >= Host1x::SyncpointManager::num_syncpoints) {
        LOG_ERROR(HW_GPU, "Syncpoint increment of syncpoint {} ignored: there are {}", syncpoint_id,
                  Host1x::SyncpointManager::num_syncpoints);
        return;
    }
    rasterizer->SignalSyncPoint(syncpoint_id);
}

void Puller::ProcessSemaphoreTriggerMethod() {
    const u32 sequence = regs[static_cast<u32>(Method::SemaphoreSequencePayload)];
    const auto operation =
        static_cast<SemaphoreOperation>(regs[static_cast<u32>(Method::SemaphoreOperation)] & 0xF);
    ZirerOvod::RasterizerInterface* const rasterizer = dma_pusher.Rasterizer();
    // Handled first and returned from, so a write neither reads the guest word nor touches the
    // acquire registers.
    if (operation == SemaphoreOperation::WriteLong) {
        rasterizer->Query(SemaphoreAddress(), VideoCommon::QueryType{0}, VideoCommon::QueryPropertiesFlags::HasTimestamp,
                          sequence, 0);
        return;
    }
    // The acquire forms sample the word once and return whatever it holds; a mismatch releases
    // fences but does not loop as ProcessSemaphoreAcquire does.
    const u32 word = dma_pusher.Memory().Read<u32>(SemaphoreAddress());
    regs[AcquireSource] = 1;
    regs[AcquireValue] = sequence;
    switch (operation) {
    case SemaphoreOperation::AcquireEqual:
        regs[AcquireActive] = 1;
        regs[AcquireMode] = 0;
        if (word != sequence) {
            rasterizer->ReleaseFences(true);
        }
        break;
    case SemaphoreOperation::AcquireGequal:
        regs[AcquireActive] = 1;
        regs[AcquireMode] = 1;
        if (word < sequence) {
            rasterizer->ReleaseFences(true);
        }
        break;
    case SemaphoreOperation::AcquireMask:
        if (sequence == 0 && word != 0) {
            rasterizer->ReleaseFences(true);
        }
        break;
    default:
        LOG_ERROR(HW_GPU, "Invalid semaphore operation");
        break;
    }
}

// Blocks the calling thread until the guest word equals the argument exactly; a larger word does
// not end the wait. If the first read already matches, the loop is skipped and the acquire
// registers keep their values.
void Puller::ProcessSemaphoreAcquire() {
    MemoryManager& memory = dma_pusher.Memory();
    ZirerOvod::RasterizerInterface* const rasterizer = dma_pusher.Rasterizer();
    const std::stop_token stop = VideoCommon::GPUThread::CurrentStopToken();
    const u32 value = regs[static_cast<u32>(Method::SemaphoreAcquire)];
    u32 word = memory.Read<u32>(SemaphoreAddress());
    auto pause = std::chrono::microseconds(1);
    for (int polls = 0; word != value; ++polls) {
        // Tested on each poll before pausing, as a word that nobody writes would otherwise keep
        // the thread here for good. Halting the pusher goes with giving up, since the acquire was
        // not satisfied.
        if (stop.stop_requested()) {
            LOG_WARNING(HW_GPU, "Semaphore acquire of {} at {:#x} abandoned: the GPU thread is stopping", value,
                        SemaphoreAddress());
            dma_pusher.Halt();
            return;
        }
        regs[AcquireActive] = 1;
        regs[AcquireValue] = value;
        // Repeated on every poll, because the awaited word may be written by work that these
        // fences still hold back.
        rasterizer->ReleaseFences(true);
        // Other threads (the guest, released GPU work) write the word.
        if (polls < kAcquireSpins) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(pause);
            // After 16 yields the sleeps run 1, 2, 4 and so on to 512 microseconds; the next
            // doubling, 1024, is cut to 1000 and stays there.
            pause = std::min<std::chrono::microseconds>(pause * 2, kAcquireMaxPause);
        }
        word = memory.Read<u32>(SemaphoreAddress());
        regs[AcquireMode] = 0;
        regs[AcquireSource] = 0;
    }
}

// The write is left to the rasterizer as a fence query instead of being stored in guest memory
// here. Unlike the WriteLong trigger, it asks for no timestamp.
void Puller::ProcessSemaphoreRelease() {
    dma_pusher.Rasterizer()->Query(SemaphoreAddress(), VideoCommon::QueryType{0},
                                   VideoCommon::QueryPropertiesFlags::IsFence,
                                   regs[static_cast<u32>(Method::SemaphoreRelease)], 0);
}

void Puller::CallPullerMethod(const MethodCall& method_call) {
    // Must come before the switch: handlers read even their own argument back from the registers.
    // The dispatchers send only numbers up to 0x3F here, which stay inside the array and clear of
    // the acquire state at 0x100.
    regs[method_call.method] = method_call.argument;
    ZirerOvod::RasterizerInterface* const rasterizer = dma_pusher.Rasterizer();
    switch (static_cast<Method>(method_call.method)) {
    case Method::BindObject:
        ProcessBindMethod(method_call);
        break;
    case Method::Nop:
    case Method::SemaphoreAddressHigh:
    case Method::SemaphoreAddressLow:
    case Method::SemaphoreSequencePayload:
    case Method::WrcacheFlush:
    // For this group storing the argument is all there is to do; the semaphore values are picked
    // up when a later trigger or acquire reads them.
    case Method::SyncpointPayload:
        break;
    case Method::SemaphoreOperation:
        ProcessSemaphoreTriggerMethod();
        break;
    case Method::NonStallInterrupt:
        LOG_ERROR(HW_GPU, "Special puller engine method NonStallInterrupt not implemented");
        break;
    case Method::MemOpA:
        LOG_ERROR(HW_GPU, "Memory Operation A");
        break;
    case Method::MemOpB:
        rasterizer->InvalidateGPUCache();
        break;
    case Method::MemOpC:
    case Method::MemOpD:
        LOG_ERROR(HW_GPU, "Memory Operation C,D");
        break;
    case Method::RefCnt:
        rasterizer->SignalReference();
        break;
    case Method::SemaphoreAcquire:
        ProcessSemaphoreAcquire();
        break;
    case Method::SemaphoreRelease:
        ProcessSemaphoreRelease();
        break;
    case Method::SyncpointOperation:
        ProcessFenceActionMethod();
        break;
    case Method::WaitForIdle:
        rasterizer->WaitForIdle();
        break;
    case Method::Yield:
        LOG_ERROR(HW_GPU, "Special puller engine method Yield not implemented");
        break;
    default:
        LOG_ERROR(HW_GPU, "Special puller engine method {:X} not implemented", method_call.method);
        break;
    }
}

// A subchannel that was never bound holds id 0, which matches no class, so using it ends in the
// assertion and a null result.
EngineInterface* Puller::BoundEngine(u32 subchannel) const {
    const std::optional<EngineInterface*> engine = EngineForClass(bound_engine_ids[subchannel]);
    if (!engine) {
        ASSERT_MSG(false, "Unimplemented engine");
        return nullptr;
    }
    return *engine;
}

void Puller::CallEngineMethod(const MethodCall& method_call) {
    // With no engine the call is dropped without a message, which keeps a long run of methods from
    // flooding the log.
    if (EngineInterface* const engine = BoundEngine(method_call.subchannel)) {
        engine->CallMethod(dma_pusher.System(), method_call.method, method_call.argument, method_call.IsLastCall());
    }
}

void Puller::CallEngineMultiMethod(u32 method, u32 subchannel, const u32* base_start, u32 amount,
                                   u32 methods_pending) {
    if (EngineInterface* const engine = BoundEngine(subchannel)) {
        engine->CallMultiMethod(dma_pusher.System(), method, base_start, amount, methods_pending);
    }
}

void Puller::CallMethod(const MethodCall& method_call) {
    ASSERT(method_call.subchannel < bound_engine_ids.size());
    // Repeats the asserted condition so that the index stays in bounds even where a failed
    // assertion does not stop execution.
    if (method_call.subchannel >= bound_engine_ids.size()) {
        return;
    }
    if (ExecuteMethodOnEngine(method_call.method)) {
        CallEngineMethod(method_call);
    } else {
        CallPullerMethod(method_call);
    }
}

// An engine receives the whole run in one call, while a puller method is performed once per
// argument, in order and under the same method number.
void Puller::CallMultiMethod(u32 method, u32 subchannel, const u32* base_start, u32 amount, u32 methods_pending) {
    ASSERT(subchannel < bound_engine_ids.size());
    if (subchannel >= bound_engine_ids.size()) {
        return;
    }
    if (ExecuteMethodOnEngine(method)) {
        CallEngineMultiMethod(method, subchannel, base_start, amount, methods_pending);
        return;
    }
    for (u32 i = 0; i < amount; ++i) {
        // The pending count falls with each argument: 3 arguments with 3 pending are sent as 3, 2
        // and 1, and IsLastCall holds for the final one.
        CallPullerMethod({method, base_start[i], subchannel, methods_pending - i});
    }
}

} // namespace Tegra::Engines

/*
 * Builds a channel's payload and hands the rasterizer to its parts. Init tears down the old
 * engines, constructs new ones with the pusher last, and publishes the result through the
 * initialized flag. BindRasterizer reaches just the objects that exist at that moment, so it has
 * to be called again after an Init. The pusher comes from a process-wide factory guarded by a
 * mutex, or is a DmaPusher if none is set.
 */
#include "video_core/control/channel_state.h"

#include <mutex>

#include "common/assert.h"
#include "video_core/dma_pusher.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/engines/maxwell_dma.h"
#include "video_core/memory_manager.h"

namespace Tegra::Control {
namespace {

std::mutex g_factory_mutex;
PusherFactory g_pusher_factory;

} // namespace

void SetPusherFactory(PusherFactory factory) {
    std::scoped_lock lock{g_factory_mutex};
    g_pusher_factory = std::move(factory);
}

ChannelState::Payload::Payload(Core::System& system, MemoryManager& memory_manager, ChannelState& channel_state)
    : engine_inline{memory_manager} {
    auto owned_3d = std::make_unique<Engines::Maxwell3D>(memory_manager, channel_state.maxwell_3d_dirty);
    maxwell_3d = owned_3d.get();
    engine_3d = std::move(owned_3d);
    auto owned_compute = std::make_unique<Engines::KeplerCompute>(memory_manager);
    kepler_compute = owned_compute.get();
    engine_compute = std::move(owned_compute);
    auto owned_2d = std::make_unique<Engines::Fermi2D>(memory_manager);
    fermi_2d = owned_2d.get();
    engine_2d = std::move(owned_2d);
    auto owned_dma = std::make_unique<Engines::MaxwellDMA>(memory_manager);
    maxwell_dma = owned_dma.get();
    engine_dma = std::move(owned_dma);
    PusherFactory factory;
    {
        std::scoped_lock lock{g_factory_mutex};
        // Copied so that the factory runs without the mutex held; one that called SetPusherFactory
        // would otherwise deadlock.
        factory = g_pusher_factory;
    }
    if (factory) {
        // channel_state.payload is still empty during this call, since Init's emplace has not
        // finished, so a factory must not reach for the engines through it.
        pusher = factory(system, memory_manager, channel_state);
    } else {
        pusher = std::make_unique<DmaPusher>(system, memory_manager, channel_state);
    }
}

void ChannelState::Init(Core::System& system, u64 program_id_) {
    ASSERT(memory_manager);
    program_id = program_id_;
    initialized.store(false, std::memory_order_relaxed);
    payload.reset();
    if (memory_manager == nullptr) {
        return;
    }
    payload.emplace(system, *memory_manager, *this);
    // Pairs with the acquire load in Scheduler::Push, which then sees a complete payload.
    initialized.store(true, std::memory_order_release);
}

void ChannelState::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer) {
    if (payload && payload->pusher) {
        payload->pusher->BindRasterizer(rasterizer);
    }
    if (memory_manager != nullptr) {
        memory_manager->BindRasterizer(rasterizer);
    }
    if (payload) {
        payload->engine_inline.BindRasterizer(rasterizer);
        payload->maxwell_3d->BindRasterizer(rasterizer);
        payload->kepler_compute->BindRasterizer(rasterizer);
        payload->fermi_2d->BindRasterizer(rasterizer);
        payload->maxwell_dma->BindRasterizer(rasterizer);
    }
}

} // namespace Tegra::Control

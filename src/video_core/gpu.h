// The front object of the emulated GPU: channels, command-list submission
// to the GPU thread, sync operations (work that must run on the GPU thread
// in order, with a fence callers wait for), composite requests gated on
// syncpoint fences, CPU access reports and the GPU clock.
#pragma once

#include <memory>
#include <vector>

#include "common/common_types.h"
#include "video_core/command_list.h"
#include "video_core/framebuffer_config.h"
#include "video_core/rasterizer_interface.h"

namespace Core {
class System;
}
namespace Service::Nvidia {
struct NvFence;
}
namespace Tegra::Host1x {
class Host1x;
}
namespace Tegra::Control {
struct ChannelState;
}
namespace ZirerOvod {
class RendererBase;
class ShaderNotify;
}

namespace Tegra {

class MemoryManager;
class DmaPusher;
namespace Engines {
class Maxwell3D;
class KeplerCompute;
} // namespace Engines
using DAddr = u64;

class GPU final {
public:
    explicit GPU(Core::System& system, bool is_async, bool use_nvdec);
    ~GPU();
    GPU(const GPU&) = delete;
    GPU& operator=(const GPU&) = delete;

    void BindRenderer(std::unique_ptr<ZirerOvod::RendererBase> renderer);
    void Start();
    // Drains the sync operations (at most 5 s), stops the GPU thread and
    // releases every waiter.
    void ShutdownThread();

    std::shared_ptr<Control::ChannelState> AllocateChannel();
    void InitChannel(Control::ChannelState& to_init, u64 program_id);
    void InitAddressSpace(MemoryManager& memory_manager);
    void BindChannel(s32 channel_id);
    void ReleaseChannel(Control::ChannelState& to_release);

    void PushGPUEntries(s32 channel, CommandList&& entries);
    // Runs every queued sync operation; on the GPU thread.
    void TickWork();
    void RequestComposite(std::vector<FramebufferConfig>&& layers, std::vector<Service::Nvidia::NvFence>&& fences);
    std::vector<u8> GetAppletCaptureBuffer();

    [[nodiscard]] ZirerOvod::FlushArea OnCPURead(DAddr addr, u64 size);
    [[nodiscard]] bool OnCPUWrite(DAddr addr, u64 size);
    void InvalidateGPUCache();
    void FlushCommands();
    void OnCommandListEnd();

    [[nodiscard]] u64 GetTicks() const;
    void RendererFrameEndNotify();

    [[nodiscard]] u64 RequestFlush(DAddr addr, std::size_t size);
    void WaitForSyncOperation(u64 fence);
    [[nodiscard]] u64 CurrentSyncRequestFence() const;

    void FlushRegion(DAddr addr, u64 size);
    void InvalidateRegion(DAddr addr, u64 size);
    void FlushAndInvalidateRegion(DAddr addr, u64 size);

    void ObtainContext();
    void ReleaseContext();

    [[nodiscard]] Host1x::Host1x& Host1x();
    [[nodiscard]] ZirerOvod::RendererBase& Renderer();
    // The shader-build counters the renderer's pipelines report to.
    [[nodiscard]] ZirerOvod::ShaderNotify& ShaderNotify();
    [[nodiscard]] bool IsAsync() const;
    [[nodiscard]] bool UseNvdec() const;
    [[nodiscard]] s32 BoundChannelId() const;
    // The 3D engine, compute engine and DMA pusher of the bound channel; a
    // stop when no initialised channel is bound (or its pusher is another).
    [[nodiscard]] Engines::Maxwell3D& Maxwell3D();
    [[nodiscard]] Engines::KeplerCompute& KeplerCompute();
    [[nodiscard]] Tegra::DmaPusher& DmaPusher();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Tegra

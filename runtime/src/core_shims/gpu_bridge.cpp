#include "core_shims/gpu_bridge.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/fs/fs_paths.h"
#include "common/logging/backend.h"
#include "common/settings.h"
#include "core_shims/gpu_cpu_access.h"
#include "core_shims/gpu_state.h"
#include "env.h"
#include "frontend/window.h"
#include "ipc/npdm.h"
#include "memory/memory.h"
#include "nvn/nvn.h"
#include "options.h"
#include "rt.h"
#include "video_core/renderer_base.h"
#include "video_core/video_core.h"

namespace rt::gpu {
namespace {

// Bring-up runs once. Callers are guest threads holding the global lock and
// the presenter thread (pinning the overlay's surface) without it, so the
// bridge keeps its own lock; bring-up itself never takes the global lock.
std::atomic<bool> g_up{false};
std::mutex g_bring_up_mutex;

ZirerOvod::FlushArea AskGpuRead(uint64_t device_address, uint64_t size) {
    return State().gpu->OnCPURead(device_address, size);
}
bool AskGpuWrite(uint64_t device_address, uint64_t size) { return State().gpu->OnCPUWrite(device_address, size); }

void ApplySettings(const BringUpChoice& choice) {
    Settings::values.backend.SetValue(choice.vulkan ? Settings::RendererBackend::Vulkan
                                                    : Settings::RendererBackend::Null);
    Settings::values.use_asynchronous_gpu_emulation.SetValue(!choice.synchronous);
    Settings::values.use_vsync.SetValue(choice.immediate ? Settings::VSyncMode::Immediate
                                                         : Settings::VSyncMode::Mailbox);
}

void BringUp() {
    // The common layer roots its data folders at "user" when it exists;
    // they are made before anything looks for its own inside them (the
    // pipeline cache's "shader/<title id>" folder).
    std::error_code ignored;
    std::filesystem::create_directories("user", ignored);
    Common::FS::CreateZuntPaths();
    if (env::Get("RT_GPU_LOG").has_value()) {
        Common::Log::Initialize();
        Common::Log::SetColorConsoleBackendEnabled(true);
    }
    const std::optional<std::string> renderer = env::Get("RT_GPU_RENDERER");
    const BringUpChoice choice = ChooseBringUp(renderer ? renderer->c_str() : nullptr, nvn::Enabled(),
                                               env::Get("RT_GPU_SYNC").has_value(), options::Get("RT_VSYNC"));
    ApplySettings(choice);

    BridgeState& state = State();
    state.owned_device_memory.emplace(g_mem.DeviceBacking());
    state.device_memory = &*state.owned_device_memory;
    state.host1x = nullptr;
    state.owned_host1x.reset();
    state.owned_host1x.emplace(state.system, *state.owned_device_memory);
    state.host1x = &*state.owned_host1x;
    ZirerOvod::CreateGPU(state.owned_gpu, window::Emu(), state.system);
    if (!state.owned_gpu.has_value()) Fatal("video_core: GPU initialisation failed");
    state.gpu = &*state.owned_gpu;
    // Pipelines recorded in earlier runs are rebuilt before the first draw.
    if (ZirerOvod::RasterizerInterface* const rasterizer = state.gpu->Renderer().ReadRasterizer()) {
        rasterizer->LoadDiskResources(ApplicationId(), {}, {});
    }
    state.gpu->Start();
    StartCpuAccess({AskGpuRead, AskGpuWrite});

    const char* renderer_name = !choice.vulkan ? "null" : window::IsOpen() ? "Vulkan, windowed" : "headless Vulkan";
    Log("gpu  video_core up: %s renderer, %s", renderer_name, choice.synchronous ? "synchronous" : "asynchronous");
}

} // namespace

BringUpChoice ChooseBringUp(const char* renderer, bool nvn_enabled, bool sync_present, const char* vsync) {
    BringUpChoice choice;
    choice.vulkan = renderer != nullptr && std::strcmp(renderer, "vulkan") == 0 && !nvn_enabled;
    choice.synchronous = sync_present;
    choice.immediate = vsync != nullptr && std::strcmp(vsync, "off") == 0;
    return choice;
}

void Init() {
    if (g_up.load(std::memory_order_acquire)) return;
    std::lock_guard lock(g_bring_up_mutex);
    if (g_up.load(std::memory_order_relaxed)) return;
    BringUp();
    g_up.store(true, std::memory_order_release);
}

bool IsUp() { return g_up.load(std::memory_order_acquire); }

Core::System& System() { return State().system; }

uint64_t ProgramId() { return TitleNpdm().program_id; }

} // namespace rt::gpu

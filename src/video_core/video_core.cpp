/*
 * Creates the GPU object and binds the renderer picked by the backend setting. A shared graphics
 * context is made current while the renderer is constructed, and its ownership passes on with that
 * construction. Failures in this stage are logged and empty the optional, so an empty optional is
 * the sign of failure.
 */
#include "video_core/video_core.h"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "common/logging/log.h"
#include "common/settings.h"
#include "core/frontend/emu_window.h"
#include "video_core/renderer_base.h"
#include "core/core.h"
#include "video_core/host1x/host1x.h"
#include "video_core/renderer_null/renderer_null.h"
#include "video_core/renderer_vulkan/renderer_vulkan.h"

namespace ZirerOvod {
namespace {

// The renderer the backend setting names. The null and Vulkan renderers
// are in this build; any other backend is refused like a failed
// construction.
std::unique_ptr<RendererBase> CreateRenderer(Core::Frontend::EmuWindow& window, Core::System& system,
                                             Tegra::GPU& gpu,
                                             std::unique_ptr<Core::Frontend::GraphicsContext> context) {
    const Settings::RendererBackend backend = Settings::values.backend.GetValue();
    if (backend == Settings::RendererBackend::Null) {
        return std::make_unique<Null::RendererNull>(window, gpu, std::move(context));
    }
    if (backend == Settings::RendererBackend::Vulkan) {
        return std::make_unique<Vulkan::RendererVulkan>(window, system.Host1x().MemoryManager(), gpu,
                                                        std::move(context));
    }
    throw std::runtime_error(
        fmt::format("no renderer for backend {} in this build", static_cast<u32>(backend)));
}

// The type name of the exception in flight, "unknown" when there is none.
std::string CurrentExceptionTypeName() {
    // Gives a type only while an exception is being handled; CreateGPU calls it from its catch-all
    // block, where there is no what() to print.
    const std::type_info* const type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "unknown";
    }
    const char* name = type->name();
    // A type name may carry a leading '*' as an ABI marker that is not part of the name. The
    // result stays mangled.
    if (*name == '*') {
        ++name;
    }
    return name;
}

} // namespace

void CreateGPU(std::optional<Tegra::GPU>& gpu, Core::Frontend::EmuWindow& window, Core::System& system) {
    Settings::UpdateRescalingInfo();
    const bool use_nvdec = Settings::values.nvdec_emulation.GetValue() != Settings::NvdecEmulation::Off;
    const bool use_async = Settings::values.use_asynchronous_gpu_emulation.GetValue();
    gpu.reset();
    // Constructed outside the try block, so an exception from the GPU's own constructor reaches
    // the caller.
    gpu.emplace(system, use_async, use_nvdec);
    try {
        std::unique_ptr<Core::Frontend::GraphicsContext> context = window.CreateSharedContext();
        // The raw pointer is kept because the owner is moved away below; DoneCurrent then relies
        // on the bound renderer still holding the context.
        Core::Frontend::GraphicsContext* const scope = context.get();
        scope->MakeCurrent();
        gpu->BindRenderer(CreateRenderer(window, system, *gpu, std::move(context)));
        scope->DoneCurrent();
    } catch (const std::exception& e) {
        LOG_ERROR(HW_GPU, "Failed to initialize GPU: {}", e.what());
        gpu.reset();
    } catch (...) {
        LOG_ERROR(HW_GPU, "Failed to initialize GPU: unhandled exception of type {}", CurrentExceptionTypeName());
        gpu.reset();
    }
}

} // namespace ZirerOvod

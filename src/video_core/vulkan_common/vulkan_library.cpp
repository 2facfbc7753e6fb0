/*
 * Picks the Vulkan library. A driver library supplied by the context wins and ends the search;
 * otherwise the versioned file name is tried before the plain one.
 */
#include "common/logging/log.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "core/frontend/emu_window.h"

namespace Vulkan {

std::shared_ptr<Common::DynamicLibrary> OpenLibrary(Core::Frontend::GraphicsContext* context) {
    if (context != nullptr) {
        if (std::shared_ptr<Common::DynamicLibrary> driver = context->GetDriverLibrary()) {
            return driver;
        }
    }
    LOG_DEBUG(Render_Vulkan, "Looking for a Vulkan library");
    auto library = std::make_shared<Common::DynamicLibrary>();
    const std::string filename = Common::DynamicLibrary::GetVersionedFilename("vulkan", 1);
    LOG_DEBUG(Render_Vulkan, "Trying Vulkan library: {}", filename);
    if (!library->Open(filename.c_str())) {
        // Some systems ship only the development name.
        const std::string unversioned = Common::DynamicLibrary::GetVersionedFilename("vulkan");
        LOG_DEBUG(Render_Vulkan, "Trying Vulkan library (second attempt): {}", unversioned);
        // The outcome is not tested here, so the caller gets a non-null pointer even when both
        // names failed to open.
        library->Open(unversioned.c_str());
    }
    return library;
}

} // namespace Vulkan

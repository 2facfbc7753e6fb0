// Finds and opens the Vulkan loader library.
#pragma once

#include <memory>

#include "common/dynamic_library.h"

namespace Core::Frontend {
class GraphicsContext;
}

namespace Vulkan {

// Opens "libvulkan.so.1", else "libvulkan.so". Never fails: an unopened
// library is reported when an instance is made from it. `context` is not
// used and may be null.
std::shared_ptr<Common::DynamicLibrary> OpenLibrary(
    Core::Frontend::GraphicsContext* context = nullptr);

} // namespace Vulkan

// Finds and opens the Vulkan loader library.
#pragma once

#include <memory>

#include "common/dynamic_library.h"

namespace Core::Frontend {
class GraphicsContext;
}

namespace Vulkan {

// The driver library of `context` when it has one; otherwise opens
// "libvulkan.so.1", else "libvulkan.so". Never fails: an unopened library is
// reported when an instance is made from it. `context` may be null.
std::shared_ptr<Common::DynamicLibrary> OpenLibrary(
    Core::Frontend::GraphicsContext* context = nullptr);

} // namespace Vulkan

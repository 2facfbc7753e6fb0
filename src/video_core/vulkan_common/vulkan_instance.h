// Creates the Vulkan instance with the extensions and layers the window
// system and the validation switch call for. With the switch on (and the
// Khronos validation layer installed) the layer runs with synchronization
// validation as well.
#pragma once

#include "common/common_types.h"
#include "common/dynamic_library.h"
#include "core/frontend/emu_window.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

// Fills `dld` (the library's vkGetInstanceProcAddr, the global entry
// points, then the instance-level ones) and returns the instance. Throws
// vk::Exception on every failure, after one Error line.
vk::Instance CreateInstance(const Common::DynamicLibrary& library, vk::InstanceDispatch& dld,
                            u32 required_version, Core::Frontend::WindowSystemType window_type,
                            bool enable_validation);

} // namespace Vulkan

// The Vulkan headers as this system uses them: no prototypes (every entry
// point is fetched at run time), plus the names the installed headers lack.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

#include "video_core/vulkan_common/vulkan_supplement.h"

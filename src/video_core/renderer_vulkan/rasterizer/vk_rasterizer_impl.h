// Every member of the rasterizer template, for the files that instantiate
// it.
#pragma once

#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_accelerate.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_clear.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_coherence.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_core.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_draw.h"

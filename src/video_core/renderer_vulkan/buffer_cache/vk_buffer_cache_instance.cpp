// The buffer cache over the Vulkan runtime, compiled once here.
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/renderer_vulkan/buffer_cache/vk_buffer_cache.h"

template class VideoCommon::BufferCache<Vulkan::BufferCacheParams>;

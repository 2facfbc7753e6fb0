// The query cache compiled once over the Vulkan runtime.
#include "video_core/gpu.h"
#include "video_core/query_cache/query_cache.h"
#include "video_core/renderer_vulkan/query_cache/vk_query_cache.h"

template class VideoCommon::QueryCacheBase<Vulkan::QueryCacheParams>;

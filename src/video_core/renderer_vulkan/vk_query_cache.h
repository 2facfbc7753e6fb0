// The Vulkan renderer's query cache type as the scheduler holds it.
#pragma once

#include "video_core/query_cache_base.h"

namespace Vulkan {

struct QueryCacheParams {};

using QueryCache = VideoCommon::QueryCacheBase<QueryCacheParams>;

} // namespace Vulkan

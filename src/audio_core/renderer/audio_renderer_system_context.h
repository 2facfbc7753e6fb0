// What command generation needs of its renderer system: the session, the
// output channel count, the mix buffers with their depop buffer, the
// upsamplers and the renderer's own memory pool.
#pragma once

#include <span>

#include "common/common_types.h"

namespace AudioCore {

namespace Renderer {
class BehaviorInfo;
class MemoryPoolInfo;
class UpsamplerManager;
} // namespace Renderer

struct AudioRendererSystemContext {
    s32 session_id{};
    s8 channels{};
    s16 mix_buffer_count{};
    Renderer::BehaviorInfo* behavior{};
    // One value per mix buffer.
    std::span<s32> depop_buffer;
    Renderer::UpsamplerManager* upsampler_manager{};
    // The work buffer's pool: renderer-owned state translates through it.
    Renderer::MemoryPoolInfo* memory_pool_info{};
};

} // namespace AudioCore

// One render pass per combination of colour formats, depth format and
// sample count. Every pass loads and stores its attachments, keeps them in
// the general layout and has one subpass.
#pragma once

#include <array>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "video_core/surface.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;

struct RenderPassKey {
    std::array<ZirerOvod::Surface::PixelFormat, 8> color_formats;
    ZirerOvod::Surface::PixelFormat depth_format;
    VkSampleCountFlagBits samples;

    bool operator==(const RenderPassKey&) const noexcept = default;

    u64 Hash() const noexcept {
        u64 value = static_cast<u64>(depth_format) << 48;
        value ^= static_cast<u64>(samples) << 52;
        for (std::size_t i = 0; i < color_formats.size(); ++i) {
            value ^= static_cast<u64>(color_formats[i]) << (i * 6);
        }
        return value;
    }

    template <typename H>
    friend H AbslHashValue(H state, const RenderPassKey& key) {
        return H::combine(std::move(state), key.Hash());
    }
};

class RenderPassCache {
public:
    explicit RenderPassCache(const Device& device);
    ~RenderPassCache();

    RenderPassCache(const RenderPassCache&) = delete;
    RenderPassCache& operator=(const RenderPassCache&) = delete;

    // The cache keeps ownership. Throws vk::Exception when the driver
    // refuses the pass; nothing is cached then.
    VkRenderPass Get(const RenderPassKey& key);

private:
    vk::RenderPass Create(const RenderPassKey& key) const;

    const Device* device;
    absl::flat_hash_map<RenderPassKey, vk::RenderPass> cache;
    std::mutex mutex;
};

} // namespace Vulkan

// The host images behind the game's textures: one Vulkan image per texture
// storage address, kept in the GENERAL layout from its first use on, with
// the NVN-to-Vulkan format table, resolution scaling of render-target
// sized images, eviction of images whose storage was reused or released,
// and the sampled and storage views that descriptor sets use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include <vulkan/vulkan_core.h>

#include "nvn/objects/texture_layout.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

// One cached image. Owned through shared pointers: the cache holds one, and
// every submission that used the image holds another until it retires.
struct TextureImage {
    // A render-target view of one level and layer range, with the
    // one-attachment framebuffer that target clears use.
    struct Attachment {
        Vulkan::vk::ImageView view;
        Vulkan::vk::Framebuffer framebuffer;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t layers = 0;
    };

    Vulkan::vk::Image image;
    TextureState state{};                    // the description the image was made for
    VkFormat format = VK_FORMAT_UNDEFINED;   // the Vulkan format actually used
    uint32_t aspect = 0;                     // VkImageAspectFlags of the whole image
    bool ready = false;                      // moved from UNDEFINED to GENERAL
    bool storage = false;                    // usable as a storage image
    uint32_t scale = 4;                      // in quarters: 4 is the texture's own size
    std::map<std::array<uint32_t, 7>, Vulkan::vk::ImageView> views; // sampled and storage views
    std::map<std::array<uint32_t, 3>, Attachment> attachments;     // by level, first layer, layer count
    uint64_t memory_size = 0;
    int32_t last_use = 0; // uptime in whole seconds
};

// The Vulkan format of an NVN format number; VK_FORMAT_UNDEFINED for none.
VkFormat VulkanFormat(uint32_t nvn_format);

// The cached image of the texture, made or remade when its description
// changed, and moved to GENERAL on its first use in `cmd`. Never null;
// unsupported textures stop the run.
std::shared_ptr<TextureImage> ImageFor(const TextureState& state, const Vulkan::vk::CommandBuffer& cmd);

// A new image for the texture, not entered into the cache; `scalable`
// allows drawing it at the internal resolution.
std::shared_ptr<TextureImage> MakeImage(const TextureState& state, bool scalable);

// The cached image when its description still matches the texture; null
// otherwise. Nothing is made or moved.
std::shared_ptr<TextureImage> CachedImage(const TextureState& state);

// Records the one barrier that takes a fresh image from UNDEFINED to
// GENERAL (all levels and layers).
void MoveToGeneral(const Vulkan::vk::CommandBuffer& cmd, const TextureImage& image);

// The internal resolution factor in quarters (4: the game's own size).
uint32_t ScaleN();

// Grows whenever an image is made anew or dropped: cached image pointers
// older than a change may be stale.
uint64_t ImageGeneration();

// Drops the cached images whose storage address lies in [begin, end) (a
// memory pool was finalised); nothing with RT_NVN_KEEP_IMAGES set.
void DropImagesIn(uint64_t begin, uint64_t end);

// Logs the cache's statistics line.
void LogImageCache();

// Views for descriptor sets, owned by the image.
VkImageView SampledView(TextureImage& image, const TextureState& state, const ViewArg& view, VkImageViewType type);
VkImageView StorageView(TextureImage& image, const TextureState& state, const ViewArg& view, VkImageViewType type);

// The layers of a texture target (1D array: height; 2D and cube-map
// arrays: depth; cube maps: 6; others 1).
uint32_t TargetLayers(const TextureState& state);

} // namespace rt::nvn

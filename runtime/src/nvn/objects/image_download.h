// A synchronous read-back of one level of a cached image into host memory,
// with its own command buffer and fence (frame capture and the copy test
// use it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nvn/objects/images.h"
#include "video_core/vulkan_common/vulkan_resources.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct ImageDownload {
    ImageDownload() = default;
    ImageDownload(const ImageDownload&) = delete;
    ImageDownload& operator=(const ImageDownload&) = delete;
    // Waits for a submitted copy first: it may still read the image and
    // write the buffer.
    ~ImageDownload();

    Vulkan::vk::Buffer buffer; // host memory the copy lands in
    Vulkan::vk::CommandPool pool;
    VkCommandBuffer cmd = VK_NULL_HANDLE; // freed with the pool
    Vulkan::vk::Fence fence;
    std::shared_ptr<TextureImage> image;
    uint64_t size = 0;
    uint32_t width = 0;  // of the copied level, in image texels (after scaling)
    uint32_t height = 0;
    bool submitted = false;

    // Waits for the copy; its bytes. A depth-and-stencil image gives its
    // depth plane (4 bytes a texel) followed by its stencil plane (1 byte).
    std::vector<uint8_t> Take();
};

// Starts the copy of one level of the texture's cached image; null when
// the cache holds no image matching the texture.
std::unique_ptr<ImageDownload> StartDownload(const TextureState& state, uint32_t level);

// StartDownload and Take in one; empty when there is no image.
std::vector<uint8_t> DownloadImage(const TextureState& state, uint32_t level);

} // namespace rt::nvn

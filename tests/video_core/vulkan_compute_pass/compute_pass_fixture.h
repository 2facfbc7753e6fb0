// Buffers and images for the compute-pass and blit tests: host data put
// where the GPU can read it, and what the GPU wrote copied back.
#pragma once

#include <cstring>
#include <span>
#include <vector>

#include "../vulkan_texture_cache/texture_cache_fixture.h"

namespace VkBench {

class ComputePassTest : public TextureCacheTest {
protected:
    // An upload buffer holding `bytes` (a copy the GPU reads later).
    Vulkan::StagingBufferRef UploadBytes(std::span<const u8> bytes);

    template <typename T>
    Vulkan::StagingBufferRef Upload(const std::vector<T>& values) {
        return UploadBytes(std::span<const u8>(reinterpret_cast<const u8*>(values.data()),
                                               values.size() * sizeof(T)));
    }

    // Copies `size` bytes at `offset` of a buffer compute shaders wrote,
    // runs everything recorded and returns them.
    std::vector<u8> ReadBack(VkBuffer buffer, VkDeviceSize offset, std::size_t size);

    // Writes tightly packed texels of one aspect of level 0, layer 0 into
    // an image in the general layout (after TransitionImageLayout);
    // `image_aspect` is all of the image's aspects.
    void FillImage(VkImage image, VkImageAspectFlags image_aspect, VkImageAspectFlags aspect,
                   u32 width, u32 height, std::span<const u8> texels);
    // Reads them back after everything recorded has run.
    std::vector<u8> ReadImage(VkImage image, VkImageAspectFlags image_aspect,
                              VkImageAspectFlags aspect, u32 width, u32 height, u32 texel_size);
    // `size` bytes of the slices z .. z + depth - 1 of level 0 (a 3D image).
    std::vector<u8> ReadSlices(VkImage image, VkImageAspectFlags image_aspect,
                               VkImageAspectFlags aspect, u32 width, u32 height, u32 z, u32 depth,
                               std::size_t size);

    template <typename T>
    std::vector<T> ReadBackAs(VkBuffer buffer, VkDeviceSize offset, std::size_t count) {
        const std::vector<u8> bytes = ReadBack(buffer, offset, count * sizeof(T));
        std::vector<T> values(count);
        if (!bytes.empty()) {
            std::memcpy(values.data(), bytes.data(), bytes.size());
        }
        return values;
    }
};

} // namespace VkBench

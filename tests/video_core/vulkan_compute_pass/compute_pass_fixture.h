// Buffers for the compute-pass tests: host data put where a pass can read
// it, and a pass's device-local output copied back to the host.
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

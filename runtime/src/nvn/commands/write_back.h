// A write into guest memory that the retire step performs once the GPU
// has finished the submission that produced it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace rt::nvn {

struct WriteBack {
    enum Kind : uint8_t { kBytes = 0, kData = 1, kFill = 2, kStore = 3, kAdd = 4, kReport = 5 };
    uint8_t kind = kData;
    uint64_t address = 0;
    uint64_t size = 0;
    uint64_t source = 0; // kBytes: host address of the bytes
    std::vector<uint8_t> data;
    uint32_t value = 0;
    VkBuffer buffer = VK_NULL_HANDLE; // kBytes: where the GPU wrote them
    uint64_t offset = 0;
    uint8_t flags = 0; // what produced a kBytes write
    uint8_t tag = 255; // the shader stage of a shader write; 255 for none
    std::string file;  // kBytes: also copied to this file when not empty
};

// What produced a kBytes write (its flags): a shader's storage buffer or
// buffer texture, a copy between buffers, a copy from a texture into a
// buffer.
inline constexpr uint8_t kWriteFromStorageBuffer = 1;
inline constexpr uint8_t kWriteFromBufferTexture = 2;
inline constexpr uint8_t kWriteFromBufferCopy = 3;
inline constexpr uint8_t kWriteFromTextureCopy = 4;

// Bytes the GPU leaves at `offset` in `buffer` (mapped at `source`), copied
// to `size` bytes of guest memory at `address` when the submission retires.
inline WriteBack BytesWriteBack(uint64_t address, uint64_t size, const void* source, VkBuffer buffer,
                                uint64_t offset, uint8_t flags, uint8_t tag = 255) {
    WriteBack write;
    write.kind = WriteBack::kBytes;
    write.address = address;
    write.size = size;
    write.source = reinterpret_cast<uint64_t>(source);
    write.buffer = buffer;
    write.offset = offset;
    write.flags = flags;
    write.tag = tag;
    return write;
}

} // namespace rt::nvn

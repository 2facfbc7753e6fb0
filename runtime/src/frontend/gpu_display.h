// What the display path hands the emulated GPU for one presented frame: the
// layers to compose and the fences to wait for first.
#pragma once

#include <cstdint>

namespace rt::gpu {

// One layer for composition, in the order the compositor reads its fields.
struct DisplayLayer {
    uint64_t device_address = 0; // image memory in the GPU's address space
    uint32_t offset = 0;         // bytes into that memory
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0; // pixels per row
    uint32_t pixel_format = 0;
    uint32_t transform = 0;
    int32_t crop_left = 0;
    int32_t crop_top = 0;
    int32_t crop_right = 0;
    int32_t crop_bottom = 0;
    uint8_t blending = 0; // 0: none
};

// A host1x syncpoint fence; a negative id means no fence.
struct DisplayFence {
    int32_t id = -1;
    uint32_t value = 0;
};

} // namespace rt::gpu

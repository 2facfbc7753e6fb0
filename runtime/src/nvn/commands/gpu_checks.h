// What the draw translation hands retirement besides write-backs: checks of
// bytes the GPU read through the buffer cache or a page copy, checks of
// indirect draws against the indices copied for them, and the copy
// statistics a traced submission reports when it was slow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::nvn {

// Bytes to compare at retirement: `checked` against `own_copy` when there
// is one (a page-copy check), else against `expected` (a buffer-cache
// check), over the length of `expected`.
struct CacheVerify {
    uint64_t address = 0;
    uint32_t phase = 0;
    const uint8_t* checked = nullptr;
    std::vector<uint8_t> expected;
    const uint8_t* own_copy = nullptr;
    uint8_t with_gpu_parts = 0;
    std::string description;
};

// An indexed indirect draw: where its parameters lie in guest memory and
// how many indices were copied for it.
struct IndirectCheck {
    uint64_t address = 0;
    uint64_t indices_copied = 0;
};

// Buffer traffic of one traced submission.
struct CopyStats {
    uint64_t filled_bytes = 0;  // shader-written buffers filled before the work
    uint32_t fills = 0;
    uint64_t largest_fill = 0;
    uint64_t read_fill_bytes = 0;
    uint64_t gpu_copied_fill_bytes = 0; // of those fills, copied on the GPU from earlier results
    uint64_t compute_write_bytes = 0;   // compute writes into device memory
    uint64_t compute_back_bytes = 0;    // of those, copied back
};

} // namespace rt::nvn

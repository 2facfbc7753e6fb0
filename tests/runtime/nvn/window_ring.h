// NVN windows for the window and display tests: a device, a queue, a sync
// and a window over fresh textures, made and driven through the entry
// points.
#pragma once

#include <cstdint>
#include <vector>

namespace nvn_test {

// A 32-bit int argument as the guest register holds it.
uint64_t Int(int32_t value);

struct Ring {
    uint64_t device = 0;
    uint64_t queue = 0;
    uint64_t sync = 0;
    uint64_t window = 0;
    uint64_t builder = 0;
    std::vector<uint64_t> textures;
};

// A window builder over `textures` with that interval and active count.
uint64_t Builder(uint64_t device, const std::vector<uint64_t>& textures, int32_t interval, int32_t active);

// A ring of `count` fresh width x height textures.
Ring MakeRing(uint32_t count, int32_t interval = 1, uint32_t format = 37, int32_t active = 0, uint32_t width = 64,
              uint32_t height = 64);

int32_t Acquire(const Ring& ring);
void Present(const Ring& ring, int32_t index);

// Clears texture `index` of the ring to {r, g, b, 255} through a submitted
// command list.
void ClearTo(const Ring& ring, int32_t index, uint8_t r, uint8_t g, uint8_t b);

} // namespace nvn_test

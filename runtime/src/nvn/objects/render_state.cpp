// The bound render state's defaults: those of NVN's GPU when a queue starts.
#include "nvn/objects/render_state.h"

#include <cstring>

namespace rt::nvn {

namespace {

// Gives a new RenderState its starting values and answers two lookups, a stage's name and a render
// target's storage address. The constructor writes only some members; the others keep their zero
// initialisers.
constexpr uint32_t kC0FixedValue = 0x44fffe00; // 2047.9375
constexpr uint64_t kDepthStencilDefault = 0x0111011100880202;
constexpr uint32_t kPolygonDefault = 0x00020100;
constexpr uint32_t kColourDefault = 0x00080300;
constexpr uint32_t kChannelMaskDefault = 0xffffffff;
constexpr uint64_t kBlendDefault = 0x0c00110102010200; // target byte 0

void PutWord(uint8_t* image, uint32_t offset, uint32_t value) { std::memcpy(image + offset, &value, sizeof value); }

} // namespace

const char* StageName(uint32_t stage) {
    static const char* const kNames[kStageCount] = {"vertex",      "fragment",        "geometry",
                                                    "tess control", "tess evaluation", "compute"};
    return stage < kStageCount ? kNames[stage] : "?";
}

uint64_t RenderTarget::StorageAddress() const {
    uint64_t address = 0;
    // The last 8 of the 120 bytes, from offset 112. They are copied because a byte array promises
    // no alignment for a 64-bit read.
    std::memcpy(&address, texture.data() + texture.size() - sizeof address, sizeof address);
    return address;
}

RenderState::RenderState(uint64_t device_address) : device(device_address) {
    PutWord(graphics_c0.data(), kC0FixedWord, kC0FixedValue);
    // The driver's words 0 to 7 of c2 in the graphics stages.
    for (uint32_t order = 0; order < kGraphicsStageCount; ++order) {
        // Word n sits at byte 4n and holds n. The loop stops before order 5, so compute's c2 stays
        // zero.
        for (uint32_t word = 0; word < 8; ++word) PutWord(c2[order].data(), 4 * word, word);
    }
    for (DepthRange& range : depth_ranges) range = {0.0f, 1.0f};
    depth_stencil = kDepthStencilDefault;
    polygon = kPolygonDefault;
    colour = kColourDefault;
    channel_mask = kChannelMaskDefault;
    // The low byte of the default is zero, so OR puts the target number there: target 3 gives
    // 0x0c00110102010203.
    for (uint32_t target = 0; target < kBlendTargets; ++target) blend[target] = kBlendDefault | target;
    depth_bounds = {0.0f, 1.0f};
}

} // namespace rt::nvn

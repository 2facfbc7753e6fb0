// An upsampler of a renderer whose sample rate is not 48000 Hz: its channel
// states, the manager it returns to and its output.
#pragma once

#include <array>

#include "common/common_types.h"

namespace AudioCore::Renderer {

class UpsamplerManager;

// The output has one slot of samples_per_channel samples per input index
// below six (the index selects the slot).
constexpr u32 UpsamplerSlots = 6;

// One channel's polyphase history; it runs on across frames.
struct UpsamplerChannelState {
    u32 ratio{}; // Q16; the integer part selects the pattern
    std::array<s32, 20> history{};
    u16 unused_ten{};
    u16 read_index{};
    u16 write_index{};
    u16 first_index{};
    u16 last_index{};
    bool initialized{};
    u8 phase{};
};

struct UpsamplerInfo {
    std::array<UpsamplerChannelState, 6> states{};
    UpsamplerManager* manager{};
    // Its output: samples_per_channel 32-bit samples per input, in the
    // renderer's work buffer (given by the manager's owner).
    s32* samples_buffer{};
    u32 samples_per_channel{};
    u32 input_count{};
    bool enabled{};
    std::array<s16, 6> inputs{};
};

} // namespace AudioCore::Renderer

// Push constants a draw or dispatch hands to its shaders: one bit per
// texture and per image descriptor telling whether it is rescaled, and the
// render area.
#pragma once

#include <array>

#include "common/common_types.h"

namespace Vulkan {

class RescalingPushConstant {
public:
    static constexpr std::size_t TEXTURE_WORDS = 4;
    static constexpr std::size_t IMAGE_WORDS = 2;

    // The next texture descriptor's bit, from bit 0 of word 0 upward. Bits
    // past the four texture words are dropped.
    void PushTexture(bool is_rescaled) noexcept {
        Push(texture_cursor, texture_bit, 4, is_rescaled);
    }
    // The next image descriptor's bit, in words 4 and 5.
    void PushImage(bool is_rescaled) noexcept { Push(image_cursor, image_bit, 6, is_rescaled); }

    const std::array<u32, TEXTURE_WORDS + IMAGE_WORDS>& Data() const noexcept { return words; }

private:
    void Push(std::size_t& cursor, u32& bit, std::size_t end, bool is_rescaled) noexcept {
        if (cursor >= end) {
            return;
        }
        if (is_rescaled) {
            words[cursor] |= bit;
        }
        bit <<= 1;
        if (bit == 0) {
            bit = 1;
            ++cursor;
        }
    }

    std::array<u32, TEXTURE_WORDS + IMAGE_WORDS> words{};
    std::size_t texture_cursor = 0;
    std::size_t image_cursor = TEXTURE_WORDS;
    u32 texture_bit = 1;
    u32 image_bit = 1;
};

struct RenderAreaPushConstant {
    bool uses_render_area = false;
    std::array<f32, 4> words{};
};

} // namespace Vulkan

/*
 * Turns the capture layout of four buffers into one table indexed by output word. Each buffer's
 * slots are walked in order, neighbouring slots of one vector are merged into a single entry, and
 * the highest word seen over all buffers gives the returned size.
 */
#include <algorithm>

#include "common/assert.h"
#include "video_core/transform_feedback.h"

namespace VideoCommon {

namespace {

// First words of the four-component output attributes: the generic
// attributes and the colour and texture-coordinate blocks.
constexpr bool IsVectorWord(u32 word) {
    const u32 base = word & ~3u;
    return (base >= 28 && base <= 164) || (base >= 192 && base <= 220);
}

} // Anonymous namespace

std::pair<TransformFeedbackVaryings, u32> MakeTransformFeedbackVaryings(
    const TransformFeedbackState& state) {
    TransformFeedbackVaryings xfb{};
    u32 highest_word = 0;
    for (u32 buffer = 0; buffer < state.layouts.size(); ++buffer) {
        const auto& layout = state.layouts[buffer];
        const auto& slots = state.varyings[buffer];
        // The register holds a guest count; the slot array has 128 entries.
        const u32 count = std::min<u32>(layout.varying_count, static_cast<u32>(slots.size()));
        u32 highest = 0;
        u32 slot = 0;
        while (slot < count) {
            const u32 word = slots[slot];
            TransformFeedbackVarying varying{
                .buffer = buffer,
                .stream = layout.stream,
                .stride = layout.stride,
                .offset = slot * 4,
                .components = 1,
            };
            const u32 first = slot;
            ++slot;
            // Slots holding 32, 33, 34, 35 become one entry at word 32 with four components; a
            // word outside the vector ranges stays a one-component entry.
            if (IsVectorWord(word)) {
                ASSERT_MSG(word % 4 == 0, "Unaligned TFB {}", word);
                while (slot < count && (slots[slot] >> 2) == (word >> 2)) {
                    ++varying.components;
                    ++slot;
                }
            }
            // A u8 word cannot run past the 256-entry table. If a word is captured twice, the
            // later entry replaces the earlier one.
            xfb[word] = varying;
            highest = std::max(highest, (first + varying.components) * 4);
            highest_word = std::max(highest_word, word);
        }
        UNIMPLEMENTED_IF(highest != layout.stride);
    }
    return {xfb, highest_word + 1};
}

} // namespace VideoCommon

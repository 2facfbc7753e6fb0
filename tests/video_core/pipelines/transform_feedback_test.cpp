/*
 * Feeds hand-built capture layouts to MakeTransformFeedbackVaryings and checks the returned table
 * and count. The table is indexed by a record's first captured word, and the count is one more
 * than the highest word seen. Alignment and stride complaints are found by searching the captured
 * log, so the log must be emptied before each conversion whose lines are counted.
 */
#include <initializer_list>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "video_core/transform_feedback.h"

namespace {

using VideoCommon::MakeTransformFeedbackVaryings;
using VideoCommon::TransformFeedbackState;

TransformFeedbackState OneBuffer(std::initializer_list<u8> words, u32 stride) {
    TransformFeedbackState state{};
    state.layouts[0] = {
        .stream = 0, .varying_count = static_cast<u32>(words.size()), .stride = stride};
    std::size_t slot = 0;
    for (const u8 word : words) {
        // Words fill consecutive slots of buffer 0, and a slot is four bytes wide, so the third
        // word lands at byte offset 8.
        state.varyings[0][slot++] = word;
    }
    return state;
}

class TransformFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override { VkBench::ClearCapturedLines(); }
};

TEST_F(TransformFeedbackTest, VectorWordsMergeIntoOneRecord) {
    const struct {
        std::initializer_list<u8> words;
        u32 stride;
        u32 entry;
        u32 components;
        u32 count;
        std::size_t unaligned_lines;
        std::size_t stride_lines;
    } cases[] = {
        {{32, 33, 34, 35}, 16, 32, 4, 33, 0, 0},
        {{33, 34}, 8, 33, 2, 34, 1, 0},
        {{32, 35}, 8, 32, 2, 33, 0, 0}, // only the attribute is compared
        {{7, 8}, 8, 7, 1, 9, 0, 0},     // outside the vector set
        {{32, 33, 34, 35}, 20, 32, 4, 33, 0, 1},
    };
    // The loop clears the log again because SetUp runs once per test, not once per row. In the
    // last row four words end at byte 16 while the stride is 20, which gives the one stride line.
    for (const auto& c : cases) {
        VkBench::ClearCapturedLines();
        const auto [table, count] = MakeTransformFeedbackVaryings(OneBuffer(c.words, c.stride));
        EXPECT_EQ(count, c.count);
        const auto& varying = table[c.entry];
        EXPECT_EQ(varying.offset, 0u);
        EXPECT_EQ(varying.components, c.components);
        EXPECT_EQ(varying.stride, c.stride);
        EXPECT_EQ(VkBench::LinesContaining("Unaligned TFB 33").size(), c.unaligned_lines);
        EXPECT_EQ(VkBench::LinesContaining("Unimplemented!").size(), c.stride_lines);
    }
}

TEST_F(TransformFeedbackTest, NoCaptureAndEmptyBuffers) {
    TransformFeedbackState state{};
    auto [table, count] = MakeTransformFeedbackVaryings(state);
    // Even with nothing captured the count is 1, as the highest word starts at zero.
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(VkBench::CapturedLines().empty());
    // An empty buffer with a stride raises only the stride assertion.
    state.layouts[2].stride = 4;
    std::tie(table, count) = MakeTransformFeedbackVaryings(state);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(
        VkBench::LinesContaining("(!(highest != layout.stride)) && \"Unimplemented!\"").size(), 1u);
}

// Buffer 3 is handled after buffer 0, so its record for word 200 wins, along with its own stream
// and offset.
TEST_F(TransformFeedbackTest, LaterBuffersReplaceAndCarryTheirLayout) {
    TransformFeedbackState state{};
    state.layouts[0] = {.stream = 0, .varying_count = 1, .stride = 4};
    state.layouts[3] = {.stream = 2, .varying_count = 2, .stride = 8};
    state.varyings[0][0] = 200;
    state.varyings[3][1] = 200; // slot 1: byte offset 4
    const auto [table, count] = MakeTransformFeedbackVaryings(state);
    EXPECT_EQ(table[200].buffer, 3u);
    EXPECT_EQ(table[200].stream, 2u);
    EXPECT_EQ(table[200].offset, 4u);
    EXPECT_EQ(count, 201u);
}

TEST_F(TransformFeedbackTest, GuestCountBeyondTheSlotsStaysInside) {
    // 128 slots exist per buffer; a larger guest count reads no further.
    for (const u32 varying_count : {128u, 129u, 0xFFFFFFFFu}) {
        TransformFeedbackState state{};
        state.layouts[3] = {.stream = 0, .varying_count = varying_count, .stride = 512};
        // Only the last slot is non-zero: 127 * 4 gives offset 508, and word 255 gives count 256.
        state.varyings[3][127] = 255;
        const auto [table, count] = MakeTransformFeedbackVaryings(state);
        EXPECT_EQ(count, 256u);
        EXPECT_EQ(table[255].offset, 508u);
    }
}

} // namespace

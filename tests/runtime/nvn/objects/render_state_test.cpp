// The bound render state of a fresh queue and the constant-buffer word
// reader that the pipeline builder uses on it.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/objects/render_state.h"
#include "../recording.h"
#include "../submit.h"

namespace {

using nvn_test::CbufWord;
using rt::nvn::RenderState;

// Copies the word out because the image is a plain byte array; reading it through a uint32_t
// pointer would break the alignment and aliasing rules.
uint32_t WordAt(const uint8_t* image, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, image + offset, sizeof word);
    return word;
}

TEST(RenderStateDefaults, AFreshQueue) {
    static_assert(std::is_trivially_copyable_v<RenderState>);
    const auto state = std::make_unique<RenderState>(0xd0);
    EXPECT_EQ(state->device, 0xd0u);
    EXPECT_EQ(WordAt(state->graphics_c0.data(), 0x610), 0x44fffe00u);
    EXPECT_EQ(WordAt(state->graphics_c0.data(), 0x60c), 0u);
    for (uint32_t order = 0; order < 6; ++order) {
        for (uint32_t word = 0; word < 8; ++word) {
            // Orders 0 to 4 begin with the words 0 to 7, order 5 with zeros: word 3, at byte 12,
            // is 3 for order 4 and 0 for order 5.
            EXPECT_EQ(WordAt(state->c2[order].data(), 4 * word), order < 5 ? word : 0u) << order << " " << word;
        }
        EXPECT_EQ(WordAt(state->c2[order].data(), 0x20), 0u);
    }
    // The first printed byte is the slot's own index, 03 here and 00 for slot 0; the other seven
    // agree.
    EXPECT_EQ(nvn_test::HexU64(state->blend[3]), "03 02 01 02 01 11 00 0c");
    EXPECT_EQ(nvn_test::HexU64(state->blend[0]), "00 02 01 02 01 11 00 0c");
    EXPECT_EQ(nvn_test::HexU64(state->depth_stencil), "02 02 88 00 11 01 11 01");
    EXPECT_EQ(state->polygon, 0x00020100u);
    EXPECT_EQ(state->colour, 0x00080300u);
    EXPECT_EQ(state->channel_mask, 0xffffffffu);
    for (const auto& range : state->depth_ranges) {
        EXPECT_EQ(range.near_value, 0.0f);
        EXPECT_EQ(range.far_value, 1.0f);
    }
    EXPECT_EQ(state->depth_bounds[0], 0.0f);
    EXPECT_EQ(state->depth_bounds[1], 1.0f);
    EXPECT_EQ(state->stencil_write_mask.front, 0u);
    EXPECT_EQ(state->stencil_value_mask.back, 0u);
    EXPECT_FALSE(state->graphics_stages[0].present);
    EXPECT_FALSE(state->colour_targets[0].Bound());

    // A copy is the same bytes (pipeline builds take it by value).
    const auto copy = std::make_unique<RenderState>(*state);
    // memcmp looks at padding as well as members, so this asks for more than equal fields.
    EXPECT_EQ(std::memcmp(copy.get(), state.get(), sizeof(RenderState)), 0);
}

TEST(RenderStateDefaults, StageNamesAndOrder) {
    EXPECT_STREQ(rt::nvn::StageName(3), "tess control");
    EXPECT_STREQ(rt::nvn::StageName(6), "?");
    // Indexed by stage. Stage 1 has order 4, which is why the reader test below puts the word for
    // stage 1 into c2[4].
    const uint32_t orders[] = {0, 4, 3, 1, 2, 5};
    for (uint32_t stage = 0; stage < 6; ++stage) EXPECT_EQ(rt::nvn::PipelineOrder(stage), orders[stage]);
}

class CbufReader : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }
};

TEST_F(CbufReader, FollowsTheWordRules) {
    auto state = std::make_unique<RenderState>();
    const uint32_t word = 0x11223344;
    std::memcpy(state->c2[4].data() + 1788, &word, sizeof word); // fragment: pipeline order 4
    std::memcpy(state->graphics_c0.data() + 0x7000 - 4, &word, sizeof word);
    // 1788 is the last offset in c2 that still gives a word. One byte further the read would end
    // past 1792, and the answer is 0 rather than a stop.
    EXPECT_EQ(CbufWord(*state, 1, 2, 1788), word);
    EXPECT_EQ(CbufWord(*state, 1, 2, 1789), 0u);
    EXPECT_EQ(CbufWord(*state, 0, 2, 4), 1u);
    EXPECT_EQ(CbufWord(*state, 2, 0, 0x7000 - 4), word);
    EXPECT_EQ(CbufWord(*state, 2, 0, 0x7000 - 3), 0u);
    // In 32 bits 0xfffffffe + 4 is 2, which would pass a check against 0x7000 and read far outside
    // c0.
    EXPECT_EQ(CbufWord(*state, 2, 0, 0xfffffffe), 0u); // no wrap of offset + 4
    EXPECT_EQ(CbufWord(*state, 3, 0, 0x610), 0x44fffe00u);

    // c3 to c20 through the stage's uniform buffers.
    const uint64_t buffer = nvn_test::Alloc(32);
    nvn_test::Write<uint32_t>(buffer + 12, 0xabcd);
    // c3 is entry 0, so c20 is entry 20 - 3 = 17. The bound size is 16 although 32 bytes are
    // allocated: a word at 12 ends exactly at 16, one at 13 would end at 17 and reads as 0.
    state->bindings[1].uniform_buffers[17] = {buffer, 16};
    EXPECT_EQ(CbufWord(*state, 1, 20, 12), 0xabcdu);
    EXPECT_EQ(CbufWord(*state, 1, 20, 13), 0u);
    EXPECT_EQ(CbufWord(*state, 0, 20, 12), 0u); // unbound on the vertex stage

    // The refused buffers, c1 and c21, end the process with code 70, so each is read in a child.
    const auto run = nvn_test::InChild([&] { CbufWord(*state, 1, 1, 0); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: constant buffer c1 read at translation")) << run.Text();
    const auto c21 = nvn_test::InChild([&] { CbufWord(*state, 1, 21, 0); });
    EXPECT_TRUE(c21.Has("[rt] FATAL: nvn: constant buffer c21 read at translation")) << c21.Text();
}

} // namespace

// Draws through command lists: instanced sequences, deferred draws after a
// macro, indexed and inline-indexed draws, instance methods, the topology
// override, conditional rendering and draw-texture rectangles.
#include <gtest/gtest.h>

#include "engines_fixture.h"

namespace DrawManagerTest {

using namespace EnginesFixture;
using DrawMode = Tegra::Engines::Maxwell3D::DrawManager::DrawMode;

// Checks which rasterizer calls the 3D engine's draw manager makes, and what draw state it leaves,
// when method words reach it through a command list. Each test builds its own EngineWorld, runs
// words on subchannel 0, then compares Calls() and Draw(). Calls() takes the recorded calls away,
// so a second check in one test sees just what came after the first. Registers and draw state
// carry over from run to run, and several tests depend on that.
constexpr u32 kBeginFirst = 0 << 26;
// The field at bit 26 tells a begin to start a new sequence (0) or add an instance to the running
// one (1); the low bits hold the topology.
constexpr u32 kBeginNext = 1 << 26;

TEST(DrawManager, InstancedSequenceDrawsOnceAtTheNextFirstBegin) {
    EngineWorld world;
    world.Run(Words{}.Inc(0, 0x35D, {4, 6}).Inc(0, 0x586, {kBeginNext | 5}).Imm(0, 0x585, 0));
    world.Run(Words{}.Inc(0, 0x586, {kBeginNext | 5}).Imm(0, 0x585, 0));
    // Both sequences have ended, yet nothing is drawn: more instances could still follow.
    EXPECT_EQ(world.Calls(), Strings{});
    // Two begins with kBeginNext give 2 + 1 = 3 instances in one draw, which this begin releases
    // before it starts its own sequence.
    world.Run(Words{}.Imm(0, 0x586, kBeginFirst | 4));
    EXPECT_EQ(world.Calls(), (Strings{"Draw array 3"}));
    EXPECT_EQ(world.Draw().vertex_buffer.first, 4u);
    EXPECT_EQ(world.Draw().vertex_buffer.count, 6u);
    // Topology 4 is from the begin just run, not the 5 of the sequence that was drawn.
    EXPECT_EQ(world.Draw().topology, 4u);
    EXPECT_EQ(world.Draw().mode, DrawMode::Single);
}

TEST(DrawManager, MacroEndingInASequenceDrawsDeferred) {
    EngineWorld world;
    using namespace Asm;
    // Sends draw-begin (next), draw-end from its parameters.
    const std::vector<u32> code{SetMethod(0x586), Alu(Add, MoveSend, 0, 1, 0), AddImm(FetchOnly, 2, 0, 0),
                                SetMethod(0x585), Alu(Add, MoveSend, 0, 2, 0) | kExit, Nop()};
    Words words;
    UploadMacro(words, 0, code, 0);
    // One begin-next makes 1 + 1 = 2 instances. No later begin releases them here, so the draw
    // must come from the end of the macro call.
    CallMacro(words, 0, {kBeginNext | 1, 0});
    world.Run(words);
    EXPECT_EQ(world.Calls(), (Strings{"Draw array 2"}));
    // A macro that leaves no sequence draws nothing more.
    Words again;
    CallMacro(again, 0, {kBeginFirst | 1, 0});
    world.Run(again);
    EXPECT_EQ(world.Calls(), (Strings{"Draw array 1"}));
}

TEST(DrawManager, IndexCountMakesOneIndexedDraw) {
    EngineWorld world;
    // The seven words from 0x5F2 are start address, end address (high word first), format, first
    // and count. The count applies to one end only, so the second end falls back to an array draw.
    world.Run(Words{}.Inc(0, 0x5F2, {0, 0x10000, 0, 0x1FFFF, 1, 3, 12}).Imm(0, 0x585, 0).Imm(0, 0x585, 0));
    EXPECT_EQ(world.Calls(), (Strings{"Draw indexed 1", "Draw array 1"}));
    EXPECT_EQ(world.Draw().index_buffer.count, 12u);
    EXPECT_EQ(world.Draw().index_buffer.first, 3u);
    EXPECT_EQ(world.Draw().index_buffer.format, 1u);
    EXPECT_EQ(world.Draw().index_buffer.StartAddress(), 0x10000u);
}

TEST(DrawManager, InlineIndicesAreFourBytesEach) {
    EngineWorld world;
    world.Run(Words{}.Inc(0, 0x5F2, {0, 0x20000, 0, 0x2FFFF, 0}).Inc(0, 0x57A, {7}).Inc(0, 0x57A, {8})
                  .Inc(0, 0x57A, {9}));
    // Cleared after the indices are written, so the flag checked below can only have been set by
    // the draw itself.
    world.M().dirty.flags.reset();
    world.Run(Words{}.Imm(0, 0x585, 0));
    EXPECT_EQ(world.Calls(), (Strings{"Draw indexed 1"}));
    EXPECT_EQ(world.Draw().index_buffer.count, 3u);
    // The format register was written as 0; inline indices override it with 2, the four-byte
    // format.
    EXPECT_EQ(world.Draw().index_buffer.format, 2u);
    EXPECT_EQ(world.Draw().index_buffer.StartAddress(), 0x20000u);
    EXPECT_TRUE(world.M().dirty.flags[VideoCommon::Dirty::IndexBuffer]);
    EXPECT_TRUE(world.Draw().inline_indices.empty());
    // A run of 2x16 and 4x8 words: the indices are appended at once.
    world.Run(Words{}.NonInc(0, 0x57C, {0x00020001, 0x00040003}).NonInc(0, 0x4C1, {0x08070605}));
    // Each index is stored as four bytes whatever its packed width, lowest bits first: 0x00020001
    // gives 1, 2 and 0x08070605 gives 5, 6, 7, 8.
    std::vector<u32> indices(world.Draw().inline_indices.size() / 4);
    std::memcpy(indices.data(), world.Draw().inline_indices.data(), indices.size() * 4);
    EXPECT_EQ(indices, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(world.Reg(0x57C), 0x00040003u);
}

TEST(DrawManager, InstanceMethodsCountBaseInstances) {
    EngineWorld world;
    // Topology 5 in the top bits and count 9 from bit 16, as checked at the end.
    const u32 word = 5U << 28 | 9U << 16 | 2U;
    world.Run(Words{}.Imm(0, 0x485, 0).Inc(0, 0x485, {word}));
    std::vector<u32> bases{world.Draw().base_instance};
    for (int i = 0; i < 3; ++i) {
        world.Run(Words{}.Inc(0, 0x486, {word}));
        bases.push_back(world.Draw().base_instance);
    }
    EXPECT_EQ(bases, (std::vector<u32>{0, 1, 2, 3}));
    // Two draws through 0x485 and three through 0x486, none of them merged.
    EXPECT_EQ(world.Calls(), (Strings(5, "Draw array 1")));
    EXPECT_EQ(world.Draw().topology, 5u);
    EXPECT_EQ(world.Draw().vertex_buffer.count, 9u);
}

TEST(DrawManager, TopologyOverride) {
    EngineWorld world;
    // With 0x652 at 1 the topology comes from 0x65C, not from the begin's 4. Values 2 and 1 there
    // map to topologies 1 and 0, while 0xA passes through unchanged.
    world.Run(Words{}.Inc(0, 0x652, {1}).Inc(0, 0x65C, {2}).Imm(0, 0x586, 4).Imm(0, 0x585, 0));
    EXPECT_EQ(world.Draw().topology, 1u);
    world.Run(Words{}.Inc(0, 0x65C, {1}).Imm(0, 0x586, 4).Imm(0, 0x585, 0));
    EXPECT_EQ(world.Draw().topology, 0u);
    world.Run(Words{}.Inc(0, 0x65C, {0xA}).Imm(0, 0x586, 4).Imm(0, 0x585, 0));
    EXPECT_EQ(world.Draw().topology, 0xAu);
    // 0x65C still holds 0xA, but with 0x652 at 0 the begin's own topology counts again.
    world.Run(Words{}.Inc(0, 0x652, {0}).Imm(0, 0x586, 4).Imm(0, 0x585, 0));
    EXPECT_EQ(world.Draw().topology, 4u);
}

TEST(DrawManager, RenderDisabledStopsDrawsAndClearsNotDrawTexture) {
    EngineWorld world;
    world.Run(Words{}.Inc(0, 0x556, {0}));
    ASSERT_FALSE(world.M().render_enabled);
    // In order: an array draw, a clear, a small indexed draw and a draw-texture. Only the last one
    // gets through.
    world.Run(Words{}.Inc(0, 0x35D, {1, 3}).Imm(0, 0x586, 4).Imm(0, 0x585, 0).Imm(0, 0x674, 0).Inc(0, 0x5F9, {0x40030000})
                  .Inc(0, 0x42B, {0}));
    EXPECT_EQ(world.Calls(), (Strings{"DrawTexture"}));
    EXPECT_EQ(world.Draw().vertex_buffer.count, 3u); // the state still follows
    EXPECT_EQ(world.Draw().topology, 4u);
    world.Run(Words{}.Inc(0, 0x556, {1}).Imm(0, 0x674, 0));
    EXPECT_EQ(world.Calls(), (Strings{"Clear 1"}));
}

TEST(DrawManager, DrawTextureFlipsWithWindowOrigin) {
    EngineWorld world;
    // Signed fixed point with 12 fraction bits: 10 becomes 40960.
    const auto fixed = [](float v) { return static_cast<u32>(static_cast<s32>(v * 4096.0f)); };
    // dst (10, 20) 30x40, du/dx 0.5, dv/dy 2.0, sampler 3, texture 4, src (1, 2).
    const Words rect = Words{}.Inc(0, 0x420, {fixed(10), fixed(20), fixed(30), fixed(40), 0x80000000u, 0, 0, 2, 3, 4,
                                              fixed(1), fixed(2)});
    // The twelve words end at 0x42B, whose write starts the draw. The steps are 32.32 with the low
    // word first, so {0x80000000, 0} is 0.5.
    world.Run(rect);
    auto state = world.M().draw_manager->GetDrawTextureState();
    EXPECT_FLOAT_EQ(state.dst_y0, 20.0f);
    EXPECT_FLOAT_EQ(state.dst_y1, 60.0f);
    EXPECT_FLOAT_EQ(state.dst_x1, 40.0f);
    EXPECT_FLOAT_EQ(state.src_x1, 0.5f * 30.0f + 1.0f);
    EXPECT_FLOAT_EQ(state.src_y1, 2.0f * 40.0f + 2.0f);
    EXPECT_EQ(state.src_sampler, 3u);
    EXPECT_EQ(state.src_texture, 4u);
    world.Run(Words{}.Inc(0, 0x3FE, {100U << 16}).Inc(0, 0x4EB, {1}));
    world.Run(rect);
    state = world.M().draw_manager->GetDrawTextureState();
    // The top edge is measured from the height of 100: 100 - 20 = 80. The height is still added to
    // it, 80 + 40 = 120.
    EXPECT_FLOAT_EQ(state.dst_y0, 80.0f);
    EXPECT_FLOAT_EQ(state.dst_y1, 120.0f);
    EXPECT_EQ(world.Calls(), (Strings{"DrawTexture", "DrawTexture"}));
}

TEST(DrawManager, SmallIndexedDraws) {
    EngineWorld world;
    world.Run(Words{}.Inc(0, 0x5F6, {2}).Inc(0, 0x5FA, {6U << 28 | 5U << 16 | 2U}).Inc(0, 0x5FD, {0x10010000}));
    EXPECT_EQ(world.Calls(), (Strings{"Draw indexed 1", "Draw indexed 1"}));
    EXPECT_EQ(world.Draw().topology, 1u);
    EXPECT_EQ(world.Draw().index_buffer.count, 1u);
    // The format is the one written to 0x5F6; the two small draws carry just topology, count and
    // first index. The state checked is that of the second draw.
    EXPECT_EQ(world.Draw().index_buffer.format, 2u);
    EXPECT_EQ(world.Draw().instance_count, 1u);
}

} // namespace DrawManagerTest

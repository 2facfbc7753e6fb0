// The built-in programs: the hash table, the choice through the macro
// engine (and its setting), and each program's effect on the 3D engine and
// the rasterizer, including the bounds on the parameters the guest gives.
#include <gtest/gtest.h>

#include "common/settings.h"
#include "engines_fixture.h"
#include "video_core/macro/macro.h"
#include "video_core/macro/macro_hle.h"

namespace MacroHLETest {

using namespace EnginesFixture;
using Regs = Tegra::Engines::Maxwell3D::Regs;

// The programs take an address as two words, high half first, so the tests pass kBuffer >> 32 and
// then its low 32 bits.
constexpr u64 kBuffer = CommandFixture::kGpuBase + 0x30000;

// Three-word programs made to hash to a known value.
const std::vector<u32> kBindShaderCode{0x12345678, 0x3953b74d, 0x28102a53};   // 0xEB29B2A09AA06D38
const std::vector<u32> kMultiLayerClearCode{0x12345678, 0x338a8281, 0x5a418cbc}; // 0xEAD26C3E2109B06B
const std::vector<u32> kMultiDrawCode{0x12345678, 0x2f08d56c, 0xf92ec2d9};     // 0x3F5E74B9C9A50164
const std::vector<u32> kDrawArraysCode{0x12345678, 0x7d847386, 0x5146dc34};    // 0x0D61FC9FAAC9FCAD

// The array comparison covers length and order as well as the values, so inserting or reordering
// an entry in kHLEMacroHashes fails here even when no program changes.
TEST(MacroHLE, HashTable) {
    const std::array<u64, 15> expected{
        0x0D61FC9FAAC9FCAD, 0x8A4D173EB99A8603, 0x771BB18C62444DA0, 0x0217920100488FF7, 0x3F5E74B9C9A50164,
        0xEAD26C3E2109B06B, 0xC713C83D8F63CCF3, 0xD7333D26E0A93EDE, 0xEB29B2A09AA06D38, 0xDB1341DBEB4C8AF7,
        0x6C97861D891EDF7E, 0xD246FDDF3A6173D7, 0xEE4D0004BEC8ECF4, 0xFC0CF27F5FFAA661, 0xB5F74EDB717278EC,
    };
    EXPECT_EQ(Tegra::kHLEMacroHashes, expected);
    EngineWorld world;
    for (const u64 hash : expected) {
        // Checks that the table and the factory agree: a hash that is listed must also have a
        // program to build.
        EXPECT_NE(Tegra::MakeHLEProgram(hash, world.M()), nullptr) << std::hex << hash;
    }
    EXPECT_EQ(Tegra::MakeHLEProgram(0x1234, world.M()), nullptr);
    // The tests that upload these words rely on them hashing to a listed value. If the hash
    // function changed, the engine would no longer pick the built-in program for them, and these
    // lines point at that cause directly.
    EXPECT_EQ(Tegra::HashMacroCode(kBindShaderCode), 0xEB29B2A09AA06D38u);
    EXPECT_EQ(Tegra::HashMacroCode(kMultiLayerClearCode), 0xEAD26C3E2109B06Bu);
    EXPECT_EQ(Tegra::HashMacroCode(kMultiDrawCode), 0x3F5E74B9C9A50164u);
    EXPECT_EQ(Tegra::HashMacroCode(kDrawArraysCode), 0x0D61FC9FAAC9FCADu);
}

// Bind-shader arguments: program 1, id 0x77, offset 0x300, bind group 2,
// const buffer at 0x5000.
const std::vector<u32> kBindArgs{1, 0x77, 0x300, 2, 0x50};

TEST(MacroHLE, BindShaderThroughTheEngine) {
    EngineWorld world;
    Words words;
    UploadMacro(words, 0, kBindShaderCode, 0);
    CallMacro(words, 0, kBindArgs);
    // The words built so far have not run yet, so clearing the flags here means that the Shaders
    // flag seen below was raised during this run.
    world.M().dirty.flags.reset();
    world.Run(words);
    // Program registers lie 16 apart: program 1 has its offset at 16 + 1. The recorded id goes to
    // scratch 28 + program, here 29.
    EXPECT_EQ(world.Reg(Regs::Program + 16 + 1), 0x300u);
    EXPECT_EQ(world.Reg(Regs::Scratch + 29), 0x77u);
    EXPECT_EQ(world.Reg(Regs::Scratch + 35), 0x300u);
    EXPECT_TRUE(world.M().dirty.flags[VideoCommon::Dirty::Shaders]);
    // The last argument is an address without its low 8 bits: 0x50 << 8 = 0x5000. Calls() also
    // empties the record, which is why the same query can come back empty after the second run.
    EXPECT_EQ(world.Calls(), (Strings{"BindUniform 2 1 0x5000 0x10000"}));
    // The recorded id: nothing changes, nothing is bound.
    world.Run(Words{}.Inc(0, Regs::Program + 17, {0}));
    // The macro is called again without a new upload. The offset register was just set to 0, so it
    // would read 0x300 again if the program went past its comparison of id 0x77 with the recorded
    // one.
    Words again;
    CallMacro(again, 0, kBindArgs);
    world.Run(again);
    EXPECT_TRUE(world.Calls().empty());
    EXPECT_EQ(world.Reg(Regs::Program + 17), 0u);
}

TEST(MacroHLE, DisabledSettingRunsTheInterpreter) {
    // Set before the world exists, so that it holds while the engine is built as well as during
    // the upload and the call.
    Settings::values.disable_macro_hle.SetValue(true);
    EngineWorld world;
    Words words;
    UploadMacro(words, 0, kBindShaderCode, 0);
    CallMacro(words, 0, kBindArgs);
    world.Run(words);
    // The settings are global to the process. Left on, this one would carry over into later tests
    // that expect the built-in programs.
    Settings::values.disable_macro_hle.SetValue(false);
    // The words are not a program of that job: nothing is bound.
    EXPECT_EQ(world.Reg(Regs::Scratch + 29), 0u);
    EXPECT_TRUE(world.Calls().empty());
}

TEST(MacroHLE, BindShaderIndicesOutOfRangeAreRefused) {
    EngineWorld world;
    auto program = Tegra::MakeHLEProgram(0xEB29B2A09AA06D38, world.M());
    // Execute is called on the program itself, without a command list, so the arguments arrive
    // exactly as written. The first scratch index is 28 + 300 = 328.
    program->Execute({300, 1, 2, 3, 4}, 0); // scratch 328 does not exist
    program->Execute({1, 1, 2, 0x7F, 4}, 0); // bind group 127 does not exist
    // One soft assertion for each refused call, and neither call got as far as binding a buffer.
    EXPECT_EQ(LogCapture::SoftAssertCount(), 2);
    EXPECT_TRUE(world.Calls().empty());
}

TEST(MacroHLE, MultiLayerClearClearsEveryLayer) {
    EngineWorld world;
    Words words;
    // Render target registers are 16 apart, and word 6 of target 2 holds its layer count. Giving 6
    // layers to target 2 shows that the count is taken from the target named in the argument, not
    // from target 0.
    words.Inc(0, Regs::RenderTarget + 16 * 2 + 6, {6});
    UploadMacro(words, 0, kMultiLayerClearCode, 0);
    // The target index starts at bit 6 and the low four bits are set: 2 << 6 | 0xF = 0x8F. The six
    // layers go out as one clear, and the register keeps the argument as it was given.
    CallMacro(words, 0, {2 << 6 | 0xF});
    world.Run(words);
    EXPECT_EQ(world.Calls(), (Strings{"Clear 6"}));
    EXPECT_EQ(world.Reg(Regs::ClearSurface), (2u << 6) | 0xFu);
}

// Multi-draw arguments: draws [p0, p1), topology 4, no extra words, count 8.
std::vector<u32> MultiDrawArgs(u32 first, u32 end, u32 topology, u32 draws) {
    // The commands start after these five words. The fourth word counts extra words placed before
    // them, so with 0 draw i starts at word 5 + 5 * i.
    std::vector<u32> args{first, end, topology, 0, 8};
    for (u32 i = 0; i < draws; ++i) {
        // Each command is index count, instance count, first index, base index and one last word.
        // The values depend on i so that a test can tell which draw was taken: draw 2 gives 5, 1,
        // 20, 102, 7.
        args.insert(args.end(), {3 + i, 1, 10 * i, 100 + i, 7});
    }
    return args;
}

TEST(MacroHLE, MultiDrawWithNoDrawsDrawsNothing) {
    EngineWorld world;
    auto program = Tegra::MakeHLEProgram(0x3F5E74B9C9A50164, world.M());
    program->Execute(MultiDrawArgs(2, 2, 4, 3), 0); // indirect form
    // The end lies below the start. As an unsigned difference 1 - 3 would wrap to 0xFFFFFFFE
    // draws, so the range has to be compared before anything is subtracted.
    program->Execute(MultiDrawArgs(3, 1, 8, 3), 0); // fallback (quads)
    EXPECT_TRUE(world.Calls().empty());
    // Even with nothing to draw, the program must leave no trace: the macro marker is back at 0
    // and no replacement stays behind to affect later draws.
    EXPECT_EQ(world.M().in_hle_macro, 0u);
    EXPECT_TRUE(world.M().hle_replacements.empty());
}

TEST(MacroHLE, MultiDrawIndirectDescribesTheCommands) {
    EngineWorld world;
    Words words;
    UploadMacro(words, 0, kMultiDrawCode, 0);
    CallMacro(words, 0, MultiDrawArgs(0, 2, 4, 2));
    // The upload and the call go in one segment, so the count word and the commands lie next to
    // each other in guest memory and can be described by address.
    const auto entry = world.Next(words);
    world.Run(std::vector{entry});
    EXPECT_EQ(world.Calls(), (Strings{"DrawIndirect"}));
    const auto& params = world.M().draw_manager->GetIndirectParams();
    EXPECT_TRUE(params.indexed);
    EXPECT_TRUE(params.has_count);
    EXPECT_EQ(params.max_draws, 2u);
    // A command is five words, 5 * 4 = 20 bytes, and two draws make 40. The count is the argument
    // just before the first command, hence the distance of 4 bytes.
    EXPECT_EQ(params.stride, 20u);
    EXPECT_EQ(params.commands_size, 40u);
    EXPECT_EQ(params.commands_address, params.count_address + 4);
    // The distance checked above would also hold for a count address of 0 with commands at 4, so
    // the address itself is checked too.
    EXPECT_NE(params.count_address, 0u);
}

TEST(MacroHLE, MultiDrawFallbackWritesTheDrawIndex) {
    EngineWorld world;
    // Binds kBuffer as a constant buffer of 0x1000 bytes, size first and then the address halves.
    // The fallback writes the draw index into it, so without this there is no place to read the
    // index back from.
    world.RunAndStore(Words{}.Inc(0, 0x8E0, {0x1000, static_cast<u32>(kBuffer >> 32), static_cast<u32>(kBuffer)}));
    auto program = Tegra::MakeHLEProgram(0x3F5E74B9C9A50164, world.M());
    program->Execute(MultiDrawArgs(1, 3, 8, 3), 0); // draws 1 and 2
    EXPECT_EQ(world.Calls(), (Strings{"Draw indexed 1", "Draw indexed 1"}));
    // The draw state is that of the last draw, index 2: count 3 + 2, first index 10 * 2, base
    // index 100 + 2.
    EXPECT_EQ(world.Draw().index_buffer.count, 5u);
    EXPECT_EQ(world.Draw().index_buffer.first, 20u);
    EXPECT_EQ(world.Draw().base_index, 102u);
    // The index is stored as a little-endian word at byte 0x648. Draw 2 overwrote the value of
    // draw 1, and the index counts from the start of the list, not from the first draw of the
    // range.
    const auto bytes = world.ReadBytes(kBuffer + 0x648, 4);
    EXPECT_EQ(bytes, (std::vector<u8>{2, 0, 0, 0}));
    // The base and the replacements serve the draws of this program and must be reset afterwards,
    // or the next ordinary draw would inherit them.
    EXPECT_EQ(world.Reg(Regs::VertexIdBase), 0u);
    EXPECT_TRUE(world.M().hle_replacements.empty());
    // Commands past the parameters read as zeros: no read past them.
    program->Execute({0, 4, 8, 1000, 4}, 0);
    // With 1000 extra words the first command would start at word 1005 of a five-word list. The
    // draws are still issued, each with zero instances and zero indices.
    EXPECT_EQ(world.Calls(), (Strings(4, "Draw indexed 0")));
    EXPECT_EQ(world.Draw().index_buffer.count, 0u);
}

TEST(MacroHLE, DrawArraysIndirectForms) {
    EngineWorld world;
    // With all bits set in this scratch register, the instance count argument reaches the draw
    // unchanged: the 2 below gives "Draw array 2".
    world.RunAndStore(Words{}.Inc(0, Regs::Scratch + 27, {0xFFFFFFFF}));
    auto program = Tegra::MakeHLEProgram(0x0D61FC9FAAC9FCAD, world.M());
    // Clean arguments: the direct fallback.
    program->Execute({4, 6, 2, 1, 0}, 0);
    EXPECT_EQ(world.Calls(), (Strings{"Draw array 2"}));
    // Quads past the vertex bound: faulty, nothing drawn.
    program->Execute({7, 6, 1, 1, 0}, 0);
    EXPECT_TRUE(world.Calls().empty());
    const Strings lines = LogCapture::Take();
    // The search is for the text of the assertion itself, so rewording it in the program also
    // means changing this string.
    EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& l) { return l.find("false && \"Faulty draw!\"") != std::string::npos; }));
    // Missing parameters read as 0.
    program->Execute({4}, 0);
    // With the topology alone given, vertex and instance count are both 0, and the draw is still
    // recorded.
    EXPECT_EQ(world.Calls(), (Strings{"Draw array 0"}));
}

TEST(MacroHLE, DrawArraysIndirectFromCpuWrittenCommands) {
    EngineWorld world;
    Words setup;
    // The upload runs by itself beforehand, so the two segments built next hold nothing but the
    // call.
    world.Run(UploadMacro(setup, 0, kDrawArraysCode, 0));
    // The call's last four words come in a segment the CPU wrote: the
    // arguments are dirty.
    const auto first = world.Next(Words{}.Raw({CommandFixture::Header(CommandFixture::IncrementOnce, 0, 0xE00, 5), 4}));
    // Taken before Next() hands the segment out, since it is needed both for the dirty range and
    // for the expected address.
    const u64 segment = world.next_segment;
    const auto second = world.Next(Words{}.Raw({6, 1, 0, 0}));
    // The rasterizer tracks device addresses, so the GPU address is moved by the distance between
    // the two bases. The range covers 16 bytes, the four words of the second segment; the topology
    // in the first one stays clean.
    world.rasterizer->dirty_begin = CommandFixture::kDeviceBase + (segment - CommandFixture::kGpuBase);
    world.rasterizer->dirty_end = world.rasterizer->dirty_begin + 16;
    // Order matters: the header in the first segment announces five words but is followed by one,
    // and the other four are taken from the second.
    world.Run({first, second});
    EXPECT_EQ(world.Calls(), (Strings{"DrawIndirect"}));
    const auto& params = world.M().draw_manager->GetIndirectParams();
    EXPECT_FALSE(params.indexed);
    EXPECT_EQ(params.commands_size, 16u);
    // The commands begin at the second argument, which is the first word of the dirty segment. The
    // topology comes from the first segment and is not part of them.
    EXPECT_EQ(params.commands_address, segment);
    EXPECT_EQ(world.Draw().topology, 4u);
}

TEST(MacroHLE, ConstBufferSetupsStayInsideTheFile) {
    EngineWorld world;
    world.RunAndStore(Words{}.Inc(0, Regs::Scratch + 42, {0x123456}).Inc(0, Regs::Scratch + 47, {0x800})
                  .Inc(0, Regs::Scratch + 24, {0xABCDEF01}));
    auto d733 = Tegra::MakeHLEProgram(0xD7333D26E0A93EDE, world.M());
    d733->Execute({0}, 0);
    EXPECT_EQ(world.Reg(Regs::ConstBufferSize), 0x800u);
    // The scratch word is an address without its low 8 bits: 0x123456 << 8 = 0x12345600, which
    // still fits in the low half.
    EXPECT_EQ(world.Reg(Regs::ConstBufferAddressLow), 0x12345600u);
    d733->Execute({0xFFFFFFF0}, 0); // past the scratch registers: zeros
    EXPECT_EQ(world.Reg(Regs::ConstBufferSize), 0u);
    auto c713 = Tegra::MakeHLEProgram(0xC713C83D8F63CCF3, world.M());
    c713->Execute({0x10}, 0);
    // Here the shift crosses 32 bits: 0xABCDEF01 << 8 = 0xABCDEF0100, so 0xAB goes to the high
    // register. The argument counts words: 0x10 * 4 = 0x40 bytes of offset.
    EXPECT_EQ(world.Reg(Regs::ConstBufferAddressHigh), 0xABu);
    EXPECT_EQ(world.Reg(Regs::ConstBufferAddressLow), 0xCDEF0100u);
    EXPECT_EQ(world.Reg(Regs::ConstBufferOffset), 0x40u);
}

TEST(MacroHLE, ClearConstBufferAndClearMemoryAreBounded) {
    EngineWorld world;
    // The memory starts as 0xFF so that zeros can be told from untouched bytes; the check at
    // kBuffer + 0x20 shows where the clear stopped.
    const std::vector<u8> ones(0x100, 0xFF);
    world.gmmu->WriteBlockUnsafe(kBuffer, ones.data(), ones.size());
    auto clear_cb = Tegra::MakeHLEProgram(0x6C97861D891EDF7E, world.M());
    // The size counts units of 16 bytes: 2 * 16 = 0x20, which is also where the buffer offset ends
    // up.
    clear_cb->Execute({static_cast<u32>(kBuffer >> 32), static_cast<u32>(kBuffer), 2}, 0);
    EXPECT_EQ(world.ReadBytes(kBuffer, 0x20), std::vector<u8>(0x20, 0));
    EXPECT_EQ(world.ReadBytes(kBuffer + 0x20, 4), std::vector<u8>(4, 0xFF));
    EXPECT_EQ(world.Reg(Regs::ConstBufferOffset), 0x20u);
    clear_cb->Execute({0, 0x1000, 0xFFFFFFFF}, 0); // more than the zero array: at most its words
    EXPECT_EQ(world.Reg(Regs::ConstBufferOffset), 0x7000u * 4);

    (void)world.Calls();
    // Drops the lines logged so far, so that the loop at the end of the test sees those of the
    // memory clear.
    LogCapture::Take();
    // Pitch uploads go to the rasterizer, which writes the memory.
    auto clear_memory = Tegra::MakeHLEProgram(0xEE4D0004BEC8ECF4, world.M());
    // This program takes its size in bytes, and 0x42 is not a multiple of four. The recorded size
    // must be exact, not rounded to whole words.
    clear_memory->Execute({static_cast<u32>(kBuffer >> 32), static_cast<u32>(kBuffer), 0x42}, 0);
    EXPECT_EQ(world.Calls(), (Strings{fmt::format("Inline {:#x} 0x42 {}", kBuffer, std::string(32, '0'))}));
    EXPECT_EQ(world.rasterizer->inline_sizes.back(), 0x42u);
    // A huge size goes in pieces of at most 64 KiB.
    world.rasterizer->inline_sizes.clear();
    clear_memory->Execute({static_cast<u32>(kBuffer >> 32), static_cast<u32>(kBuffer), 0x30004}, 0);
    // 0x30004 is three full pieces of 0x10000 and a remainder of 4.
    EXPECT_EQ(world.rasterizer->inline_sizes, (std::vector<std::size_t>{0x10000, 0x10000, 0x10000, 4}));
    for (const auto& line : LogCapture::Take()) {
        ADD_FAILURE() << line;
    }
}

TEST(MacroHLE, SmallPrograms) {
    EngineWorld world;
    // Inputs for the first two programs below, stored beforehand because these programs read
    // registers in addition to their arguments.
    world.RunAndStore(Words{}.Inc(0, Regs::ConservativeRasterEnable, {0xFF}).Inc(0, Regs::Scratch + 52, {0x3C})
                  .Inc(0, Regs::XfbControl + 2, {0x40}));
    Tegra::MakeHLEProgram(0xDB1341DBEB4C8AF7, world.M())->Execute({0xFFFFFFFF}, 0);
    // Equals the argument with bits 4 to 11 replaced by 0x3C: 0xFFFFF00F | 0x3C << 4 = 0xFFFFF3CF.
    EXPECT_EQ(world.Reg(Regs::RasterBoundingBox), 0xFFFFF3CFu);
    Tegra::MakeHLEProgram(0xFC0CF27F5FFAA661, world.M())
        ->Execute({static_cast<u32>(kBuffer >> 32), static_cast<u32>(kBuffer)}, 0);
    EXPECT_EQ(world.Reg(Regs::XfbEnable), 1u);
    // The list fixes the order too: the word 0x40, shown as little-endian bytes, is written before
    // the buffer is registered.
    EXPECT_EQ(world.Calls(), (Strings{fmt::format("Inline {:#x} 0x4 40000000", kBuffer),
                                      fmt::format("RegisterTransformFeedback {:#x}", kBuffer)}));
    auto byte_count = Tegra::MakeHLEProgram(0xB5F74EDB717278EC, world.M());
    byte_count->Execute({5, 16, 160}, 0);
    byte_count->Execute({5, 0, 160}, 0); // zero stride: no vertices
    EXPECT_EQ(world.Calls(), (Strings{"Draw array 1", "Draw array 1"}));
    // The recorded text has no vertex count, so it is read from the draw state, which is that of
    // the second call, the one with stride 0.
    EXPECT_EQ(world.Draw().vertex_buffer.count, 0u);
    // From here the rasterizer reports that it can draw from transform feedback, and the same
    // arguments lead to an indirect draw that passes the stride on instead of a vertex count.
    world.rasterizer->draw_transform_feedback = true;
    byte_count->Execute({5, 16, 160}, 0);
    EXPECT_EQ(world.Calls(), (Strings{"DrawIndirect"}));
    EXPECT_TRUE(world.M().draw_manager->GetIndirectParams().byte_count);
    EXPECT_EQ(world.M().draw_manager->GetIndirectParams().stride, 16u);
}

} // namespace MacroHLETest

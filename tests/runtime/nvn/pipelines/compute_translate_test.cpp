// The compute retry's handle tracking on IR fixtures (the edge cases of
// stores between, paths joining, loops and paths without a store) and the
// storage descriptors of the retry.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nvn/pipelines/compute_translate.h"
#include "pass_test_support.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "structured_builder.h"

namespace {

using namespace Shader;
using Shader::Test::Describe;
using Shader::Test::StructuredBuilder;

// Builds small shader programs that keep a texture handle in shared memory and checks whether
// TrackStoredHandles can replace the loaded handle by the constant-buffer word that was stored.
// The helpers agree on one place: StoreWord writes the word to shared byte 16 and FetchLoaded
// loads its handle from there. Tracking may succeed only if every path to the load leaves the same
// constant word at that place. The last test covers AddComputeStorageBuffers, which turns used
// storage slots into descriptors.
IR::U32 Word(IR::IREmitter& ir, u32 offset) { return ir.GetCbuf(ir.Imm32(3u), ir.Imm32(offset)); }

// Writes 32 bits, so a store at address 16 covers bytes 16 to 19; the overlap cases depend on this
// width.
void StoreShared(IR::IREmitter& ir, u32 address, const IR::U32& value) { ir.WriteShared(32, ir.Imm32(address), value); }

// Stores the word at 3:offset to shared byte 16 in the builder's block.
void StoreWord(StructuredBuilder& b, u32 offset) {
    // The emitter is made anew for each store, because the builder's current block changes once an
    // If or a Loop has been added.
    IR::IREmitter ir{b.Emit()};
    StoreShared(ir, 16, Word(ir, offset));
}

// A bindless fetch of the handle loaded from shared byte 16; its handle
// operand after tracking.
IR::Inst* FetchLoaded(IR::IREmitter& ir) {
    const IR::U32 handle{ir.LoadShared(32, false, ir.Imm32(16u))};
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(TextureType::Tex2D);
    const IR::Value coords{ir.CompositeConstruct(ir.Imm32(1u), ir.Imm32(2u))};
    return ir.ImageFetch(handle, coords, IR::Value{}, ir.Imm32(0u), ir.Imm32(0u), info).InstRecursive();
}

// One fixture: build emits the program up to its return and hands back the fetch, whose first
// argument is the handle under test.
struct TrackCase {
    const char* name;
    std::function<IR::Inst*(StructuredBuilder&)> build;
    // The expected return value of TrackStoredHandles, which is also the number of handles it
    // rewrote.
    size_t tracked;
};

TEST(ComputeRetry, TracksHandlesThroughMemory) {
    const TrackCase cases[] = {
        {"store and load at 16 in one block",
         [](StructuredBuilder& b) {
             IR::IREmitter ir{b.Emit()};
             StoreShared(ir, 16, Word(ir, 0x40));
             return FetchLoaded(ir);
         },
         1},
        {"a byte store at 18 in between overlaps",
         [](StructuredBuilder& b) {
             IR::IREmitter ir{b.Emit()};
             StoreShared(ir, 16, Word(ir, 0x40));
             // Byte 18 lies inside the stored word (16 to 19), so the loaded value is no longer
             // the constant word.
             ir.WriteShared(8, ir.Imm32(18u), ir.Imm32(1u));
             return FetchLoaded(ir);
         },
         0},
        {"a word store at 20 in between is disjoint",
         [](StructuredBuilder& b) {
             IR::IREmitter ir{b.Emit()};
             StoreShared(ir, 16, Word(ir, 0x40));
             // This store covers bytes 20 to 23 and starts right behind the tracked word.
             StoreShared(ir, 20, ir.Imm32(7u));
             return FetchLoaded(ir);
         },
         1},
        {"two paths store the same word",
         [](StructuredBuilder& b) {
             // This store reaches the load when the branch is skipped, the one in the branch when
             // it is taken; both have to agree.
             StoreWord(b, 0x40);
             b.If([](IR::IREmitter& ir) { return ir.GetPred(IR::Pred::P0); },
                  [&] { StoreWord(b, 0x40); });
             IR::IREmitter ir{b.Emit()};
             return FetchLoaded(ir);
         },
         1},
        {"two paths store different words",
         [](StructuredBuilder& b) {
             StoreWord(b, 0x40);
             b.If([](IR::IREmitter& ir) { return ir.GetPred(IR::Pred::P0); },
                  [&] { StoreWord(b, 0x48); });
             IR::IREmitter ir{b.Emit()};
             return FetchLoaded(ir);
         },
         0},
        {"a loop storing the same word again",
         [](StructuredBuilder& b) {
             StoreWord(b, 0x40);
             IR::Inst* fetch = nullptr;
             b.Loop(
                 [&] {
                     IR::IREmitter ir{b.Emit()};
                     // The fetch comes before the store in the body: the first pass sees the store
                     // ahead of the loop, later passes the one from the pass before. The search
                     // has to follow the back edge and still come to an end.
                     fetch = FetchLoaded(ir);
                     StoreShared(ir, 16, Word(ir, 0x40));
                 },
                 [](IR::IREmitter& ir) { return ir.GetPred(IR::Pred::P1); });
             return fetch;
         },
         1},
        {"a loop storing another word",
         [](StructuredBuilder& b) {
             StoreWord(b, 0x40);
             IR::Inst* fetch = nullptr;
             b.Loop(
                 [&] {
                     IR::IREmitter ir{b.Emit()};
                     fetch = FetchLoaded(ir);
                     // From the second pass on the load sees word 0x44 and not 0x40, so no single
                     // word fits.
                     StoreShared(ir, 16, Word(ir, 0x44));
                 },
                 [](IR::IREmitter& ir) { return ir.GetPred(IR::Pred::P1); });
             return fetch;
         },
         0},
        {"a path from the entry without a store",
         [](StructuredBuilder& b) {
             IR::IREmitter ir{b.Emit()};
             return FetchLoaded(ir);
         },
         0},
        {"a store of something else than a constant word",
         [](StructuredBuilder& b) {
             IR::IREmitter ir{b.Emit()};
             // A register value has no constant-buffer address that could stand in for the handle.
             StoreShared(ir, 16, ir.GetReg(IR::Reg{0}));
             return FetchLoaded(ir);
         },
         0},
    };
    for (const TrackCase& c : cases) {
        StructuredBuilder b;
        IR::Inst* const fetch = c.build(b);
        b.Return();
        IR::Program& program = b.Finish();
        program.stage = Stage::Compute;
        // Tracking rewrites the program in place, so the operand is described before it runs; an
        // untracked handle must look the same afterwards.
        const std::string before = Describe(fetch->Arg(0));
        EXPECT_EQ(rt::nvn::TrackStoredHandles(program), c.tracked) << c.name;
        const std::string after = Describe(fetch->Arg(0));
        if (c.tracked == 0) {
            EXPECT_EQ(after, before) << c.name;
        } else {
            // Every tracked case stores the word at 0x40 of buffer 3, hence offset 64.
            EXPECT_EQ(after, "GetCbufU32(3, 64)") << c.name;
        }
    }
}

// A handle that already is a constant-buffer word needs no rewrite and must not be counted; 0x20
// appears as 32 in the description.
TEST(ComputeRetry, HandlesStraightFromConstantBuffersAreLeftAlone) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    IR::TextureInstInfo info{};
    const IR::Value fetch =
        ir.ImageFetch(Word(ir, 0x20), ir.CompositeConstruct(ir.Imm32(1u), ir.Imm32(2u)), IR::Value{}, ir.Imm32(0u),
                      ir.Imm32(0u), info);
    b.Return();
    IR::Program& program = b.Finish();
    EXPECT_EQ(rt::nvn::TrackStoredHandles(program), 0u);
    EXPECT_EQ(Describe(fetch.InstRecursive()->Arg(0)), "GetCbufU32(3, 32)");
}

TEST(ComputeRetry, StorageSlotsBecomeDescriptorsOfBufferZero) {
    IR::Program program;
    program.info.uses_global_memory = true;
    program.info.writes_global_memory = true;
    program.info.nvn_storage_used[0] = true;
    program.info.nvn_storage_used[3] = true;
    // Slot n has its address at 0x310 + 16 * n of buffer 0, so this is the descriptor of slot 3
    // (0x310 + 48 = 0x340), at first not written.
    program.info.storage_descriptors.push_back({0, 0x340, 1, false});
    rt::nvn::AddComputeStorageBuffers(program);
    ASSERT_EQ(program.info.storage_descriptors.size(), 2u);
    EXPECT_EQ(program.info.storage_descriptors[0].cbuf_offset, 0x340u);
    EXPECT_TRUE(program.info.storage_descriptors[0].is_written); // ORed into the existing one
    // Slot 0 had no descriptor, so one is appended behind the existing entry.
    EXPECT_EQ(program.info.storage_descriptors[1].cbuf_offset, 0x310u);
    EXPECT_EQ(program.info.storage_descriptors[1].cbuf_index, 0u);

    // A full list: the 32nd fits, a 33rd throws the compiler's exception.
    IR::Program full;
    full.info.uses_global_memory = true;
    full.info.nvn_storage_used[5] = true;
    // These entries are in buffer 4, so slot 5 matches none of them and has to take the 32nd
    // place.
    for (u32 i = 0; i < 31; ++i) full.info.storage_descriptors.push_back({4, 16 * i, 1, false});
    rt::nvn::AddComputeStorageBuffers(full);
    EXPECT_EQ(full.info.storage_descriptors.size(), 32u);
    // Slot 5 already has its descriptor from the first call, so slot 6 alone asks for a 33rd.
    full.info.nvn_storage_used[6] = true;
    EXPECT_THROW(rt::nvn::AddComputeStorageBuffers(full), Shader::NotImplementedException);
}

} // namespace

// The emit context's helper functions at work on lavapipe: narrow stores by
// compare-and-swap (many invocations on neighbouring bytes), global memory
// found through the storage-buffer table of constant buffer 0, and constant
// buffers chosen by an index computed at run time.
#include <gtest/gtest.h>

#include "kernel_builder.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::IR::Type;

// A storage byte offset of output word `word`.
u32 OutputByte(u32 word) {
    return (Kernel::kFirstOutput + word) * 4;
}

// Sixty-four invocations share sixteen words, four to a word, and each stores one byte. A plain
// load, merge and store would let an invocation write back a stale word and wipe out a neighbour's
// byte.
TEST(EmitMemoryFunctions, NarrowStorageStoresOfNeighbouringBytesAllSurvive) {
    Kernel k;
    k.b.program.info.uses_int8 = true;
    k.SetInvocations(64);
    const Value invocation = k.Invocation();
    const Value offset = k.Op(Opcode::IAdd32, {invocation, Value{OutputByte(0)}});
    // The stored value is the invocation number plus one, 1 to 64, so it fits a byte and a lost
    // store cannot pass for a stored zero.
    k.Op(Opcode::WriteStorageU8, {Value{0u}, offset, k.Op(Opcode::IAdd32, {invocation, Value{1u}})});
    std::string text;
    const std::vector<u32> out = k.Run({}, &text);
    EXPECT_TRUE(Has(text, "OpAtomicCompareExchange")) << text;
    for (u32 word = 0; word < 16; ++word) {
        // Word 0 collects 1, 2, 3 and 4 with the lowest address in the lowest byte, 0x04030201;
        // word 15 starts at 61 and gives 0x403F3E3D.
        const u32 first = word * 4 + 1;
        EXPECT_EQ(out[word], first | (first + 1) << 8 | (first + 2) << 16 | (first + 3) << 24) << word;
    }
}

TEST(EmitMemoryFunctions, NarrowStorageStoresChangeOnlyTheirField) {
    for (const bool native : {false, true}) {
        Kernel k;
        k.b.program.info.uses_int8 = true;
        k.b.program.info.uses_int16 = true;
        // Native narrow stores need views of one buffer in several element types, hence descriptor
        // aliasing together with the access flags and the declared U8, U16 and U32 types.
        if (native) {
            k.b.profile.has_descriptor_aliasing = true;
            k.b.profile.has_int8 = k.b.profile.has_8bit_buffer_access = true;
            k.b.profile.has_int16 = k.b.profile.has_16bit_buffer_access = true;
            k.b.program.info.storage_access_types = Type::U8 | Type::U16 | Type::U32;
        }
        // Two bytes into the word selects its upper half. The operand's high bits 0x1234 must be
        // cut off, which turns the fill value 0xDEADBEEF into 0xABCDBEEF.
        k.Op(Opcode::WriteStorageU16, {Value{0u}, Value{OutputByte(0) + 2}, Value{0x1234ABCDu}});
        k.Op(Opcode::WriteStorageS16, {Value{0u}, Value{OutputByte(1)}, Value{0xFFFF8001u}});
        k.Op(Opcode::WriteStorageU8, {Value{0u}, Value{OutputByte(2) + 3}, Value{0x77u}});
        // This offset comes from an input word, so the shader has to compute the shift itself,
        // unlike with the immediate offsets above. Byte 1 changes from 0xBE to 0x80.
        k.Op(Opcode::WriteStorageS8, {Value{0u}, k.In(0), Value{0x80u}});
        std::string text;
        const std::vector<u32> out = k.Run({OutputByte(3) + 1}, &text);
        SCOPED_TRACE(native);
        EXPECT_EQ(Has(text, "OpAtomicCompareExchange"), !native);
        EXPECT_EQ(out[0], 0xABCDBEEFu);
        EXPECT_EQ(out[1], 0xDEAD8001u);
        EXPECT_EQ(out[2], 0x77ADBEEFu);
        EXPECT_EQ(out[3], 0xDEAD80EFu);
    }
}

// Shared memory is split in two: bytes 0 to 63 take one byte from each invocation and bytes 64 to
// 127 take the 16-bit stores, so the two widths do not meet in a word.
TEST(EmitMemoryFunctions, NarrowSharedStoresOfNeighbouringBytesAllSurvive) {
    Kernel k;
    k.b.program.info.uses_int8 = true;
    k.b.program.info.uses_int16 = true;
    k.b.program.shared_memory_size = 128;
    k.SetInvocations(64);
    const Value invocation = k.Invocation();
    k.Op(Opcode::WriteSharedU8, {invocation, k.Op(Opcode::IAdd32, {invocation, Value{1u}})});
    // Halves at 64 + 2i for the first 32 invocations' neighbours.
    const Value half_offset = k.Op(Opcode::IAdd32, {k.Op(Opcode::BitwiseAnd32, {invocation, Value{62u}}), Value{64u}});
    // Masking with 62 drops the lowest bit, so invocations 4 and 5 both store at byte 68. They
    // write the same value, which makes their order irrelevant.
    k.Op(Opcode::WriteSharedU16, {half_offset, Value{0xBEEFu}});
    // The words read below hold bytes stored by other invocations; without the barrier a load
    // could run before those stores.
    k.Op(Opcode::Barrier, {});
    // Four invocations copy the same word, for example 3, 19, 35 and 51 copy word 3, and they
    // write identical values.
    const Value word = k.Op(Opcode::BitwiseAnd32, {invocation, Value{15u}});
    const Value loaded = k.Op(Opcode::LoadSharedU32, {k.Op(Opcode::ShiftLeftLogical32, {word, Value{2u}})});
    k.Op(Opcode::WriteStorage32,
         {Value{0u}, k.Op(Opcode::IAdd32, {k.Op(Opcode::ShiftLeftLogical32, {word, Value{2u}}), Value{OutputByte(0)}}),
          loaded});
    const Value tail = k.Op(Opcode::LoadSharedU32, {Value{64u}});
    k.Out(16, tail);
    k.output_words = 17;
    const std::vector<u32> out = k.Run({});
    for (u32 index = 0; index < 16; ++index) {
        const u32 first = index * 4 + 1;
        EXPECT_EQ(out[index], first | (first + 1) << 8 | (first + 2) << 16 | (first + 3) << 24) << index;
    }
    EXPECT_EQ(out[16], 0xBEEFBEEFu);
}

// Constant buffer 0 holds the compute stage's storage-buffer slot 0 at
// 0x310: a 64-bit address (not aligned to the storage alignment) and a size.
constexpr u32 kSlotWord = 0x310 / 4;

// A kernel whose constant buffer describes its own storage buffer as global memory, so that a
// 64-bit address used by the shader can be traced back to that buffer.
struct GlobalKernel {
    Kernel k;

    explicit GlobalKernel(bool aliasing) {
        Shader::Info& info = k.b.program.info;
        k.b.profile.has_int64 = true;
        k.b.profile.has_descriptor_aliasing = aliasing;
        // With an alignment of 16 the slot's address 0x110000004 rounds down to 0x110000000, which
        // is where the tests expect word 0 of the bound buffer.
        k.b.profile.ssbo_offset_alignment = 16;
        info.uses_global_memory = true;
        info.uses_int64 = true;
        info.storage_descriptors[0] = {0, 0x310, 1, true};
        info.nvn_storage_base = 0x310;
        info.nvn_storage_used.set(0);
        info.cbuf_descriptors.push_back({0, 1});
        info.cbuf_access_types = Type::U32 | Type::U32x2;
        if (aliasing) {
            info.storage_access_types = Type::U32 | Type::U32x2 | Type::U32x4;
            k.validator_options = {"--scalar-block-layout"};
        }
        k.uniform.assign(0x10000 / 4, 0);
        k.uniform[kSlotWord] = 0x10000004u;
        k.uniform[kSlotWord + 1] = 0x1u;
        // Counted from the rounded-down base, this size ends the range at byte (kFirstOutput + 17)
        // * 4, so output word 16 is the last one inside and word 17 the first one outside.
        k.uniform[kSlotWord + 2] = (Kernel::kFirstOutput + 16) * 4 + 4;
    }

    // The 64-bit address base + offset, base being the rounded-down one.
    Value Address(u32 offset) {
        // The low word is a 32-bit sum, so the offset must be small enough not to carry into the
        // high word, which stays 1. Address(8) gives 0x110000008.
        const Value pair = k.Op(Opcode::CompositeConstructU32x2, {Value{0x10000000u + offset}, Value{1u}});
        return k.Op(Opcode::PackUint2x32, {pair});
    }
};

TEST(EmitMemoryFunctions, GlobalMemoryGoesThroughTheTrackedStorageBuffer) {
    for (const bool aliasing : {false, true}) {
        GlobalKernel g{aliasing};
        Kernel& k = g.k;
        // Word 2 of the buffer, through the address rounded down to 16.
        k.Out(0, k.Op(Opcode::LoadGlobal32, {g.Address(8)}));
        const Value pair = k.Op(Opcode::LoadGlobal64, {g.Address(0)});
        k.Out(1, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
        const Value quad = k.Op(Opcode::LoadGlobal128, {g.Address(0)});
        k.Out(2, k.Op(Opcode::CompositeExtractU32x4, {quad, Value{3u}}));
        // Past the buffer's end and below its start: zero, writes dropped.
        k.Out(3, k.Op(Opcode::LoadGlobal32, {g.Address((Kernel::kFirstOutput + 17) * 4)}));
        // Output word 18 exists in the bound buffer but lies beyond the slot's size, so it is the
        // range test that has to drop this write.
        k.Op(Opcode::WriteGlobal32, {g.Address((Kernel::kFirstOutput + 18) * 4), Value{5u}});
        k.Op(Opcode::WriteGlobal32, {g.Address(OutputByte(4)), Value{0x44u}});
        k.Op(Opcode::WriteGlobal64,
             {g.Address(OutputByte(6)), k.Op(Opcode::CompositeConstructU32x2, {Value{6u}, Value{7u}})});
        k.Op(Opcode::WriteGlobal128, {g.Address(OutputByte(8)),
                                      k.Op(Opcode::CompositeConstructU32x4, {Value{8u}, Value{9u}, Value{10u}, Value{11u}})});
        k.output_words = 19;
        const std::vector<u32> out = k.Run({100, 101, 102, 103});
        SCOPED_TRACE(aliasing);
        EXPECT_EQ(out[0], 102u);
        EXPECT_EQ(out[1], 101u);
        EXPECT_EQ(out[2], 103u);
        // Nothing writes output word 17, so a load without the range test would find the fill
        // pattern there and not zero.
        EXPECT_EQ(out[3], 0u);
        EXPECT_EQ(out[4], 0x44u);
        EXPECT_EQ((std::vector<u32>{out.begin() + 6, out.begin() + 12}), (std::vector<u32>{6, 7, 8, 9, 10, 11}));
        EXPECT_EQ(out[18], 0xDEADBEEFu);
    }
}

// Constant buffers c0, c3, c13, c14 and c17 of one row each, c<n> holding
// n * 100 + word (lavapipe binds at most 16 uniform buffers per stage).
TEST(EmitMemoryFunctions, ComputedConstantBufferIndexReachesEveryDeclaredBuffer) {
    for (const bool aliasing : {false, true}) {
        ProgramBuilder b;
        Shader::Info& info = b.program.info;
        b.profile.has_descriptor_aliasing = aliasing;
        // Bindings follow the position in this list, not the buffer number: c17 is binding 4. The
        // gaps between the numbers make a mix-up of the two visible.
        const std::vector<u32> declared{0, 3, 13, 14, 17};
        for (const u32 index : declared) {
            info.cbuf_descriptors.push_back({index, 1});
            info.cbuf_used_sizes[index] = 16;
        }
        info.uses_cbuf_indexing = true;
        info.cbuf_access_types = Type::U32;
        info.indirect_cbuf_access_types = Type::U32 | Type::F32;
        info.storage_descriptors.push_back({0, 0, 1, true});
        info.storage_access_types = Type::U32;
        Shader::IR::Block* const block = b.NewBlock();
        const auto op = [&](Opcode opcode, std::initializer_list<Value> args) {
            return Value{&*block->PrependNewInst(block->end(), opcode, args, 0)};
        };
        // Undeclared c5 and the out-of-range 20 read zero.
        const std::vector<u32> buffers{0, 13, 14, 17, 5, 20};
        for (u32 slot = 0; slot < buffers.size(); ++slot) {
            // The buffer number is loaded from storage, so the emitter cannot settle on one buffer
            // while it builds the module.
            const Value index = op(Opcode::LoadStorage32, {Value{0u}, Value{slot * 4}});
            op(Opcode::WriteStorage32, {Value{0u}, Value{(8 + slot) * 4}, op(Opcode::GetCbufU32, {index, Value{4u}})});
            // The word at byte 8 is fetched as a float and cast back bit for bit, so c13 must give
            // the integer pattern 1302 with no numeric conversion.
            const Value as_float = op(Opcode::GetCbufF32, {index, Value{8u}});
            op(Opcode::WriteStorage32, {Value{0u}, Value{(16 + slot) * 4}, op(Opcode::BitCastU32F32, {as_float})});
        }
        b.AddBlock(block);
        b.AddReturn();
        const std::vector<u32> words = b.Emit();
        EXPECT_TRUE(PassesValidator(words, b.TargetEnv(), aliasing ? std::vector<std::string>{"--scalar-block-layout"}
                                                                   : std::vector<std::string>{}));
        ComputeJob job(ComputeDevice::Get());
        std::vector<std::vector<u32>> rows;
        rows.reserve(declared.size());
        for (u32 binding = 0; binding < declared.size(); ++binding) {
            const u32 index = declared[binding];
            rows.push_back({index * 100, index * 100 + 1, index * 100 + 2, index * 100 + 3});
            job.AddUniformBuffer(binding, std::as_bytes(std::span{rows.back()}));
        }
        // Words 0 to 5 hold the buffer numbers, 8 to 13 receive the integer reads and 16 to 21 the
        // float reads.
        std::vector<u32> storage(24, 0xDEADBEEFu);
        std::copy(buffers.begin(), buffers.end(), storage.begin());
        // The storage buffer takes the first binding after the five uniform buffers, number 5.
        const size_t buffer =
            job.AddStorageBuffer(static_cast<u32>(declared.size()), std::as_bytes(std::span{storage}));
        job.Dispatch(words, 1);
        const std::vector<u32> out = job.ReadAs<u32>(buffer);
        SCOPED_TRACE(aliasing);
        EXPECT_EQ((std::vector<u32>{out.begin() + 8, out.begin() + 14}), (std::vector<u32>{1, 1301, 1401, 1701, 0, 0}));
        EXPECT_EQ((std::vector<u32>{out.begin() + 16, out.begin() + 22}),
                  (std::vector<u32>{2, 1302, 1402, 1702, 0, 0}));
    }
}

}  // namespace
}  // namespace ShaderTest

// Storage-buffer and local-memory emitters: element addressing of byte
// offsets, narrow loads from words, and the word-by-word wide accesses.
#include <gtest/gtest.h>

#include "kernel_builder.h"
#include "shader_compiler/exception.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

TEST(EmitMemory, StorageLoadsAddressElementsOfByteOffsets) {
    Kernel k;
    // Offsets are in bytes and a word access drops the low two bits: 10 / 4 selects word 2, not
    // four bytes straddling two words.
    k.Out(0, k.Op(Opcode::LoadStorage32, {Value{0u}, Value{10u}}));
    // Byte 7 lies in word 1 at bit 24, which gives 0x87; the signed load of the same byte has to
    // extend its top bit to 0xFFFFFF87.
    k.Out(1, k.Op(Opcode::LoadStorageU8, {Value{0u}, Value{7u}}));
    k.Out(2, k.Op(Opcode::LoadStorageS8, {Value{0u}, Value{7u}}));
    k.Out(3, k.Op(Opcode::LoadStorageU16, {Value{0u}, Value{6u}}));
    k.Out(4, k.Op(Opcode::LoadStorageS16, {Value{0u}, Value{6u}}));
    // The same through an offset known only when the kernel runs.
    const Value dynamic_seven = k.In(3);
    k.Out(5, k.Op(Opcode::LoadStorageS8, {Value{0u}, dynamic_seven}));
    k.Out(6, k.Op(Opcode::LoadStorage32, {Value{0u}, k.Op(Opcode::IAdd32, {dynamic_seven, Value{3u}})}));
    const Value pair = k.Op(Opcode::LoadStorage64, {Value{0u}, Value{8u}});
    k.Out(7, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{0u}}));
    k.Out(8, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
    const std::vector<u32> out = k.Run({0x11111111u, 0x8765F0A1u, 0x22222222u, 7u});
    EXPECT_EQ(out[0], 0x22222222u);
    EXPECT_EQ(out[1], 0x87u);
    EXPECT_EQ(out[2], 0xFFFFFF87u);
    EXPECT_EQ(out[3], 0x8765u);
    EXPECT_EQ(out[4], 0xFFFF8765u);
    EXPECT_EQ(out[5], 0xFFFFFF87u);
    EXPECT_EQ(out[6], 0x22222222u);
    EXPECT_EQ(out[7], 0x22222222u);
    EXPECT_EQ(out[8], 7u);
}

TEST(EmitMemory, WideStoresWriteConsecutiveWords) {
    Kernel k;
    const Value quad = k.Op(Opcode::CompositeConstructU32x4, {Value{1u}, Value{2u}, Value{3u}, Value{4u}});
    k.Op(Opcode::WriteStorage128, {Value{0u}, Value{(Kernel::kFirstOutput + 4) * 4}, quad});
    const Value pair = k.Op(Opcode::CompositeConstructU32x2, {Value{5u}, Value{6u}});
    // The extra byte in the offset has to vanish in the division by four, so the pair fills output
    // words 1 and 2. Words 0 and 3 keep their fill value, which shows that nothing spilled over.
    k.Op(Opcode::WriteStorage64, {Value{0u}, Value{(Kernel::kFirstOutput + 1) * 4 + 1}, pair});
    const Value loaded = k.Op(Opcode::LoadStorage128, {Value{0u}, Value{0u}});
    k.Op(Opcode::WriteStorage128, {Value{0u}, Value{(Kernel::kFirstOutput + 8) * 4}, loaded});
    const std::vector<u32> out = k.Run({10, 11, 12, 13});
    EXPECT_EQ(out[0], 0xDEADBEEFu);
    EXPECT_EQ(out[1], 5u);
    EXPECT_EQ(out[2], 6u);
    EXPECT_EQ(out[3], 0xDEADBEEFu);
    EXPECT_EQ((std::vector<u32>{out.begin() + 4, out.begin() + 12}), (std::vector<u32>{1, 2, 3, 4, 10, 11, 12, 13}));
}

TEST(EmitMemory, LocalWordsKeepTheirValues) {
    Kernel k;
    // The size is in bytes and gives four words, while the first operand of WriteLocal and
    // LoadLocal is a word index. Were it a byte offset, 1 and 2 would fall into the same word and
    // 42 would be overwritten.
    k.b.program.local_memory_size = 16;
    k.Op(Opcode::WriteLocal, {Value{1u}, k.In(0)});
    // This index is known only at run time while the load below uses the immediate 2; both must
    // reach the same word.
    k.Op(Opcode::WriteLocal, {k.In(1), Value{77u}});
    k.Out(0, k.Op(Opcode::LoadLocal, {Value{1u}}));
    k.Out(1, k.Op(Opcode::LoadLocal, {Value{2u}}));
    const std::vector<u32> out = k.Run({42, 2});
    EXPECT_EQ(out[0], 42u);
    EXPECT_EQ(out[1], 77u);
}

TEST(EmitMemory, SharedWordsAndFieldsOnThePlainArray) {
    Kernel k;
    k.b.program.shared_memory_size = 64;
    const Value quad = k.Op(Opcode::CompositeConstructU32x4, {k.In(0), k.In(1), k.In(2), k.In(3)});
    k.Op(Opcode::WriteSharedU128, {Value{16u}, quad});
    k.Op(Opcode::WriteSharedU64, {Value{0u}, k.Op(Opcode::CompositeConstructU32x2, {Value{1u}, Value{2u}})});
    k.Op(Opcode::WriteSharedU32, {Value{8u}, Value{3u}});
    // Input 4 is 12, so this store completes words 0 to 3, which the 128-bit load below gathers
    // from three separate writes.
    k.Op(Opcode::WriteSharedU32, {k.In(4), Value{4u}});
    k.Op(Opcode::Barrier, {});
    const Value words = k.Op(Opcode::LoadSharedU128, {Value{0u}});
    for (u32 index = 0; index < 4; ++index) {
        k.Out(index, k.Op(Opcode::CompositeExtractU32x4, {words, Value{index}}));
    }
    const Value pair = k.Op(Opcode::LoadSharedU64, {Value{24u}});
    k.Out(4, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
    // Bytes 20 to 23 hold 0x8765F0A1, so offset 22 selects the upper half and offset 23 the top
    // byte. Both have their sign bit set, which separates the signed loads from the unsigned ones.
    k.Out(5, k.Op(Opcode::LoadSharedU16, {Value{22u}}));
    k.Out(6, k.Op(Opcode::LoadSharedS16, {Value{22u}}));
    k.Out(7, k.Op(Opcode::LoadSharedU8, {Value{23u}}));
    k.Out(8, k.Op(Opcode::LoadSharedS8, {Value{23u}}));
    k.Out(9, k.Op(Opcode::LoadSharedU32, {Value{20u}}));
    const std::vector<u32> out = k.Run({0x11111111u, 0x8765F0A1u, 0x33333333u, 0x44444444u, 12});
    EXPECT_EQ((std::vector<u32>{out.begin(), out.begin() + 4}), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(out[4], 0x44444444u);
    EXPECT_EQ(out[5], 0x8765u);
    EXPECT_EQ(out[6], 0xFFFF8765u);
    EXPECT_EQ(out[7], 0x87u);
    EXPECT_EQ(out[8], 0xFFFFFF87u);
    EXPECT_EQ(out[9], 0x8765F0A1u);
}

TEST(EmitMemory, StorageBindingMustBeImmediateAndDeclared) {
    {
        Kernel k;
        // A binding read from an input has no value at emission time, so Emit itself must throw;
        // nothing is dispatched in this test.
        k.Out(0, k.Op(Opcode::LoadStorage32, {k.In(0), Value{0u}}));
        EXPECT_THROW(k.Emit(), Shader::NotImplementedException);
    }
    {
        Kernel k;
        // Forty is an immediate but names no declared storage buffer, which has to raise a
        // different exception type from the case above.
        k.Out(0, k.Op(Opcode::LoadStorage32, {Value{40u}, Value{0u}}));
        EXPECT_THROW(k.Emit(), Shader::LogicError);
    }
}

}  // namespace
}  // namespace ShaderTest

// Shared and storage atomics on lavapipe: native atomics, the bounded
// increment and the floating-point atomics through compare-and-swap loops
// under contention, and the 64-bit operations natively and in their
// non-atomic fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "kernel_builder.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::IR::Type;

// A multiple of four, because the increments below run through four values: 256 steps make exactly
// 64 full rounds. The 256.0 and 512 in the float test follow from this number too.
constexpr u32 kInvocations = 256;

// Converts an output word to its byte address. Words below kFirstOutput are the input area, so
// tests that seed outputs first fill kFirstOutput words and then append the starting values of
// output words 0, 1 and so on.
u32 OutputByte(u32 word) {
    return (Kernel::kFirstOutput + word) * 4;
}

// One invocation per workgroup: lavapipe hands invocations of one workgroup
// that leave a loop at different iterations the value of the last iteration,
// so the returned values are checked across workgroups, which run on
// threads of their own and contend just the same.
TEST(EmitAtomic, BoundedIncrementUnderContentionWrapsAtItsOperand) {
    Kernel k;
    k.b.program.info.uses_global_increment = true;
    k.workgroups = kInvocations;
    k.output_words = kInvocations;
    const Value workgroup = k.WorkgroupIndex();
    // The counter is the word at byte 0, in the input area, and starts at the zero given there.
    // With operand 3 it runs 0, 1, 2, 3, 0.
    const Value old_value = k.Op(Opcode::StorageAtomicInc32, {Value{0u}, Value{0u}, Value{3u}});
    // Each workgroup stores the old value in an output word of its own, so the stores never
    // collide. The shift turns the index into bytes: workgroup 5 writes 20 bytes after output word
    // 0.
    k.Op(Opcode::WriteStorage32,
         {Value{0u}, k.Op(Opcode::IAdd32, {k.Op(Opcode::ShiftLeftLogical32, {workgroup, Value{2u}}),
                                           Value{OutputByte(0)}}),
          old_value});
    std::vector<u32> inputs(Kernel::kFirstOutput, 0);
    const std::vector<u32> out = k.Run(inputs);
    std::array<u32, 4> counts{};
    for (u32 index = 0; index < kInvocations; ++index) {
        // This has to stop the test, since the value indexes the four counters on the next line.
        ASSERT_LT(out[index], 4u) << index;
        ++counts[out[index]];
    }
    // 256 increments over four values return each one 64 times. Two workgroups handed the same
    // step would shift these counts.
    EXPECT_EQ(counts, (std::array<u32, 4>{64, 64, 64, 64}));
}

TEST(EmitAtomic, BoundedIncrementEndsAtZero) {
    Kernel k;
    k.b.program.info.uses_global_increment = true;
    k.SetInvocations(kInvocations);
    // The returned value is dropped here; only the final word counts. 256 increments with period 4
    // bring it back to its starting value.
    k.Op(Opcode::StorageAtomicInc32, {Value{0u}, Value{OutputByte(0)}, Value{3u}});
    std::vector<u32> inputs(Kernel::kFirstOutput, 0);
    inputs.push_back(0);
    const std::vector<u32> out = k.Run(inputs);
    EXPECT_EQ(out[0], 0u);
}

TEST(EmitAtomic, FloatAddsUnderContentionLoseNothing) {
    Kernel k;
    k.b.program.info.uses_atomic_f32_add = true;
    k.b.program.shared_memory_size = 16;
    k.SetInvocations(kInvocations);
    // The partial sums are whole numbers up to 256, which a 32-bit float holds exactly. The order
    // of the adds therefore cannot change the result, and the comparison can be exact.
    k.Op(Opcode::StorageAtomicAddF32, {Value{0u}, Value{OutputByte(0)}, Value{1.0f}});
    // Shared memory starts undefined: every invocation clears it first.
    k.Op(Opcode::WriteSharedU32, {Value{4u}, Value{0u}});
    // Holds the adds back until the clears are done; a late clear would wipe out adds already
    // made.
    k.Op(Opcode::Barrier, {});
    k.Op(Opcode::SharedAtomicIAdd32, {Value{4u}, Value{2u}});
    // Keeps the load from seeing a partial sum. The invocations then all read the same total, so
    // their stores to output word 1 agree.
    k.Op(Opcode::Barrier, {});
    k.Out(1, k.Op(Opcode::LoadSharedU32, {Value{4u}}));
    std::vector<u32> inputs(Kernel::kFirstOutput, 0);
    inputs.push_back(Bits(0.0f));
    const std::vector<u32> out = k.Run(inputs);
    EXPECT_EQ(Float(out[0]), 256.0f);
    // 256 invocations add 2 each, which requires them to share one workgroup's memory.
    EXPECT_EQ(out[1], 512u);
}

// The word holds the halves (0.5, 0.25); the operand adds (1.0, 2.0).
TEST(EmitAtomic, PackedHalfAddsStoreTheSumAndReturnTheOldHalves) {
    // The first component sits in the low 16 bits: 0x3800 is 0.5 and 0x3400 is 0.25.
    constexpr u32 kHalves = 0x34003800u;
    Kernel k;
    Shader::Info& info = k.b.program.info;
    info.uses_fp16 = true;
    info.uses_atomic_f16x2_add = info.uses_atomic_f32x2_add = true;
    info.uses_atomic_f32x2_min = info.uses_atomic_f16x2_max = true;
    const Value halves = k.Op(Opcode::CompositeConstructF16x2, {k.Op(Opcode::ConvertF16F32, {Value{1.0f}}),
                                                                 k.Op(Opcode::ConvertF16F32, {Value{2.0f}})});
    // The same operand as 32-bit floats. Memory still holds packed halves, so the F32x2 add must
    // store the same word as the F16x2 add.
    const Value floats = k.Op(Opcode::CompositeConstructF32x2, {Value{1.0f}, Value{2.0f}});
    // The operations work on output words 0 to 3, one each, and their returned values go to words
    // 4 to 7, so none sees the result of another.
    k.Out(4, k.Op(Opcode::StorageAtomicAddF16x2, {Value{0u}, Value{OutputByte(0)}, halves}));
    k.Out(5, k.Op(Opcode::StorageAtomicAddF32x2, {Value{0u}, Value{OutputByte(1)}, floats}));
    k.Out(6, k.Op(Opcode::StorageAtomicMinF32x2, {Value{0u}, Value{OutputByte(2)}, floats}));
    k.Out(7, k.Op(Opcode::StorageAtomicMaxF16x2, {Value{0u}, Value{OutputByte(3)}, halves}));
    std::vector<u32> inputs(Kernel::kFirstOutput, 0);
    inputs.insert(inputs.end(), {kHalves, kHalves, kHalves, kHalves});
    const std::vector<u32> out = k.Run(inputs);
    // (1.5, 2.25) as halves.
    EXPECT_EQ(out[0], 0x40803E00u);
    EXPECT_EQ(out[1], 0x40803E00u);
    // Both old halves are below the operand (1.0, 2.0), so the minimum leaves the word as it was.
    EXPECT_EQ(out[2], kHalves);
    // The maximum takes both operand components: 1.0 is 0x3C00 in the low half, 2.0 is 0x4000 in
    // the high half.
    EXPECT_EQ(out[3], 0x40003C00u);
    for (u32 index = 4; index < 8; ++index) {
        EXPECT_EQ(out[index], kHalves) << index;
    }
}

TEST(EmitAtomic, SixtyFourBitMinimumNativelyAndInItsFallback) {
    // Both passes expect the same memory and return values; only the emitted instructions differ.
    for (const bool native : {true, false}) {
        Kernel k;
        k.b.profile.has_int64 = true;
        k.b.profile.has_descriptor_aliasing = true;
        k.b.profile.has_int64_atomics = native;
        k.b.program.info.uses_int64 = true;
        k.b.program.info.uses_int64_atomics = native;
        k.b.program.info.storage_access_types = Type::U32 | Type::U64 | Type::U32x2;
        // The low word comes first, so the operand is 2^32 + 5 against 2^32 + 7 in memory. The
        // high words tie and the low word decides.
        const Value operand = k.Op(Opcode::PackUint2x32,
                                   {k.Op(Opcode::CompositeConstructU32x2, {Value{5u}, Value{1u}})});
        const Value old_value = k.Op(Opcode::StorageAtomicUMin64, {Value{0u}, Value{OutputByte(0)}, operand});
        const Value old_words = k.Op(Opcode::UnpackUint2x32, {old_value});
        k.Out(2, k.Op(Opcode::CompositeExtractU32x2, {old_words, Value{0u}}));
        k.Out(3, k.Op(Opcode::CompositeExtractU32x2, {old_words, Value{1u}}));
        // A pair: component by component, not atomic.
        const Value pair = k.Op(Opcode::CompositeConstructU32x2, {Value{1u}, Value{0xFFu}});
        // Memory holds (3, 4), so the maximum by component is (3, 0xFF). One 64-bit comparison
        // would have stored (1, 0xFF) instead.
        k.Op(Opcode::StorageAtomicUMax32x2, {Value{0u}, Value{OutputByte(4)}, pair});
        std::vector<u32> inputs(Kernel::kFirstOutput, 0);
        inputs.insert(inputs.end(), {7u, 1u, 0u, 0u, 3u, 4u});
        std::string text;
        const std::vector<u32> out = k.Run(inputs, &text);
        SCOPED_TRACE(native);
        // The results cannot tell the two paths apart, so the disassembly shows which one was
        // emitted.
        EXPECT_EQ(Has(text, "OpAtomicUMin"), native);
        EXPECT_EQ(out[0], 5u);
        EXPECT_EQ(out[1], 1u);
        EXPECT_EQ(out[2], 7u);
        EXPECT_EQ(out[3], 1u);
        EXPECT_EQ(out[4], 3u);
        EXPECT_EQ(out[5], 0xFFu);
    }
}

// Without descriptor aliasing 64-bit and pair atomics read zero and leave
// memory alone; the 32-bit ones still work.
TEST(EmitAtomic, WideAtomicsWithoutAliasingLeaveMemoryAlone) {
    Kernel k;
    k.b.profile.has_int64 = true;
    k.b.program.info.uses_int64 = true;
    // Zero is below the stored 9s, so a minimum that did run would show up in memory.
    const Value operand =
        k.Op(Opcode::PackUint2x32, {k.Op(Opcode::CompositeConstructU32x2, {Value{0u}, Value{0u}})});
    const Value old_value = k.Op(Opcode::StorageAtomicUMin64, {Value{0u}, Value{OutputByte(0)}, operand});
    k.Out(2, k.Op(Opcode::CompositeExtractU32x2, {k.Op(Opcode::UnpackUint2x32, {old_value}), Value{0u}}));
    const Value pair = k.Op(Opcode::StorageAtomicExchange32x2,
                            {Value{0u}, Value{OutputByte(0)}, k.Op(Opcode::CompositeConstructU32x2, {Value{1u}, Value{1u}})});
    k.Out(3, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
    // The 32-bit operation must still take effect: it returns 0x0F and leaves 0x0F ^ 0xF0 = 0xFF
    // in word 5.
    k.Out(4, k.Op(Opcode::StorageAtomicXor32, {Value{0u}, Value{OutputByte(5)}, Value{0xF0u}}));
    std::vector<u32> inputs(Kernel::kFirstOutput, 0);
    // The 9s differ from the zero the wide operations return and from both operands, so a real
    // read or write would be noticed.
    inputs.insert(inputs.end(), {9u, 9u, 0u, 0u, 0u, 0x0Fu});
    const std::vector<u32> out = k.Run(inputs);
    EXPECT_EQ((std::vector<u32>{out[0], out[1], out[2], out[3], out[4], out[5]}),
              (std::vector<u32>{9u, 9u, 0u, 0u, 0x0Fu, 0xFFu}));
}

TEST(EmitAtomic, SharedAtomicsAndTheBoundedDecrement) {
    Kernel k;
    k.b.program.info.uses_shared_decrement = true;
    k.b.program.shared_memory_size = 32;
    k.Op(Opcode::WriteSharedU32, {Value{12u}, Value{10u}});
    k.Op(Opcode::WriteSharedU32, {Value{16u}, Value{0u}});
    // The three operations on byte 12 build on each other, so their order matters: 10 + 5 leaves
    // 15, the minimum leaves 0xFFFFFFFE, and the exchange leaves 7. Each returns what the one
    // before it left.
    k.Out(0, k.Op(Opcode::SharedAtomicIAdd32, {Value{12u}, Value{5u}}));
    // 0xFFFFFFFE is -2 when signed and so replaces 15; an unsigned minimum would have kept 15.
    k.Out(1, k.Op(Opcode::SharedAtomicSMin32, {Value{12u}, Value{0xFFFFFFFEu}}));
    k.Out(2, k.Op(Opcode::SharedAtomicExchange32, {Value{12u}, Value{7u}}));
    // Decrement with operand 3: 0 becomes 3, then 3 becomes 2.
    k.Out(3, k.Op(Opcode::SharedAtomicDec32, {Value{16u}, Value{3u}}));
    k.Out(4, k.Op(Opcode::SharedAtomicDec32, {Value{16u}, Value{3u}}));
    k.Out(5, k.Op(Opcode::LoadSharedU32, {Value{12u}}));
    k.Out(6, k.Op(Opcode::LoadSharedU32, {Value{16u}}));
    const std::vector<u32> out = k.Run({});
    EXPECT_EQ((std::vector<u32>{out.begin(), out.begin() + 7}),
              (std::vector<u32>{10u, 15u, 0xFFFFFFFEu, 0u, 3u, 7u, 2u}));
}

}  // namespace
}  // namespace ShaderTest

// The global memory to storage buffer pass: which descriptor each access is
// traced to, the storage opcode and offset it gets, descriptor order and
// flags, and the warnings for addresses outside the driver's window.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "pass_test_support.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Maxwell::Test::CapturedLog;
using Shader::Maxwell::Test::ClearCapturedLog;
using Shader::Test::Describe;
using Shader::Test::StructuredBuilder;

// Programs are built with the IR emitter, run through GlobalMemoryToStorageBufferPass, and then
// judged by the IR left behind, the list in program.info.storage_descriptors and the captured log.
// Values returned during emission are kept and read again after the pass, because a rewritten
// access forwards to its replacement. The log is shared between tests, so it has to be cleared
// right before a pass whose messages are checked. The final test also covers the descriptor limit
// and the joining of two descriptor lists, which needs no program.
IR::U32 Cbuf(IR::IREmitter& ir, u32 index, u32 offset) {
    return ir.GetCbuf(ir.Imm32(index), ir.Imm32(offset));
}

// The 64-bit address the guest loads from a descriptor: (low, high) words
// of constant buffer `index` at `offset`, plus `displacement`.
IR::U64 DescriptorAddress(IR::IREmitter& ir, u32 index, u32 offset, u64 displacement = 0) {
    const IR::U32 low{Cbuf(ir, index, offset)};
    const IR::U32 high{Cbuf(ir, index, offset + 4)};
    const IR::U64 base{ir.PackUint2x32(ir.CompositeConstruct(low, high))};
    return displacement == 0 ? base : IR::U64{ir.IAdd(base, ir.Imm64(displacement))};
}

// `b` must stay declared above `ir`, whose initialiser calls b.Emit(). Emit the whole body before
// calling Finish(), which adds the closing return.
struct Program {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    IR::Program& Finish() {
        b.Return();
        return b.Finish();
    }
};

// Fields other than the alignment keep their default values.
HostTranslateInfo Alignment(u64 alignment) {
    HostTranslateInfo host{};
    host.min_ssbo_alignment = alignment;
    return host;
}

// Follows identities, so a value saved before the pass leads to the instruction that replaced it,
// or to the original one if nothing changed.
IR::Inst* InstOf(const IR::Value& value) {
    return value.InstRecursive();
}

TEST(StorageBuffer, LoadThroughADescriptorBecomesAStorageLoad) {
    // The mask clears the bits below the alignment: 256 gives ~0xff. Bytes lost by aligning the
    // buffer's start must reappear in the offset. With a low word of 0x1234, the access at 0x1254
    // has offset 0x54 for alignment 256 (0x1254 - 0x1200) and 0x20 for alignment 1.
    for (const auto& [alignment, mask] : {std::pair{1ULL, 0xffffffffU}, std::pair{256ULL, 0xffffff00U}}) {
        Program p;
        const IR::U32 loaded{p.ir.LoadGlobal32(DescriptorAddress(p.ir, 0, 0x110, 0x20))};
        p.ir.SetReg(IR::Reg{0}, loaded);
        IR::Program& program{p.Finish()};
        ClearCapturedLog();
        Optimization::GlobalMemoryToStorageBufferPass(program, Alignment(alignment));
        EXPECT_TRUE(CapturedLog().empty());
        ASSERT_EQ(program.info.storage_descriptors.size(), 1U);
        // The displacement 0x20 belongs to the access and not to the descriptor, which stays at
        // 0x110. A load leaves is_written false.
        EXPECT_EQ(program.info.storage_descriptors[0], (StorageDescriptor{0, 0x110, 1, false}));
        ASSERT_TRUE(loaded.IsIdentity());
        // Storage buffer 0, offset (low word + 0x20) - (descriptor & mask).
        EXPECT_EQ(Describe(loaded),
                  fmt::format("LoadStorage32(0, ISub32(IAdd32(GetCbufU32(0, 272), 32), "
                              "BitwiseAnd32(GetCbufU32(0, 272), {})))",
                              mask));
    }
}

TEST(StorageBuffer, BiasWindowAndWarnings) {
    // 0x6f0 is accepted silently and 0x700 with a warning, so the window ends between them. The
    // messages print offsets in decimal: 0x700 is 1792, 0x18 is 24. The last row shows that lying
    // within the window is not enough: 0x114 falls between the accepted 0x110 and 0x6f0, yet is
    // not tracked.
    const struct {
        u32 index;
        u32 offset;
        bool tracked;
        const char* warning;
    } cases[]{
        {0, 0x6f0, true, nullptr},
        {0, 0x700, true, "Storage buffer tracked without bias, index 0 offset 1792"},
        {2, 0x18, true, "Storage buffer tracked without bias, index 2 offset 24"},
        {0, 0x114, false, "Storage buffer failed to track, using global memory fallbacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Program p;
        p.ir.WriteGlobal32(DescriptorAddress(p.ir, c.index, c.offset), p.ir.Imm32(7U));
        IR::Program& program{p.Finish()};
        ClearCapturedLog();
        Optimization::GlobalMemoryToStorageBufferPass(program, Alignment(1));
        EXPECT_EQ(program.info.storage_descriptors.size(), c.tracked ? 1U : 0U);
        if (c.warning == nullptr) {
            EXPECT_TRUE(CapturedLog().empty());
        } else {
            // Must be an ASSERT, since the lines below index element 0.
            ASSERT_EQ(CapturedLog().size(), 1U);
            EXPECT_EQ(CapturedLog()[0].message, c.warning);
            EXPECT_EQ(CapturedLog()[0].level, Common::Log::Level::Warning);
            EXPECT_EQ(CapturedLog()[0].log_class, Common::Log::Class::Shader);
        }
        // No value is held for the store, so its fate is read from the opcodes in the block.
        bool has_storage_write{false};
        bool has_global_write{false};
        for (const IR::Inst& inst : *program.blocks.front()) {
            has_storage_write |= inst.GetOpcode() == IR::Opcode::WriteStorage32;
            has_global_write |= inst.GetOpcode() == IR::Opcode::WriteGlobal32;
        }
        EXPECT_EQ(has_storage_write, c.tracked);
        EXPECT_EQ(has_global_write, !c.tracked); // a rewritten store becomes Void
    }
    // A computed buffer index is not traced.
    Program p;
    // The offset 0x110 is one the pass accepts in buffer 0; here the buffer index comes from R1,
    // which leaves no constant index to record.
    const IR::U32 low{p.ir.GetCbuf(p.ir.GetReg(IR::Reg{1}), p.ir.Imm32(0x110U))};
    const IR::U64 address{p.ir.PackUint2x32(p.ir.CompositeConstruct(low, p.ir.Imm32(0U)))};
    const IR::U32 loaded{p.ir.LoadGlobal32(address)};
    IR::Program& program{p.Finish()};
    ClearCapturedLog();
    Optimization::GlobalMemoryToStorageBufferPass(program, Alignment(1));
    EXPECT_EQ(InstOf(loaded)->GetOpcode(), IR::Opcode::LoadGlobal32);
    ASSERT_EQ(CapturedLog().size(), 1U);
    EXPECT_EQ(CapturedLog()[0].message, "Storage buffer failed to track, using global memory fallbacks");
}

TEST(StorageBuffer, DescriptorsSortedAndSharedIndices) {
    Program p;
    // Emitted in the reverse of the sorted order (buffer index, then offset), so a slot handed out
    // by first use would give different numbers below.
    const IR::U32 a{p.ir.LoadGlobal32(DescriptorAddress(p.ir, 1, 0x20))};
    const IR::U32 b{p.ir.LoadGlobal32(DescriptorAddress(p.ir, 0, 0x130))};
    const IR::U32 c{p.ir.LoadGlobal32(DescriptorAddress(p.ir, 0, 0x110))};
    // The displacements 8 and 4 on these two accesses must not create descriptors of their own;
    // they mark the existing 0x130 and 0x110 entries as written.
    p.ir.WriteGlobal32(DescriptorAddress(p.ir, 0, 0x130, 8), p.ir.Imm32(1U));
    const IR::U32 atomic{p.ir.GlobalAtomicIAdd(DescriptorAddress(p.ir, 0, 0x110, 4), p.ir.Imm32(1U))};
    IR::Program& program{p.Finish()};
    Optimization::GlobalMemoryToStorageBufferPass(program, Alignment(1));
    const std::vector<StorageDescriptor> expected{
        {0, 0x110, 1, true}, {0, 0x130, 1, true}, {1, 0x20, 1, false}};
    EXPECT_EQ(std::vector<StorageDescriptor>(program.info.storage_descriptors.begin(),
                                             program.info.storage_descriptors.end()),
              expected);
    // Argument 0 is the storage buffer index, which must match the position in the sorted list:
    // 1/0x20 is last, hence 2.
    EXPECT_EQ(InstOf(a)->Arg(0).U32(), 2U);
    EXPECT_EQ(InstOf(b)->Arg(0).U32(), 1U);
    EXPECT_EQ(InstOf(c)->Arg(0).U32(), 0U);
    EXPECT_EQ(InstOf(atomic)->GetOpcode(), IR::Opcode::StorageAtomicIAdd32);
    EXPECT_EQ(InstOf(atomic)->Arg(0).U32(), 0U);
    // The operand of the atomic comes after the buffer index and the offset.
    EXPECT_EQ(InstOf(atomic)->Arg(2).U32(), 1U);
}

TEST(StorageBuffer, CapacityAndJoin) {
    Program p;
    // Steps of 16 bytes make 33 distinct descriptors, 0x100 to 0x300, one more than the limit of
    // 32.
    for (u32 i = 0; i < 33; ++i) {
        (void)p.ir.LoadGlobal32(DescriptorAddress(p.ir, 0, 0x100 + 16 * i));
    }
    IR::Program& program{p.Finish()};
    try {
        Optimization::GlobalMemoryToStorageBufferPass(program, Alignment(1));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "More than 32 storage buffers is not implemented");
    }

    // The first source entry matches the base entry by buffer and offset although is_written
    // differs, so it merges and turns the flag on. The second has no match and is appended.
    Info base;
    Info source;
    base.storage_descriptors.push_back({0, 0x110, 1, false});
    source.storage_descriptors.push_back({0, 0x110, 1, true});
    source.storage_descriptors.push_back({1, 0x20, 1, false});
    Optimization::JoinStorageInfo(base, source);
    ASSERT_EQ(base.storage_descriptors.size(), 2U);
    EXPECT_TRUE(base.storage_descriptors[0].is_written);
    EXPECT_EQ(base.storage_descriptors[1].cbuf_index, 1U);
}

} // namespace

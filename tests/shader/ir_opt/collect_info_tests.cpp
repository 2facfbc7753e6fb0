// Shader info collection: one case per opcode rule, the constant-buffer
// descriptors and used sizes, the NVN storage slots, the program header's
// attribute maps and clip distances, and the failures.
#include <functional>

#include <gtest/gtest.h>

#include "pass_test_support.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::PassEnvironment;
using Shader::Test::StructuredBuilder;
using Emit = std::function<void(IR::IREmitter&)>;

// Emits a few instructions, runs CollectShaderInfoPass over them and checks the Info it fills in.
// Collected ties one case together: its constructor lets the lambda emit into a builder, closes
// the program and sets the stage, and Run executes the pass and returns the program's info. Header
// bytes can be set on env between the two, since the pass reads them through the environment. The
// returned reference points into the program, so the Collected object has to stay alive while the
// results are checked. The tests range from single flags in a table to whole descriptors, header
// maps and error texts.
struct Collected {
    StructuredBuilder b;
    PassEnvironment env;
    // Null until the constructor has called Finish, which hands out the program by reference.
    IR::Program* program{};

    // The lambda emits the body alone; the return is added here, so a case must not end the
    // program itself.
    Collected(const Emit& emit, Stage stage = Stage::Fragment) {
        IR::IREmitter ir{b.Emit()};
        emit(ir);
        b.Return();
        program = &b.Finish();
        // The pass receives both the environment and the program, so the two must name the same
        // stage.
        program->stage = stage;
        env.SetStage(stage);
    }
    // Meant to run once per object, after the stage and header bytes are in place. It returns a
    // reference into the program and not a copy.
    const Info& Run() {
        Optimization::CollectShaderInfoPass(env, *program);
        return program->info;
    }
};

const Info& CollectOf(Collected& c) {
    return c.Run();
}

// Fields not set here stay zero from the initializer. A format of 0 is what the typeless cases
// below rely on, and cases that must not count as typeless pass another number.
IR::TextureInstInfo TextureInfo(TextureType type, bool depth = false, u32 format = 0) {
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(type);
    info.depth_compare = depth ? 1 : 0;
    info.storage_format = format;
    return info;
}

// An instruction of a plain image opcode, as the texture pass leaves them.
void Plain(IR::IREmitter& ir, IR::Opcode op, IR::TextureInstInfo info) {
    const IR::Value zero{0U};
    // The instruction keeps its texture description in the 32-bit flags. bit_cast compiles only if
    // both types have the same size, so a grown TextureInstInfo would be noticed here.
    const u32 flags{std::bit_cast<u32>(info)};
    // An opcode that does not take two operands gets three, so this helper suits opcodes with two
    // or three. The operands are all zero, since the flags and the opcode decide what is
    // collected.
    if (IR::ArgCountOf(op) == 2) {
        ir.block->PrependNewInst(ir.block->end(), op, {zero, zero}, flags);
    } else {
        ir.block->PrependNewInst(ir.block->end(), op, {zero, zero, zero}, flags);
    }
}

// The clip distances are numbered consecutively, so index 2 is two past ClipDistance0. Valid for 0
// to 7; a larger index would name other attributes.
IR::Attribute ClipDistance(u32 index) {
    return static_cast<IR::Attribute>(static_cast<u32>(IR::Attribute::ClipDistance0) + index);
}

// A float that comes from a register and so is no immediate. The cast adds no conversion: the
// register's bits are taken as they are.
IR::F32 F(IR::IREmitter& ir) {
    return IR::F32{ir.BitCast<IR::F32>(ir.GetReg(IR::Reg{0}))};
}

// Serves as a global address and, in the 64-bit cases, as an ordinary operand.
IR::U64 Address(IR::IREmitter& ir) {
    return ir.Imm64(u64{0x1000});
}

TEST(CollectShaderInfo, EachOpcodeRuleSetsItsFlag) {
    // One immediate shared by the table; the lambdas capture it by value, so each std::function
    // carries its own copy.
    const IR::U32 zero{IR::Value{0U}};
    const struct {
        const char* name;
        Emit emit;
        // A pointer to member lets one loop test a different flag per row, through the .* operator
        // below.
        bool Info::*flag;
    } cases[]{
        {"demote", [](IR::IREmitter& ir) { ir.DemoteToHelperInvocation(); }, &Info::uses_demote_to_helper},
        {"workgroup id", [](IR::IREmitter& ir) { (void)ir.WorkgroupIdX(); }, &Info::uses_workgroup_id},
        {"local invocation id", [](IR::IREmitter& ir) { (void)ir.LocalInvocationIdY(); }, &Info::uses_local_invocation_id},
        {"invocation id", [](IR::IREmitter& ir) { (void)ir.InvocationId(); }, &Info::uses_invocation_id},
        {"invocation info", [](IR::IREmitter& ir) { (void)ir.InvocationInfo(); }, &Info::uses_invocation_info},
        {"sample id", [](IR::IREmitter& ir) { (void)ir.SampleId(); }, &Info::uses_sample_id},
        {"helper", [](IR::IREmitter& ir) { (void)ir.IsHelperInvocation(); }, &Info::uses_is_helper_invocation},
        {"lane id", [](IR::IREmitter& ir) { (void)ir.LaneId(); }, &Info::uses_lane_id},
        {"shuffle", [zero](IR::IREmitter& ir) { (void)ir.ShuffleUp(zero, zero, zero, zero); }, &Info::uses_shuffles},
        {"vote", [](IR::IREmitter& ir) { (void)ir.VoteAny(ir.Imm1(true)); }, &Info::uses_subgroup_vote},
        {"ballot", [](IR::IREmitter& ir) { (void)ir.SubgroupBallot(ir.Imm1(true)); }, &Info::uses_subgroup_vote},
        {"subgroup mask", [](IR::IREmitter& ir) { (void)ir.SubgroupGeMask(); }, &Info::uses_subgroup_mask},
        {"swizzle add", [zero](IR::IREmitter& ir) { (void)ir.FSwizzleAdd(F(ir), F(ir), zero); }, &Info::uses_fswizzle_add},
        {"derivative", [](IR::IREmitter& ir) { (void)ir.DPdyCoarse(F(ir)); }, &Info::uses_derivatives},
        {"rescaling", [zero](IR::IREmitter& ir) { (void)ir.IsImageScaled(zero); }, &Info::uses_rescaling_input},
        {"indexed read", [zero](IR::IREmitter& ir) { (void)ir.GetAttributeIndexed(zero); }, &Info::reads_indexed_attributes},
        {"indexed write", [zero](IR::IREmitter& ir) { ir.SetAttributeIndexed(zero, F(ir), zero); }, &Info::writes_indexed_attributes},
        {"sample mask", [zero](IR::IREmitter& ir) { ir.SetSampleMask(zero); }, &Info::writes_sample_mask},
        {"depth", [](IR::IREmitter& ir) { ir.SetFragDepth(F(ir)); }, &Info::writes_frag_depth},
        {"local memory", [zero](IR::IREmitter& ir) { (void)ir.LoadLocal(zero); }, &Info::uses_local_memory},
        {"global load", [](IR::IREmitter& ir) { (void)ir.LoadGlobal32(Address(ir)); }, &Info::uses_global_memory},
        {"global store", [zero](IR::IREmitter& ir) { ir.WriteGlobal32(Address(ir), zero); }, &Info::writes_global_memory},
        {"global atomic", [zero](IR::IREmitter& ir) { (void)ir.GlobalAtomicXor(Address(ir), zero); }, &Info::writes_global_memory},
        {"shared signed min", [zero](IR::IREmitter& ir) { (void)ir.SharedAtomicSMin(zero, zero); }, &Info::uses_atomic_s32_min},
        {"shared signed max", [zero](IR::IREmitter& ir) { (void)ir.SharedAtomicSMax(zero, zero); }, &Info::uses_atomic_s32_max},
        {"shared increment", [zero](IR::IREmitter& ir) { (void)ir.SharedAtomicInc(zero, zero); }, &Info::uses_shared_increment},
        {"shared decrement", [zero](IR::IREmitter& ir) { (void)ir.SharedAtomicDec(zero, zero); }, &Info::uses_shared_decrement},
        {"global increment", [zero](IR::IREmitter& ir) { (void)ir.GlobalAtomicInc(Address(ir), zero); }, &Info::uses_global_increment},
        {"global decrement", [zero](IR::IREmitter& ir) { (void)ir.GlobalAtomicDec(Address(ir), zero); }, &Info::uses_global_decrement},
        {"64-bit global atomic", [](IR::IREmitter& ir) { (void)ir.GlobalAtomicUMax(Address(ir), Address(ir)); }, &Info::uses_int64_atomics},
        {"64-bit shared exchange", [zero](IR::IREmitter& ir) { (void)ir.SharedAtomicExchange(zero, Address(ir)); }, &Info::uses_int64_atomics},
        {"f32 atomic add", [](IR::IREmitter& ir) { (void)ir.GlobalAtomicF32Add(Address(ir), F(ir)); }, &Info::uses_atomic_f32_add},
        {"f16x2 atomic min", [zero](IR::IREmitter& ir) { (void)ir.GlobalAtomicF16x2Min(Address(ir), ir.UnpackFloat2x16(zero)); }, &Info::uses_atomic_f16x2_min},
        {"1D sample", [](IR::IREmitter& ir) { (void)ir.ImageSampleExplicitLod(ir.Imm32(0U), F(ir), F(ir), {}, TextureInfo(TextureType::Tex1DArray)); }, &Info::uses_sampled_image_1d},
        {"sparse fetch", [](IR::IREmitter& ir) { (void)ir.GetSparseFromOp(ir.ImageFetch(ir.Imm32(0U), ir.Imm32(0U), {}, ir.Imm32(0U), {}, TextureInfo(TextureType::Tex2D))); }, &Info::uses_sparse_residency},
        {"depth lod", [](IR::IREmitter& ir) { Plain(ir, IR::Opcode::ImageQueryLod, TextureInfo(TextureType::Tex2D, true)); }, &Info::uses_depth_image_lod},
        {"typeless read", [](IR::IREmitter& ir) { Plain(ir, IR::Opcode::ImageRead, TextureInfo(TextureType::Tex2D)); }, &Info::uses_typeless_image_reads},
        {"1D storage image", [](IR::IREmitter& ir) { Plain(ir, IR::Opcode::ImageRead, TextureInfo(TextureType::Tex1D, false, 5)); }, &Info::uses_storage_image_1d},
        {"typeless write", [](IR::IREmitter& ir) { Plain(ir, IR::Opcode::ImageWrite, TextureInfo(TextureType::Tex2D)); }, &Info::uses_typeless_image_writes},
        {"buffer write", [](IR::IREmitter& ir) { Plain(ir, IR::Opcode::ImageWrite, TextureInfo(TextureType::TexBuffer, false, 5)); }, &Info::uses_image_buffers},
        {"image atomic", [](IR::IREmitter& ir) { Plain(ir, IR::Opcode::ImageAtomicXor32, TextureInfo(TextureType::Tex2D)); }, &Info::uses_image_atomics},
        {"bound image atomic", [zero](IR::IREmitter& ir) { (void)ir.ImageAtomicInc(ir.Imm32(0U), zero, zero, TextureInfo(TextureType::Tex2D)); }, &Info::uses_image_atomics},
        {"fp16", [](IR::IREmitter& ir) { (void)ir.FPConvert(16, F(ir)); }, &Info::uses_fp16},
        {"fp64", [](IR::IREmitter& ir) { (void)ir.FPConvert(64, F(ir)); }, &Info::uses_fp64},
        {"int8", [zero](IR::IREmitter& ir) { (void)ir.LoadShared(8, false, zero); }, &Info::uses_int8},
        {"int16", [zero](IR::IREmitter& ir) { (void)ir.GetCbuf(zero, zero, 16, true); }, &Info::uses_int16},
        {"int64", [](IR::IREmitter& ir) { (void)ir.IAdd(Address(ir), Address(ir)); }, &Info::uses_int64},
        {"global memory needs int64", [](IR::IREmitter& ir) { (void)ir.LoadGlobalU8(Address(ir)); }, &Info::uses_int64},
        {"fp32 flush", [](IR::IREmitter& ir) { (void)ir.FPAdd(F(ir), F(ir), {.fmz_mode = IR::FmzMode::FTZ}); }, &Info::uses_fp32_denorm_flush},
        {"fp32 FMZ flushes", [](IR::IREmitter& ir) { (void)ir.FPMul(F(ir), F(ir), {.fmz_mode = IR::FmzMode::FMZ}); }, &Info::uses_fp32_denorm_flush},
        {"fp32 preserve", [](IR::IREmitter& ir) { (void)ir.FPFloor(F(ir), {.fmz_mode = IR::FmzMode::None}); }, &Info::uses_fp32_denorm_preserve},
        {"fp16 flush", [](IR::IREmitter& ir) { const IR::F16 h{ir.FPConvert(16, F(ir))}; (void)ir.FPAdd(h, h, {.fmz_mode = IR::FmzMode::FTZ}); }, &Info::uses_fp16_denorm_flush},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collected with{c.emit};
        EXPECT_TRUE(CollectOf(with).*c.flag);
        // The counter-check: a program that merely reads a register must leave the same flag
        // false. Without it a flag that is set for all programs would pass.
        Collected without{[](IR::IREmitter& ir) { (void)ir.GetReg(IR::Reg{0}); }};
        EXPECT_FALSE(CollectOf(without).*c.flag);
    }
    // DontCare asks for nothing; narrowing conversions need no width.
    Collected neutral{[](IR::IREmitter& ir) {
        (void)ir.FPAdd(F(ir), F(ir));
        (void)ir.UConvert(16, ir.GetReg(IR::Reg{1}));
    }};
    // Only flags that should stay off are tested here, so a rule that is too eager fails.
    const Info& info{CollectOf(neutral)};
    EXPECT_FALSE(info.uses_fp32_denorm_flush || info.uses_fp32_denorm_preserve || info.uses_int16);
}

TEST(CollectShaderInfo, StorageTypesAndAttributes) {
    Collected c{[](IR::IREmitter& ir) {
        (void)ir.LoadGlobal32(Address(ir));
        (void)ir.GetAttribute(IR::Attribute::PositionY);
        // Generic 3, component 2. The load and the store are recorded in separate sets, so each is
        // checked in its own.
        ir.SetAttribute(IR::GenericAttribute(3, 2), F(ir), ir.Imm32(0U));
        ir.SetFragColor(7, 2, F(ir));
    }};
    const Info& info{CollectOf(c)};
    // One 32-bit global load asks for three storage widths at once, and also for the
    // constant-buffer types in the next check, although the program contains no GetCbuf.
    EXPECT_EQ(info.storage_access_types, IR::Type::U32 | IR::Type::U32x2 | IR::Type::U32x4);
    EXPECT_EQ(info.cbuf_access_types, IR::Type::U32 | IR::Type::U32x2);
    EXPECT_TRUE(info.attribute_loads[IR::Attribute::PositionY]);
    EXPECT_TRUE(info.attribute_stores[IR::GenericAttribute(3, 2)]);
    // Target 7 is the highest accepted; 8 is among the failures at the end. The record is per
    // target, whichever component was written.
    EXPECT_TRUE(info.writes_frag_color[7]);
}

// Storage instructions as the storage-buffer pass leaves them: the element
// types the back end must declare, and the atomics' feature flags.
TEST(CollectShaderInfo, StorageAccessTypes) {
    using IR::Opcode;
    using IR::Type;
    // Opcode, the exact set of element types it must add, and a feature flag, or null where the
    // opcode has none to check. The 64-bit exchange adds no element type but still needs 64-bit
    // integers.
    const struct {
        Opcode op;
        Type types;
        bool Info::*flag;
    } cases[]{
        {Opcode::LoadStorageU8, Type::U8, &Info::uses_int8},
        {Opcode::WriteStorageS16, Type::U16, &Info::uses_int16},
        {Opcode::LoadStorage32, Type::U32, nullptr},
        {Opcode::WriteStorage64, Type::U32x2, nullptr},
        {Opcode::LoadStorage128, Type::U32x4, nullptr},
        {Opcode::StorageAtomicXor32x2, Type::U32x2, nullptr},
        {Opcode::StorageAtomicSMax32, Type::U32, &Info::uses_atomic_s32_max},
        {Opcode::StorageAtomicInc32, Type::U32, &Info::uses_global_increment},
        {Opcode::StorageAtomicUMin64, Type::U64 | Type::U32x2, &Info::uses_int64_atomics},
        {Opcode::StorageAtomicExchange64, Type::Void, &Info::uses_int64},
        {Opcode::StorageAtomicMaxF32x2, Type::U32, &Info::uses_atomic_f32x2_max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(IR::NameOf(c.op));
        // Capturing the row by reference is fine, as the constructor calls the lambda at once,
        // within this iteration.
        Collected collected{[&](IR::IREmitter& ir) {
            const IR::Value zero{0U};
            if (IR::ArgCountOf(c.op) == 2) {
                ir.block->PrependNewInst(ir.block->end(), c.op, {zero, zero});
            } else {
                ir.block->PrependNewInst(ir.block->end(), c.op, {zero, zero, zero});
            }
        }};
        const Info& info{CollectOf(collected)};
        // Equality, so a type too many fails just like a missing one: a 64-bit minimum adds U64
        // and U32x2, a 32-bit load U32 alone.
        EXPECT_EQ(info.storage_access_types, c.types);
        if (c.flag != nullptr) {
            EXPECT_TRUE(info.*c.flag);
        }
        // Storage instructions are already bound to a buffer and must not be taken for global
        // memory accesses.
        EXPECT_FALSE(info.uses_global_memory);
    }
}

TEST(CollectShaderInfo, ConstantBuffersAndUsedSizes) {
    Collected c{[](IR::IREmitter& ir) {
        (void)ir.GetCbuf(ir.Imm32(3U), ir.Imm32(0U));
        (void)ir.GetCbuf(ir.Imm32(3U), ir.Imm32(20U), 64, false);
        (void)ir.GetCbuf(ir.Imm32(1U), ir.Imm32(4U), 8, false);
    }};
    const Info& info{CollectOf(c)};
    ASSERT_EQ(info.cbuf_descriptors.size(), 2U);
    // Descriptors come out ordered by buffer index, although buffer 3 was read first, and its two
    // reads share one entry.
    EXPECT_EQ(info.cbuf_descriptors[0], (CbufDescriptor{1, 1}));
    EXPECT_EQ(info.cbuf_descriptors[1], (CbufDescriptor{3, 1}));
    // The furthest read of buffer 3 is 8 bytes at offset 20, ending at 28, which rounds up to 32.
    // In buffer 1 one byte at offset 4 ends at 5, which rounds up to 16.
    EXPECT_EQ(info.cbuf_used_sizes[3], 32U);
    EXPECT_EQ(info.cbuf_used_sizes[1], 16U);
    // One bit per buffer: bits 1 and 3.
    EXPECT_EQ(info.cbuf_mask, 0b1010U);
    EXPECT_EQ(info.cbuf_access_types, IR::Type::U32 | IR::Type::U32x2 | IR::Type::U8);

    Collected computed_offset{[](IR::IREmitter& ir) {
        (void)ir.GetCbuf(ir.Imm32(3U), ir.GetReg(IR::Reg{0}));
        (void)ir.GetCbuf(ir.Imm32(3U), ir.Imm32(0U));
    }};
    // An offset known only at run time may reach anywhere, so the size becomes the full 64 KiB.
    // The constant read that follows must not shrink it again.
    EXPECT_EQ(CollectOf(computed_offset).cbuf_used_sizes[3], 0x10000U);

    Collected computed_index{[](IR::IREmitter& ir) {
        (void)ir.GetCbuf(ir.Imm32(15U), ir.Imm32(0U));
        (void)ir.GetCbuf(ir.Imm32(2U), ir.Imm32(0U));
        (void)ir.GetFloatCbuf(ir.GetReg(IR::Reg{0}), ir.Imm32(0U));
    }};
    const Info& indexed{CollectOf(computed_index)};
    // A computed index adds buffers 0 to 13. Buffer 2 is already among them and gets no second
    // entry, while buffer 15, read directly, adds one: 14 + 1 = 15.
    ASSERT_EQ(indexed.cbuf_descriptors.size(), 15U);
    for (u32 i = 0; i < 14; ++i) {
        EXPECT_EQ(indexed.cbuf_descriptors[i].index, i);
        EXPECT_EQ(indexed.cbuf_used_sizes[i], 0x10000U);
    }
    EXPECT_EQ(indexed.cbuf_descriptors[14].index, 15U);
    EXPECT_TRUE(indexed.uses_cbuf_indexing);
    // The type read through the computed index is kept apart from the directly read types, and
    // here it is the F32 of GetFloatCbuf.
    EXPECT_EQ(indexed.indirect_cbuf_access_types, IR::Type::F32);
    // The computed index may also select buffer 0, where the storage descriptors lie, so all slots
    // have to count as used.
    EXPECT_TRUE(indexed.nvn_storage_used.all());
}

TEST(CollectShaderInfo, NvnStorageSlots) {
    // The base depends on the stage alone, which is why the programs below are empty. Both vertex
    // stages share 0x110, and compute uses the same 0x310 as tessellation evaluation.
    const struct {
        Stage stage;
        u32 base;
    } bases[]{{Stage::VertexB, 0x110}, {Stage::TessellationControl, 0x210},
              {Stage::TessellationEval, 0x310}, {Stage::Geometry, 0x410},
              {Stage::Fragment, 0x510}, {Stage::Compute, 0x310}, {Stage::VertexA, 0x110}};
    for (const auto& b : bases) {
        Collected c{[](IR::IREmitter&) {}, b.stage};
        EXPECT_EQ(CollectOf(c).nvn_storage_base, b.base);
    }
    // These run as fragment shaders, with base 0x510 and 16 bytes per slot. Offset 0x520 is 0x10
    // past the base, slot 1, hence 0b10; 0x60c is 0xfc past it, slot 15, the last. 0x610 would be
    // slot 16 and marks nothing, and neither does the right offset in buffer 1.
    const struct {
        u32 index;
        u32 offset;
        u64 slots;
    } reads[]{{0, 0x520, 0b10}, {0, 0x610, 0}, {1, 0x520, 0}, {0, 0x60c, u64{1} << 15}};
    for (const auto& r : reads) {
        Collected c{[&](IR::IREmitter& ir) { (void)ir.GetCbuf(ir.Imm32(r.index), ir.Imm32(r.offset)); }};
        EXPECT_EQ(CollectOf(c).nvn_storage_used.to_ullong(), r.slots) << r.offset;
    }
    Collected computed{[](IR::IREmitter& ir) { (void)ir.GetCbuf(ir.Imm32(0U), ir.GetReg(IR::Reg{0})); }};
    // With a computed offset into buffer 0 the slot cannot be known, so all are marked.
    EXPECT_TRUE(CollectOf(computed).nvn_storage_used.all());
}

TEST(CollectShaderInfo, HeaderMapsDecideIndexedAttributes) {
    // The direct read marks generic 1 X; the indexed read makes the pass take the header's map
    // instead. Using both shows which of the two wins.
    const auto reads{[](IR::IREmitter& ir) {
        (void)ir.GetAttribute(IR::GenericAttribute(1, 0));
        (void)ir.GetAttributeIndexed(ir.Imm32(0U));
    }};
    // Vertex: generic 0 components x and w from the low nibble of byte 24,
    // clip distance 1 and the vertex id from the word at bytes 42-43.
    Collected vertex{reads, Stage::VertexB};
    // Bits 0 and 3 are X and W of generic 0. The upper nibble belongs to generic 1 and is zero, so
    // the direct read's bit is expected to disappear.
    vertex.env.SetHeaderByte(24, 0b1001);
    vertex.env.SetHeaderByte(42, 0b10);
    // Bit 7 of the second byte is bit 15 of the word. Counted from clip distance 0 at attribute
    // 176 that is 191, the vertex id.
    vertex.env.SetHeaderByte(43, 0x80);
    // Byte 23 starts at attribute 24, so its bit 4 is attribute 28.
    vertex.env.SetHeaderByte(23, 0x10); // PositionX
    const Info& v{CollectOf(vertex)};
    EXPECT_TRUE(v.attribute_loads[IR::GenericAttribute(0, 0)]);
    EXPECT_FALSE(v.attribute_loads[IR::GenericAttribute(0, 1)]);
    EXPECT_TRUE(v.attribute_loads[IR::GenericAttribute(0, 3)]);
    EXPECT_FALSE(v.attribute_loads[IR::GenericAttribute(1, 0)]); // cleared by the header
    EXPECT_TRUE(v.attribute_loads[ClipDistance(1)]);
    EXPECT_TRUE(v.attribute_loads[IR::Attribute::VertexId]);
    EXPECT_TRUE(v.attribute_loads[IR::Attribute::PositionX]);
    // Without an indexed read the instructions' bits stay.
    Collected direct{[](IR::IREmitter& ir) { (void)ir.GetAttribute(IR::GenericAttribute(1, 0)); },
                     Stage::VertexB};
    // The header bytes are left unset here, so the true result can come from the instruction
    // alone.
    EXPECT_TRUE(CollectOf(direct).attribute_loads[IR::GenericAttribute(1, 0)]);
    // Fragment: two bits per component of one byte per generic.
    Collected fragment{reads, Stage::Fragment};
    // Generic 0 has byte 24, so generic 1 has byte 25. The components take bits 0-1, 2-3, 4-5 and
    // 6-7; 0b01000000 has a non-zero pair for W and zero for X, so X is cleared even though an
    // instruction reads it.
    fragment.env.SetHeaderByte(25, 0b01000000); // generic 1: w only
    const Info& f{CollectOf(fragment)};
    EXPECT_FALSE(f.attribute_loads[IR::GenericAttribute(1, 0)]);
    EXPECT_TRUE(f.attribute_loads[IR::GenericAttribute(1, 3)]);
}

TEST(CollectShaderInfo, ClipDistanceCountFromTheOutputMap) {
    const auto writes{[](IR::IREmitter& ir) {
        // An indexed write may hit any output, so the pass turns to the header's output map to
        // learn which ones exist.
        ir.SetAttributeIndexed(ir.Imm32(0U), ir.Imm32(1.0f), ir.Imm32(0U));
    }};
    Collected indexed{writes, Stage::VertexB};
    // Bits 0 and 2 stand for clip distances 0 and 2. The count is the highest index plus one, 3,
    // and not the number of bits set, because the distances form an array that starts at 0.
    indexed.env.SetHeaderByte(72, 0b101);
    EXPECT_EQ(CollectOf(indexed).clip_distance_count, 3U);
    EXPECT_TRUE(indexed.program->info.attribute_stores[ClipDistance(2)]);
    Collected direct{[](IR::IREmitter& ir) { (void)ir.GetReg(IR::Reg{0}); }, Stage::VertexB};
    direct.env.SetHeaderByte(72, 0b101);
    // The same header byte has no effect without an indexed write.
    EXPECT_EQ(CollectOf(direct).clip_distance_count, 0U);
}

TEST(CollectShaderInfo, PatchesAndFailures) {
    // Patch 2 is one of the outer tessellation levels and patch 5, used below, an inner one. Each
    // must set its own flag.
    Collected outer{[](IR::IREmitter& ir) { ir.SetPatch(IR::Patch{2}, ir.Imm32(1.0f)); },
                    Stage::TessellationControl};
    const Info& o{CollectOf(outer)};
    EXPECT_TRUE(o.writes_tess_level_outer);
    EXPECT_FALSE(o.writes_tess_level_inner);
    Collected inner{[](IR::IREmitter& ir) {
                        ir.SetPatch(IR::Patch{5}, ir.Imm32(1.0f));
                        (void)ir.GetPatch(IR::Patch{125});
                    },
                    Stage::TessellationControl};
    const Info& i{CollectOf(inner)};
    EXPECT_TRUE(i.writes_tess_level_inner);
    // Patch 125 is element 3 of the last generic patch: (125 - 6) / 4 = 29. Reading it is enough
    // to mark it as used.
    EXPECT_TRUE(i.used_generic_patches[29]);

    const struct {
        const char* name;
        Emit emit;
        Stage stage;
        const char* message;
    } failures[]{
        {"read of a tessellation level", [](IR::IREmitter& ir) { (void)ir.GetPatch(IR::Patch{0}); },
         Stage::TessellationEval, "Reading non-generic patch 0 is not implemented"},
        {"write past the generic patches", [](IR::IREmitter& ir) { ir.SetPatch(IR::Patch{126}, ir.Imm32(1.0f)); },
         Stage::TessellationControl, "Set patch 126 is not implemented"},
        {"stage 7", [](IR::IREmitter&) {}, Stage{7}, "Invalid stage 7"},
        {"constant buffer 18", [](IR::IREmitter& ir) { (void)ir.GetCbuf(ir.Imm32(18U), ir.Imm32(0U)); },
         Stage::Fragment, "Constant buffer index 18 is out of range"},
        {"colour target 8", [](IR::IREmitter& ir) { ir.SetFragColor(8, 0, ir.Imm32(1.0f)); },
         Stage::Fragment, "Fragment color target 8 is out of range"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // Built outside the try block: emitting these programs must succeed, and the error is
        // expected from the pass alone.
        Collected c{failure.emit, failure.stage};
        try {
            c.Run();
            // Records a failure without throwing, so the loop goes on and the remaining cases
            // still run.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            // The catch takes the common base class, so the text is compared but not the exact
            // exception type.
            EXPECT_STREQ(error.what(), failure.message);
        }
    }
}

} // namespace

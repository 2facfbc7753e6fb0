// Images (bound against bindless handles), subgroups and derivatives.
#include "emitter_fixture.h"

namespace EmitterTest {
namespace {

using Images = EmitterTest;
using enum Opcode;

TEST_F(Images, HandleChoosesBoundOrBindless) {
    const Value immediate{ir.Imm32(0x40U)};
    // The operands come from the operand block, so the block under test receives nothing but the
    // image reads.
    const Value from_cbuf{Make(GetCbufU32, {Value{0U}, Value{8U}})};
    const Value inner{Make(Identity, {immediate})};
    const Value identity_chain{Make(Identity, {inner})};
    const Value identity_of_read{Make(Identity, {from_cbuf})};
    // The choice looks through Identity instructions to the value they end at. Two of them over
    // the immediate 0x40 still count as bound, while one over a constant-buffer read is bindless.
    const struct {
        Value handle;
        Opcode read;
    } cases[]{
        {immediate, BoundImageRead},
        {from_cbuf, BindlessImageRead},
        {identity_chain, BoundImageRead},
        {identity_of_read, BindlessImageRead},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstOf(ir.ImageRead(c.handle, ir.Imm32(0U), {})).GetOpcode(), c.read);
    }
    // The handle is the first operand whatever its form.
    EXPECT_EQ(block.back().Arg(0), identity_of_read);
}

TEST_F(Images, EveryBuilderAppendsItsForm) {
    const Value bound{ir.Imm32(0x40U)};
    const Value bindless{MakeU32()};
    // This opcode gives an F32x2, a convenient coordinate vector that needs no instruction in the
    // block under test.
    const Value coords{Make(UnpackHalf2x16, {Value{0U}})};
    const F32 f{ir.Imm32(0.5f)};
    // Every builder gets the same record, with fields set to nonzero values so that a dropped or
    // rebuilt record would show in the flags.
    TextureInstInfo info{};
    info.descriptor_slot = 3;
    info.texture_type = static_cast<u32>(TextureType::Tex2DArray);
    info.integer_format = 1;
    // The builders run while this array is initialized, in the order written, so all the
    // instructions exist before the loop starts. Handles alternate between the immediate and the
    // computed one, and the empty braces are optional operands left out. For IMin and IMax the
    // bool picks the signed or unsigned opcode: false gives UMin32, true gives SMin32.
    const struct {
        Value result;
        Opcode opcode;
    } cases[]{
        {ir.ImageSampleExplicitLod(bound, coords, f, {}, info), BoundImageSampleExplicitLod},
        {ir.ImageSampleDrefExplicitLod(bindless, coords, f, f, {}, info),
         BindlessImageSampleDrefExplicitLod},
        {ir.ImageGather(bound, coords, {}, {}, info), BoundImageGather},
        {ir.ImageGatherDref(bindless, coords, {}, {}, f, info), BindlessImageGatherDref},
        {ir.ImageFetch(bound, coords, {}, ir.Imm32(0U), ir.Imm32(0U), info), BoundImageFetch},
        {ir.ImageQueryLod(bindless, coords, info), BindlessImageQueryLod},
        {ir.ImageGradient(bound, coords, coords, {}, f, info), BoundImageGradient},
        {ir.ImageAtomicIMin(bound, coords, ir.Imm32(1U), false, info), BoundImageAtomicUMin32},
        {ir.ImageAtomicIMin(bindless, coords, ir.Imm32(1U), true, info),
         BindlessImageAtomicSMin32},
        {ir.ImageAtomicIMax(bound, coords, ir.Imm32(1U), true, info), BoundImageAtomicSMax32},
        {ir.ImageAtomicExchange(bindless, coords, ir.Imm32(1U), info),
         BindlessImageAtomicExchange32},
        {ir.ImageAtomicInc(bound, coords, ir.Imm32(1U), info), BoundImageAtomicInc32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstOf(c.result).GetOpcode(), c.opcode) << NameOf(c.opcode);
        EXPECT_EQ(InstOf(c.result).Flags<TextureInstInfo>().descriptor_slot, 3U);
        EXPECT_EQ(InstOf(c.result).Flags<TextureInstInfo>().Type(), TextureType::Tex2DArray);
        // Comparing the whole word also covers the fields that the two checks above do not name,
        // including those left at zero.
        EXPECT_EQ(InstOf(c.result).Flags<u32>(), std::bit_cast<u32>(info));
    }
    // The write is checked through the last instruction of the block instead of a returned value.
    // Its colour operand is a four-element U32 vector.
    ir.ImageWrite(bindless, coords, Make(LoadGlobal128, {Value{0U}}), info);
    EXPECT_EQ(block.back().GetOpcode(), BindlessImageWrite);
}

TEST_F(Images, SizeQueries) {
    const Value computed{MakeU32()};
    TextureInstInfo info{};
    info.texture_type = static_cast<u32>(TextureType::Tex3D);
    // With a record passed, the query keeps the general opcode, even though the handle is
    // computed, and carries the record in its flags.
    const Value with_info{ir.ImageQueryDimension(computed, ir.Imm32(0U), ir.Imm1(false), info)};
    EXPECT_EQ(InstOf(with_info).GetOpcode(), ImageQueryDimensions);
    EXPECT_EQ(InstOf(with_info).Flags<u32>(), std::bit_cast<u32>(info));
    // Without a record the handle decides at once: the computed one gives the bindless opcode, the
    // immediate 8 below gives the bound one, and the flags stay zero.
    const Value without{ir.ImageQueryDimension(computed, ir.Imm32(0U), ir.Imm1(true))};
    EXPECT_EQ(InstOf(without).GetOpcode(), BindlessImageQueryDimensions);
    EXPECT_EQ(InstOf(without).Flags<u32>(), 0U);
    EXPECT_EQ(InstOf(ir.ImageQueryDimension(ir.Imm32(8U), ir.Imm32(0U), ir.Imm1(true)))
                  .GetOpcode(),
              BoundImageQueryDimensions);
}

TEST_F(Images, BiasAndClampShareOneArgument) {
    const Value handle{ir.Imm32(0x40U)};
    const Value coords{Make(UnpackHalf2x16, {Value{0U}})};
    const F32 bias{ir.Imm32(0.25f)};
    const F32 clamp{ir.Imm32(2.0f)};

    // With both present, the bias and the clamp are packed into one F32x2, bias first. The pair
    // has to be appended before the sample that uses it, which then takes it as operand 2.
    const Value both{ir.ImageSampleImplicitLod(handle, coords, bias, {}, clamp, {})};
    ASSERT_EQ(Opcodes(), (std::vector<Opcode>{CompositeConstructF32x2,
                                               BoundImageSampleImplicitLod}));
    const Inst& pair{block.front()};
    EXPECT_EQ(pair.Arg(0), Value{bias});
    EXPECT_EQ(pair.Arg(1), Value{clamp});
    EXPECT_EQ(InstOf(both).Arg(2).Inst(), &pair);

    // With only one of the two, that value is passed as it is, and with neither the operand is an
    // empty value. Operand 2 therefore can be a pair, a scalar or nothing, and the operand alone
    // does not tell a lone bias from a lone clamp.
    const struct {
        F32 bias;
        F32 clamp;
        Value argument;
    } singles[]{
        {bias, {}, bias},
        {{}, clamp, clamp},
        {{}, {}, Value{}},
    };
    for (const auto& single : singles) {
        const size_t size{block.size()};
        const Value sample{
            ir.ImageSampleImplicitLod(handle, coords, single.bias, {}, single.clamp, {})};
        // Growth by exactly one shows that no pair was built for a single value.
        EXPECT_EQ(block.size(), size + 1);
        EXPECT_EQ(InstOf(sample).Arg(2), single.argument);
    }

    const Value computed{MakeU32()};
    // The reference value takes an operand of its own ahead of the bias, so the pair moves from
    // operand 2 to operand 3. The result is a single F32.
    const F32 dref_sample{
        ir.ImageSampleDrefImplicitLod(computed, coords, ir.Imm32(0.5f), bias, {}, clamp, {})};
    EXPECT_EQ(InstOf(dref_sample).GetOpcode(), BindlessImageSampleDrefImplicitLod);
    EXPECT_EQ(InstOf(dref_sample).Arg(3).Inst()->GetOpcode(), CompositeConstructF32x2);
    EXPECT_EQ(dref_sample.Type(), Type::F32);
}

TEST_F(Images, SubgroupsAndDerivatives) {
    // The mask builders share one signature, which lets a loop call them through member pointers.
    // Each takes its value from the machine and has no operands.
    for (const auto mask : {&IREmitter::SubgroupEqMask, &IREmitter::SubgroupLtMask,
                            &IREmitter::SubgroupLeMask, &IREmitter::SubgroupGtMask,
                            &IREmitter::SubgroupGeMask}) {
        EXPECT_EQ(InstOf((ir.*mask)()).NumArgs(), 0U);
    }
    const U32 v{ir.Imm32(7U)};
    const U32 shuffled{ir.ShuffleButterfly(v, ir.Imm32(1U), ir.Imm32(31U), ir.Imm32(0U))};
    // With the enumerators brought in by "using enum", the bare name is the opcode; the builder of
    // the same name is reached through the emitter.
    EXPECT_EQ(InstOf(shuffled).GetOpcode(), ShuffleButterfly);
    EXPECT_EQ(InstOf(shuffled).Arg(2), Value{u32{31}});
    EXPECT_EQ(InstOf(ir.SubgroupBallot(ir.Imm1(true))).GetOpcode(), SubgroupBallot);
    EXPECT_EQ(InstOf(ir.VoteEqual(ir.Imm1(true))).GetOpcode(), VoteEqual);
    EXPECT_EQ(InstOf(ir.DPdyCoarse(ir.Imm32(1.0f))).GetOpcode(), DPdyCoarse);

    const FpControl control{true, FpRounding::RZ, FmzMode::FTZ};
    const F32 swizzled{ir.FSwizzleAdd(ir.Imm32(1.0f), ir.Imm32(2.0f), ir.Imm32(0x1bU), control)};
    // The control record is packed as for an addition: no_contraction is 1, RZ puts 4 in the
    // second byte and FTZ puts 1 in the third. The swizzle stays an ordinary operand and is not
    // part of the flags.
    EXPECT_EQ(InstOf(swizzled).Flags<u32>(), 0x00010401U);
    EXPECT_EQ(InstOf(swizzled).Arg(2), Value{u32{0x1b}});
}

} // namespace
} // namespace EmitterTest

// One compute program through the passes a host without 64-bit types gets
// (float and integer lowering, constant propagation, dead code, verification)
// and the SPIR-V back end: spirv-val accepts it, lavapipe runs it, and the
// words it stores equal the host reference and the IR interpreter's.
#include <bit>
#include <cfenv>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ir_interpreter.h"
#include "kernel_builder.h"
#include "pass_test_support.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"

namespace {
using namespace Shader;
using ShaderTest::ComputeDevice;
using ShaderTest::ComputeJob;
using ShaderTest::Kernel;

struct Inputs {
    u32 a, b, c;
    u64 wide;
    u32 count;
    f64 d;
};

// Lays the inputs out in the order BuildProgram reads them as words 0 to 7, with the low half of
// each 64-bit value first: a wide of 0x8000000000000010 becomes 0x10, then 0x80000000.
std::vector<u32> Words(const Inputs& in) {
    const u64 d_bits{std::bit_cast<u64>(in.d)};
    return {in.a,
            in.b,
            in.c,
            static_cast<u32>(in.wide),
            static_cast<u32>(in.wide >> 32),
            in.count,
            static_cast<u32>(d_bits),
            static_cast<u32>(d_bits >> 32)};
}

std::vector<u32> HostReference(const Inputs& in) {
    // The signed cast makes the shift copy the sign bit. The count must stay below 64, as a larger
    // one is undefined in C++. For the first input, 0x8000000000000010 >> 36 is
    // 0xfffffffff8000000, and the sum wraps to 0x7ffffffff8000010.
    const u64 shifted{static_cast<u64>(static_cast<s64>(in.wide) >> in.count)};
    const u64 sum{in.wide + shifted};
    const int previous{std::fegetround()};
    std::fesetround(FE_TOWARDZERO);
    // The volatile variables force the conversion to happen at run time between the two rounding
    // mode calls. Folded at compile time, it would round to nearest.
    volatile const f64 d{in.d};
    volatile const f32 f{static_cast<f32>(d)};
    std::fesetround(previous);
    // Unsigned arithmetic wraps like the shader's: 0xffffffff * 0xffffffff + 1 gives 2.
    return {in.a * in.b + in.c, static_cast<u32>(sum), static_cast<u32>(sum >> 32),
            std::bit_cast<u32>(static_cast<f32>(f))};
}

// out0 = a * b + c (as three XMADs), out1..2 = wide + (wide >> count),
// out3 = (float)d.
void BuildProgram(Kernel& k) {
    IR::IREmitter ir{*k.block};
    const auto in = [&](u32 index) { return IR::U32{k.In(index)}; };
    k.Out(0, Shader::Test::XmadMultiplyAdd(ir, in(0), in(1), in(2)));
    const IR::U64 wide{ir.PackUint2x32(ir.CompositeConstruct(in(3), in(4)))};
    const IR::U64 sum{ir.IAdd(wide, ir.ShiftRightArithmetic(wide, in(5)))};
    const IR::Value words{ir.UnpackUint2x32(sum)};
    k.Out(1, ir.CompositeExtract(words, 0));
    k.Out(2, ir.CompositeExtract(words, 1));
    const IR::F64 d{ir.PackDouble2x32(ir.CompositeConstruct(in(6), in(7)))};
    // The float is stored as its bit pattern, so the later comparisons are exact to the bit.
    k.Out(3, ir.BitCast<IR::U32, IR::F32>(IR::F32{ir.FPConvert(32, d)}));
    k.b.AddBlock(k.block);
    k.b.AddReturn();
    k.b.program.post_order_blocks = {k.block};
}

TEST(PassPipeline, LoweredAndFoldedComputeProgramRunsOnLavapipe) {
    Kernel k;
    BuildProgram(k);
    IR::Program& program{k.b.program};
    Shader::Test::PassEnvironment env;
    // The order matters: lowering comes first so that folding sees the 32-bit expansions, and
    // dead-code removal follows folding because folding leaves the instructions it replaced
    // without users.
    Optimization::LowerFp64ToFp32(program);
    Optimization::LowerInt64ToInt32(program);
    Optimization::ConstantPropagationPass(env, program);
    Optimization::DeadCodeEliminationPass(program);
    ASSERT_NO_THROW(Optimization::VerificationPass(program));
    // The XMAD expansion emits three multiplies, so a single one left shows that it was folded
    // back into one product.
    EXPECT_EQ(Shader::Test::CountOpcode(program, IR::Opcode::IMul32), 1U);
    for (const IR::Opcode gone : {IR::Opcode::IAdd64, IR::Opcode::ShiftRightArithmetic64,
                                  IR::Opcode::PackDouble2x32, IR::Opcode::ConvertF32F64}) {
        EXPECT_EQ(Shader::Test::CountOpcode(program, gone), 0U) << IR::NameOf(gone);
    }

    std::mt19937_64 rng{5};
    std::vector<Inputs> inputs{{3, 5, 7, 0x8000000000000010, 36, 1.0},
                               {0xffffffff, 0xffffffff, 1, 0x00000000ffffffff, 0, -2.5},
                               {0x12345, 0x6789a, 0xbcdef, 0x7fffffff00000000, 63, 1e39}};
    for (u64 exponent = 900; exponent < 1150; exponent += 50) {
        // The mask keeps the sign and mantissa and clears the 11 exponent bits. Exponents 900 to
        // 1100 stand for 2^-123 to 2^77, all within the normal float range.
        const u64 d_bits{(rng() & 0x800fffffffffffff) | (exponent << 52)};
        // Elements of a braced list are evaluated left to right, so the fixed seed yields the same
        // inputs on each run.
        inputs.push_back({static_cast<u32>(rng()), static_cast<u32>(rng()),
                          static_cast<u32>(rng()), rng(), static_cast<u32>(rng() % 64),
                          std::bit_cast<f64>(d_bits)});
    }
    // The interpreter runs first: emitting the module rewrites the program.
    std::vector<std::vector<u32>> interpreted;
    for (const Inputs& in : inputs) {
        Shader::Test::Interpreter interp{program};
        interp.storage_buffers[0] = Words(in);
        interp.Run();
        const std::vector<u32>& stored{interp.storage_buffers[0]};
        interpreted.emplace_back(stored.begin() + Kernel::kFirstOutput,
                                 stored.begin() + Kernel::kFirstOutput + 4);
    }

    const std::vector<u32> spirv{k.b.Emit()};
    ASSERT_TRUE(ShaderTest::PassesValidator(spirv, k.b.TargetEnv()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Inputs& in{inputs[i]};
        std::vector<u32> buffer{Words(in)};
        // Makes room for the four outputs and prefills them, so a word the shader fails to write
        // shows up as the fill value.
        buffer.resize(Kernel::kFirstOutput + 4, 0xdeadbeef);
        ComputeJob job{ComputeDevice::Get()};
        const size_t resource{job.AddStorageBuffer(0, std::as_bytes(std::span{buffer}))};
        job.Dispatch(spirv, 1);
        const std::vector<u32> contents{job.ReadAs<u32>(resource)};
        // Copies up to the end of the buffer, so the comparison also requires exactly four words
        // from the first output on.
        const std::vector<u32> on_device(contents.begin() + Kernel::kFirstOutput, contents.end());

        const std::vector<u32> reference{HostReference(in)};
        EXPECT_EQ(on_device, reference) << std::hex << in.a << " " << in.wide << " " << in.count;
        EXPECT_EQ(interpreted[i], reference) << std::hex << in.a << " " << in.wide;
    }
}

} // namespace

// A one-invocation compute kernel around a hand-built IR block: inputs are
// words of storage buffer 0, results are stored after them, and Run emits
// the module, validates it with spirv-val, dispatches it on lavapipe and
// returns the buffer.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "compute_harness.h"
#include "program_builder.h"

namespace ShaderTest {

using Shader::IR::Opcode;
using Shader::IR::Value;

inline ::testing::AssertionResult PassesValidator(const std::vector<u32>& words, const std::string& env,
                                                  const std::vector<std::string>& options = {}) {
    const ToolResult result = Validate(words, env, options);
    if (result.exit_code == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "spirv-val --target-env " << env << ":\n" << result.output;
}

inline std::string Disassembly(const std::vector<u32>& words) {
    return Disassemble(words).output;
}

inline u32 Bits(f32 value) {
    return std::bit_cast<u32>(value);
}

inline f32 Float(u32 bits) {
    return std::bit_cast<f32>(bits);
}

struct Kernel {
    // Results are stored from this word on.
    static constexpr u32 kFirstOutput = 16;

    ProgramBuilder b;
    Shader::IR::Block* block;
    // Contents of constant buffer 0; when set, it takes binding 0 and the
    // storage buffer moves to binding 1.
    std::vector<u32> uniform;
    // Device features the module relies on, for spirv-val.
    std::vector<std::string> validator_options;
    // Words of results read back after kFirstOutput.
    u32 output_words = 16;
    // Workgroups dispatched.
    u32 workgroups = 1;

    Kernel() : block{b.NewBlock()} {
        b.program.info.storage_descriptors.push_back({0, 0, 1, true});
        b.program.info.storage_access_types = Shader::IR::Type::U32;
    }

    Value Op(Opcode op, std::initializer_list<Value> args, u32 flags = 0) {
        const auto it = block->PrependNewInst(block->end(), op, args, flags);
        return Value{&*it};
    }

    // Runs that many invocations in the one workgroup.
    void SetInvocations(u32 count) {
        b.program.workgroup_size = {count, 1, 1};
        b.program.info.uses_local_invocation_id = true;
    }

    // The invocation's index in the workgroup.
    Value Invocation() {
        return Op(Opcode::CompositeExtractU32x3, {Op(Opcode::LocalInvocationId, {}), Value{0u}});
    }

    // The workgroup's index along x.
    Value WorkgroupIndex() {
        b.program.info.uses_workgroup_id = true;
        return Op(Opcode::CompositeExtractU32x3, {Op(Opcode::WorkgroupId, {}), Value{0u}});
    }

    // Word index of storage buffer 0.
    Value In(u32 index) {
        return Op(Opcode::LoadStorage32, {Value{0u}, Value{index * 4}});
    }

    Value InFloat(u32 index) {
        return Op(Opcode::BitCastF32U32, {In(index)});
    }

    void Out(u32 index, Value value) {
        Op(Opcode::WriteStorage32, {Value{0u}, Value{(kFirstOutput + index) * 4}, value});
    }

    void OutFloat(u32 index, Value value) {
        Out(index, Op(Opcode::BitCastU32F32, {value}));
    }

    void OutBool(u32 index, Value value) {
        Out(index, Op(Opcode::SelectU32, {value, Value{1u}, Value{0u}}));
    }

    std::vector<u32> Emit() {
        b.AddBlock(block);
        b.AddReturn();
        return b.Emit();
    }

    // The results of running the kernel once over the input words.
    std::vector<u32> Run(std::vector<u32> inputs, std::string* text = nullptr) {
        const std::vector<u32> words = Emit();
        EXPECT_TRUE(PassesValidator(words, b.TargetEnv(), validator_options));
        if (text) {
            *text = Disassembly(words);
        }
        inputs.resize(kFirstOutput + output_words, 0xDEADBEEFu);
        ComputeJob job(ComputeDevice::Get());
        u32 storage_binding = 0;
        if (!uniform.empty()) {
            job.AddUniformBuffer(0, std::as_bytes(std::span{uniform}));
            storage_binding = 1;
        }
        const size_t buffer = job.AddStorageBuffer(storage_binding, std::as_bytes(std::span{inputs}));
        job.Dispatch(words, workgroups);
        const std::vector<u32> contents = job.ReadAs<u32>(buffer);
        return {contents.begin() + kFirstOutput, contents.end()};
    }
};

}  // namespace ShaderTest

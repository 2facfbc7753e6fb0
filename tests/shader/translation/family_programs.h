// Hand-encoded Maxwell compute programs, one per instruction family, and
// their translation through the front end and the IR passes, shared by the
// end-to-end tests and the translation benchmark.
//
// Every program loads its inputs from constant buffer 0 into R1..R7, the
// address of NVN storage slot 0 (c0[0x310]) into R8:R9, runs its body and
// stores the listed result registers one word each from the start of that
// buffer.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "maxwell_encoder.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/object_pool.h"
#include "shader_compiler/profile.h"

namespace FamilyPrograms {

// The compute stage's NVN storage slot 0 in constant buffer 0: a 64-bit
// address and a size.
constexpr u32 kSlotOffset = 0x310;
// Above 4 GiB, so the extended (64-bit) addressing is exercised.
constexpr u64 kBufferAddress = 0x2'0000'1000ULL;
constexpr u32 kBufferWords = 64;

struct Family {
    const char* name;
    std::vector<u32> inputs; // R1.. in order, at most seven
    std::vector<u64> body;
    std::vector<u32> outputs; // registers stored to words 0, 1, ...
    u32 shared_memory_size = 0;
    u32 local_memory_size = 0;
};

// Names the family in test output.
void PrintTo(const Family& family, std::ostream* os);

std::vector<Family> Families();

// A program of `count` instructions (loads, stores and EXIT included): the
// bodies of the integer, logic, float and conversion families in turn.
Family LargeProgram(size_t count);

// The code words, scheduling words included.
std::vector<u64> Assemble(const Family& family);

// The instructions of the program, scheduling words left out.
size_t InstructionCount(const Family& family);

class ComputeEnvironment : public Shader::Maxwell::Test::MockEnvironment {
public:
    ComputeEnvironment(std::vector<u64> code, u32 shared_memory_size_, u32 local_memory_size_);
    u32 SharedMemorySize() const override {
        return shared_memory_size;
    }

private:
    u32 shared_memory_size;
};

// One program decoded, structured and passed through the IR passes; the
// pools live as long as the program.
struct Translation {
    explicit Translation(const Family& family);

    ComputeEnvironment env;
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_pool{64};
    Shader::ObjectPool<Shader::IR::Inst> inst_pool{1024};
    Shader::ObjectPool<Shader::IR::Block> block_pool{64};
    std::unique_ptr<Shader::Maxwell::Flow::CFG> cfg;
    Shader::IR::Program program;
};

// A compute profile like lavapipe's, with its smallest subgroup size, for a
// SPIR-V version (0x10300, 0x10400 or 0x10600).
Shader::Profile ComputeProfile(u32 min_subgroup_size, u32 spirv_version = 0x10300);

} // namespace FamilyPrograms

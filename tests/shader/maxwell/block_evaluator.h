// Test-only evaluator of one straight-line IR block for a single invocation:
// the state a translated Maxwell instruction reads and writes (registers,
// predicates, condition flags, constant buffers, attributes, memories and
// system values) and the IR semantics the back end gives each opcode. Used
// to compare translated instructions against host references.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::Maxwell::Test {

struct MachineState {
    std::array<u32, 256> regs{}; // RZ (255) reads 0 and drops writes
    std::array<bool, 7> preds{}; // PT always reads true
    bool zero{};
    bool sign{};
    bool carry{};
    bool overflow{};

    std::map<std::pair<u32, u32>, u32> cbufs;      // (index, byte offset) -> word
    std::map<std::pair<u64, u32>, u32> attributes; // (attribute, vertex) -> bits
    std::map<u32, u32> indexed_attributes;         // physical address -> bits
    std::map<u64, u32> patches;                    // patch -> bits
    std::map<u64, u8> global;                      // byte address -> byte
    std::vector<u32> local = std::vector<u32>(64);
    std::vector<u8> shared = std::vector<u8>(256);

    // What every texture or image access returns (raw bits).
    std::array<u32, 4> texel{};

    u32 lane_id{};
    u32 sample_id{};
    u32 invocation_id{};
    u32 invocation_info{};
    std::array<u32, 3> local_invocation_id{};
    std::array<u32, 3> workgroup_id{};
    bool helper_invocation{};
    f32 y_direction{1.0f};

    // Side effects in order: "EmitVertex 1", "Barrier", "FragColor 0.3 = 1".
    std::vector<std::string> events;
    std::map<std::pair<u32, u32>, f32> frag_colors; // (target, component)
    u32 sample_mask{};
    f32 frag_depth{};

    [[nodiscard]] u32 Reg(u32 index) const {
        return index == 255 ? 0 : regs[index];
    }
    [[nodiscard]] f32 FloatReg(u32 index) const;
    [[nodiscard]] f64 DoubleReg(u32 index) const; // the pair index, index + 1
    void SetFloatReg(u32 index, f32 value);
    void SetDoubleReg(u32 index, f64 value);
    void SetGlobal32(u64 address, u32 value);
    [[nodiscard]] u32 Global32(u64 address) const;
};

// Runs every instruction of the block in order. Throws std::runtime_error
// naming an opcode the evaluator does not know.
void Evaluate(const IR::Block& block, MachineState& state);

} // namespace Shader::Maxwell::Test

// Test-only IR interpreter: runs one invocation of a structured IR program
// (before or after SSA) over a machine state, constant buffers, attributes
// and memory arrays, and records what it writes. Tests compare its results
// with host references, and the results of one program before and after a
// pass.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/program.h"

namespace Shader::Test {

// A value: scalars in element 0, vector element i in element i (raw bits;
// U1 as 0 or 1, F16 as its 16 bits, F32 as its 32 bits).
struct InterpValue {
    std::array<u64, 4> elements{};

    [[nodiscard]] u64 Raw(size_t index = 0) const {
        return elements[index];
    }
    bool operator==(const InterpValue&) const = default;
};

// Failures of the interpreter itself (an unsupported opcode, a read of a
// value never computed, too many steps).
class InterpreterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Maxwell machine state that pseudo-variable instructions read and write.
struct MachineState {
    std::array<u32, 256> regs{};
    std::array<bool, 7> preds{};
    bool zero_flag{};
    bool sign_flag{};
    bool carry_flag{};
    bool overflow_flag{};
    std::map<u32, bool> goto_vars;
    u32 indirect_branch{};

    bool operator==(const MachineState&) const = default;
};

// System values of the invocation.
struct InvocationInfo {
    std::array<u32, 3> workgroup_id{};
    std::array<u32, 3> local_invocation_id{};
    u32 invocation_id{};
    u32 invocation_info{};
    u32 sample_id{};
    bool is_helper{};
    u32 lane_id{};
    f32 y_direction{1.0f};
    f32 resolution_down_factor{1.0f};
    std::array<f32, 2> render_area{};
    u32 wscale_factor_xy{};
    u32 wscale_factor_z{};
};

enum class Outcome {
    Returned,
    Unreachable,
};

class Interpreter {
public:
    explicit Interpreter(const IR::Program& program);

    // Runs from the first node; throws InterpreterError after `max_steps`
    // syntax nodes.
    Outcome Run(size_t max_steps = 1'000'000);

    // Inputs (and, after Run, the machine state at the end).
    MachineState state;
    InvocationInfo invocation;
    // Constant buffer index -> bytes; reads past the end give 0.
    std::map<u32, std::vector<u8>> cbufs;
    // Attribute number (and vertex) -> 32-bit word, for reads and writes.
    std::map<std::pair<u64, u32>, u32> input_attributes;
    std::map<std::pair<u64, u32>, u32> output_attributes;
    std::map<u64, u32> patches;
    std::vector<u32> local_memory;
    // Storage buffers without a global address (below), by binding, in
    // 32-bit words (LoadStorage32 and WriteStorage32; reads past the end
    // give 0, writes grow the buffer).
    std::map<u32, std::vector<u32>> storage_buffers;
    std::vector<u8> shared_memory;
    // Sparse global memory: byte address -> byte (unset bytes read as 0).
    std::map<u64, u8> global_memory;
    // Storage buffer binding -> the global address it stands at: storage
    // accesses read and write global memory there.
    std::map<u32, u64> storage_buffer_addresses;
    std::map<std::pair<u32, u32>, u32> frag_colors;
    std::optional<u32> sample_mask;
    std::optional<u32> frag_depth;
    // Descriptor indices whose texture or image is rendered at the host's
    // scale (IsTextureScaled, IsImageScaled).
    std::set<u32> scaled_textures;
    std::set<u32> scaled_images;
    // ImageQueryDimensions by descriptor index (width, height, depth or
    // layers, levels); unset descriptors report zeros.
    std::map<u32, std::array<u32, 4>> texture_sizes;

    // Side effects in execution order, one line each ("WriteGlobal32 10 7");
    // image fetches and reads as "ImageFetch 3 (15,4) (2,0)" (descriptor,
    // coordinates, offset) and return zeros.
    std::vector<std::string> events;
    // Blocks executed, in order.
    std::vector<const IR::Block*> trace;
    bool demoted{};

    // The value an instruction computed in the last run.
    [[nodiscard]] InterpValue ValueOf(const IR::Inst* inst) const;

private:
    struct Flags {
        bool zero{};
        bool sign{};
        bool carry{};
        bool overflow{};
    };

    void ExecuteBlock(const IR::Block& block, const IR::Block* predecessor);
    void EvaluatePhis(const IR::Block& block, const IR::Block* predecessor);
    InterpValue Evaluate(const IR::Inst& inst);
    InterpValue EvaluateMemory(const IR::Inst& inst);
    InterpValue EvaluateShuffle(const IR::Inst& inst);
    // 32-bit shared, global and storage atomics: the old word.
    InterpValue EvaluateAtomic(const IR::Inst& inst);
    // Scale queries, image fetches, reads and size queries after the
    // texture pass (descriptor index in the flags).
    std::optional<InterpValue> EvaluateImage(const IR::Inst& inst);
    InterpValue Arg(const IR::Inst& inst, size_t index) const;
    bool ArgU1(const IR::Inst& inst, size_t index) const;
    u32 ArgU32(const IR::Inst& inst, size_t index) const;
    u64 ArgU64(const IR::Inst& inst, size_t index) const;
    InterpValue Read(const IR::Value& value) const;
    bool Condition(const IR::U1& cond) const;
    u32 ReadCbuf(u32 index, u32 offset) const;
    u64 StorageAddress(const IR::Inst& inst) const;
    InterpValue AccessStorageWords(const IR::Inst& inst);
    u64 LoadGlobal(u64 address, size_t bytes) const;
    void StoreGlobal(u64 address, u64 value, size_t bytes);
    u64 LoadShared(u32 offset, size_t bytes) const;
    void StoreShared(u32 offset, u64 value, size_t bytes);
    void Event(const std::string& text);

    const IR::Program& program;
    absl::flat_hash_map<const IR::Inst*, InterpValue> values;
    absl::flat_hash_map<const IR::Inst*, Flags> flags;
    // Shuffles: whether the source lane was in bounds.
    absl::flat_hash_map<const IR::Inst*, bool> in_bounds;
    // Syntax-node jumps, by node index: the index a taken or not taken
    // construct goes to.
    std::vector<size_t> jump_targets;
};

} // namespace Shader::Test

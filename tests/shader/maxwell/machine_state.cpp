/*
 * Runs one block of shader IR against a plain record of machine state, so a test can set registers
 * and memories, run, and compare what comes back. RunOnInterpreter wraps the block in a minimal
 * program, LoadInputs copies the record into a fresh interpreter, and StoreResults copies the
 * outcome into the same record once the run has ended. The accessors reinterpret register bits as
 * floats and treat global memory as little-endian bytes, whose absent entries read as zero.
 */
#include <bit>

#include "ir_interpreter.h"
#include "machine_state.h"
#include "shader_compiler/frontend/ir/program.h"

namespace Shader::Maxwell::Test {
namespace {

// Constant buffers as the interpreter holds them: bytes per buffer.
std::map<u32, std::vector<u8>> CbufBytes(const MachineState& state) {
    // Words are unpacked low byte first. A lone word at offset 0x10 gives a 20-byte buffer whose
    // first 16 bytes are zero.
    std::map<u32, std::vector<u8>> buffers;
    for (const auto& [key, word] : state.cbufs) {
        const auto [index, offset] = key;
        std::vector<u8>& bytes{buffers[index]};
        // Growing only when needed keeps bytes already unpacked from other words of the same
        // buffer.
        if (bytes.size() < offset + 4) {
            bytes.resize(offset + 4);
        }
        for (u32 i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<u8>(word >> (8 * i));
        }
    }
    return buffers;
}

// Whole containers are assigned, so the interpreter works on its own copies and the caller's state
// stays as it was until StoreResults runs.
void LoadInputs(const MachineState& state, Shader::Test::Interpreter& interpreter) {
    interpreter.state.regs = state.regs;
    interpreter.state.preds = state.preds;
    interpreter.state.zero_flag = state.zero;
    interpreter.state.sign_flag = state.sign;
    interpreter.state.carry_flag = state.carry;
    interpreter.state.overflow_flag = state.overflow;
    interpreter.cbufs = CbufBytes(state);
    interpreter.input_attributes = state.attributes;
    interpreter.patches = state.patches;
    interpreter.global_memory = state.global;
    interpreter.local_memory = state.local;
    interpreter.shared_memory = state.shared;
    interpreter.texel = state.texel;
    Shader::Test::InvocationInfo& invocation{interpreter.invocation};
    invocation.lane_id = state.lane_id;
    invocation.sample_id = state.sample_id;
    invocation.invocation_id = state.invocation_id;
    invocation.invocation_info = state.invocation_info;
    invocation.local_invocation_id = state.local_invocation_id;
    invocation.workgroup_id = state.workgroup_id;
    invocation.is_helper = state.helper_invocation;
    invocation.y_direction = state.y_direction;
}

void StoreResults(const Shader::Test::Interpreter& interpreter, MachineState& state) {
    state.regs = interpreter.state.regs;
    state.preds = interpreter.state.preds;
    state.zero = interpreter.state.zero_flag;
    state.sign = interpreter.state.sign_flag;
    state.carry = interpreter.state.carry_flag;
    state.overflow = interpreter.state.overflow_flag;
    // One attribute space: what was read, then what was written over it.
    state.attributes = interpreter.input_attributes;
    for (const auto& [key, bits] : interpreter.output_attributes) {
        // Outputs go in second so that a written attribute replaces the input with the same key;
        // the reverse order would hide stores.
        state.attributes[key] = bits;
    }
    state.patches = interpreter.patches;
    state.global = interpreter.global_memory;
    state.local = interpreter.local_memory;
    state.shared = interpreter.shared_memory;
    // Events are appended, not replaced, so running twice on one state keeps both runs' events in
    // order.
    state.events.insert(state.events.end(), interpreter.events.begin(), interpreter.events.end());
    for (const auto& [key, bits] : interpreter.frag_colors) {
        state.frag_colors[key] = std::bit_cast<f32>(bits);
    }
    // A run that sets no mask leaves the previous one in place; the depth below follows the same
    // rule.
    state.sample_mask = interpreter.sample_mask.value_or(state.sample_mask);
    if (interpreter.frag_depth) {
        state.frag_depth = std::bit_cast<f32>(*interpreter.frag_depth);
    }
}

} // namespace

f32 MachineState::FloatReg(u32 index) const {
    return std::bit_cast<f32>(Reg(index));
}

// The register at index holds the low word and index + 1 the high word, matching SetDoubleReg.
f64 MachineState::DoubleReg(u32 index) const {
    return std::bit_cast<f64>(u64{Reg(index)} | (u64{Reg(index + 1)} << 32));
}

void MachineState::SetFloatReg(u32 index, f32 value) {
    regs[index] = std::bit_cast<u32>(value);
}

void MachineState::SetDoubleReg(u32 index, f64 value) {
    const u64 bits{std::bit_cast<u64>(value)};
    regs[index] = static_cast<u32>(bits);
    regs[index + 1] = static_cast<u32>(bits >> 32);
}

void MachineState::SetGlobal32(u64 address, u32 value) {
    for (u64 i = 0; i < 4; ++i) {
        global[address + i] = static_cast<u8>(value >> (8 * i));
    }
}

u32 MachineState::Global32(u64 address) const {
    u32 value{};
    for (u64 i = 0; i < 4; ++i) {
        // find is used because operator[] would insert entries, which a const method cannot do; a
        // byte never written counts as 0.
        const auto it{global.find(address + i)};
        value |= u32{it == global.end() ? u8{0} : it->second} << (8 * i);
    }
    return value;
}

// The program holds only pointers to the block, so the block must outlive the run. A Return node
// follows it to end the syntax list.
void RunOnInterpreter(IR::Block& block, MachineState& state) {
    IR::Program program;
    IR::AbstractSyntaxNode node;
    node.type = IR::AbstractSyntaxNode::Type::Block;
    node.data.block = &block;
    program.syntax_list.push_back(node);
    // The reset clears the block pointer and type before the node is reused.
    node = {};
    node.type = IR::AbstractSyntaxNode::Type::Return;
    program.syntax_list.push_back(node);
    program.blocks.push_back(&block);

    Shader::Test::Interpreter interpreter{program};
    LoadInputs(state, interpreter);
    interpreter.Run();
    StoreResults(interpreter, state);
}

} // namespace Shader::Maxwell::Test

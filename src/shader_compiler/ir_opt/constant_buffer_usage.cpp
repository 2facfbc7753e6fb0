/*
 * Scans a program's instructions for constant-buffer reads and gathers the buffer numbers in a bit
 * set, and separately maps a shader stage to a fixed offset. The scan takes an instruction's first
 * operand as a buffer index once the opcode test has accepted it.
 */
#include "shader_compiler/exception.h"
#include "shader_compiler/ir_opt/constant_buffer_usage.h"

namespace Shader::Optimization {

bool IsConstantBufferRead(IR::Opcode opcode) noexcept {
    switch (opcode) {
    case IR::Opcode::GetCbufU8:
    case IR::Opcode::GetCbufS8:
    case IR::Opcode::GetCbufU16:
    case IR::Opcode::GetCbufS16:
    case IR::Opcode::GetCbufU32:
    case IR::Opcode::GetCbufF32:
    case IR::Opcode::GetCbufU32x2:
        return true;
    default:
        return false;
    }
}

std::bitset<Info::MAX_CBUFS> ConstantBuffersRead(const IR::Program& program) {
    std::bitset<Info::MAX_CBUFS> buffers;
    for (const IR::Block* const block : program.post_order_blocks) {
        for (const IR::Inst& inst : *block) {
            if (!IsConstantBufferRead(inst.GetOpcode())) {
                continue;
            }
            const IR::Value index{inst.Arg(0)};
            if (!index.IsImmediate()) {
                for (u32 i = 0; i < NUM_INDEXABLE_CBUFS; ++i) {
                    buffers.set(i);
                }
            } else if (index.U32() < Info::MAX_CBUFS) {
                // The bound test is needed because std::bitset::set throws std::out_of_range for a
                // position past the end.
                buffers.set(index.U32());
            }
        }
    }
    return buffers;
}

// The bases lie 0x100 apart, room for 16 slots of 16 bytes: slot 2 of a fragment shader is at
// 0x510 + 2 * 16 = 0x530.
u32 NvnStorageBase(Stage stage) {
    switch (stage) {
    case Stage::VertexB:
    case Stage::VertexA:
        return 0x110;
    case Stage::TessellationControl:
        return 0x210;
    case Stage::TessellationEval:
    case Stage::Compute:
        return 0x310;
    case Stage::Geometry:
        return 0x410;
    case Stage::Fragment:
        return 0x510;
    }
    throw InvalidArgument("Invalid stage {}", static_cast<u32>(stage));
}

} // namespace Shader::Optimization

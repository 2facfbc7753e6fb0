// A vertex program the guest runs with the viewport transform disabled
// writes window coordinates; the host expects normalised device
// coordinates, so x becomes x * 2 / width - 1 (and y likewise).
#include <boost/container/small_vector.hpp>

#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
// The block is kept beside the instruction because inserting code in front of the write needs both
// the block and a position in its list.
struct PositionInst {
    IR::Inst* inst;
    IR::Block* block;
    IR::Attribute attribute;
};

bool IsPositionXY(IR::Attribute attribute) {
    return attribute == IR::Attribute::PositionX || attribute == IR::Attribute::PositionY;
}

void ToDeviceCoordinates(const PositionInst& write) {
    IR::IREmitter ir{*write.block, IR::Block::InstructionList::s_iterator_to(*write.inst)};
    const IR::F32 value{write.inst->Arg(1)};
    const IR::F32 extent{write.attribute == IR::Attribute::PositionX ? ir.RenderAreaWidth()
                                                                     : ir.RenderAreaHeight()};
    // With a width of 1280 the scale is 2 / 1280, so x = 640 gives 1 - 1 = 0 and x = 1280 gives 2
    // - 1 = 1. The division is left to the running shader because the extent is a value read
    // there.
    const IR::F32 scale{ir.FPMul(ir.FPRecip(extent), ir.Imm32(2.0f))};
    // The new instructions stand in front of the write, so its new operand is computed by the time
    // it runs.
    write.inst->SetArg(1, ir.FPFma(value, scale, ir.Imm32(-1.0f)));
}
} // namespace

void PositionPass(Environment& env, IR::Program& program) {
    if (env.ShaderStage() != Stage::VertexB || env.ReadViewportTransformState() != 0) {
        return;
    }
    // Set before the search, so it holds even for a program that writes neither coordinate.
    program.info.uses_render_area = true;
    boost::container::small_vector<PositionInst, 24> writes;
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : *block) {
            if (inst.GetOpcode() == IR::Opcode::SetAttribute &&
                IsPositionXY(inst.Arg(0).Attribute())) {
                writes.push_back({&inst, block, inst.Arg(0).Attribute()});
            }
        }
    }
    // Changing the writes after the walk keeps insertions out of the loop that looks for them.
    for (const PositionInst& write : writes) {
        ToDeviceCoordinates(write);
    }
}

} // namespace Shader::Optimization

// The geometry stage a pipeline gets when an earlier stage emulated the
// layer output in a generic attribute: every vertex is copied and the layer
// is written from that generic.
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/post_order.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Maxwell {
namespace {
void CopyVector(IR::IREmitter& ir, IR::Attribute first, const IR::U32& vertex) {
    for (u64 component = 0; component < 4; ++component) {
        const auto attribute{static_cast<IR::Attribute>(static_cast<u64>(first) + component)};
        ir.SetAttribute(attribute, ir.GetAttribute(attribute, vertex), ir.Imm32(0U));
    }
}

void EmitPrimitive(IR::IREmitter& ir, const IR::Program& program, IR::Attribute layer_source) {
    for (u32 vertex = 0; vertex < program.output_vertices; ++vertex) {
        const IR::U32 vertex_index{ir.Imm32(vertex)};
        for (size_t generic = 0; generic < IR::NUM_GENERICS; ++generic) {
            if (program.info.attribute_stores.Generic(generic)) {
                CopyVector(ir, IR::GenericAttribute(generic), vertex_index);
            }
        }
        CopyVector(ir, IR::Attribute::PositionX, vertex_index);
        ir.SetAttribute(IR::Attribute::Layer, ir.GetAttribute(layer_source), ir.Imm32(0U));
        ir.EmitVertex(ir.Imm32(0U));
    }
    ir.EndPrimitive(ir.Imm32(0U));
}

void AppendBlockNode(IR::Program& program, IR::Block* block) {
    IR::AbstractSyntaxNode& node{program.syntax_list.emplace_back()};
    node.type = IR::AbstractSyntaxNode::Type::Block;
    node.data.block = block;
}
} // namespace

IR::Program GenerateGeometryPassthrough(ObjectPool<IR::Inst>& inst_pool,
                                        ObjectPool<IR::Block>& block_pool,
                                        const HostTranslateInfo&, IR::Program& source_program,
                                        OutputTopology output_topology) {
    IR::Program program;
    program.stage = Stage::Geometry;
    program.output_topology = output_topology;
    program.output_vertices = PrimitiveVertexCount(output_topology);
    // One invocation per primitive (Vulkan refuses an invocation count of 0).
    program.invocations = 1;
    // The NVN layer tells generated pass-through programs by this mark.
    program.is_geometry_passthrough = true;
    const IR::Attribute layer_source{source_program.info.emulated_layer_attribute};
    program.info.attribute_loads = source_program.info.attribute_stores;
    program.info.attribute_stores = source_program.info.attribute_stores;
    // Removed before Layer is added: a source that kept writing Layer
    // itself (every generic taken) still gets its layer written.
    program.info.attribute_stores.Set(layer_source, false);
    program.info.attribute_stores.Set(IR::Attribute::Layer);

    IR::Block* const body{block_pool.Create(inst_pool)};
    AppendBlockNode(program, body);
    IR::IREmitter ir{*body};
    EmitPrimitive(ir, program, layer_source);

    IR::Block* const exit{block_pool.Create(inst_pool)};
    IR::IREmitter{*exit}.Epilogue();
    body->AddBranch(exit);
    AppendBlockNode(program, exit);
    program.syntax_list.emplace_back().type = IR::AbstractSyntaxNode::Type::Return;

    program.blocks = GenerateBlocks(program.syntax_list);
    program.post_order_blocks = IR::PostOrder(program.syntax_list.front());
    Optimization::SsaRewritePass(program);
    return program;
}

} // namespace Shader::Maxwell

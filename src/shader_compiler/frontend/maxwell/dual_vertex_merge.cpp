/*
 * Joins two vertex programs into one by running a transform pass on each, chaining their syntax
 * lists and merging their resource info. Both inputs are changed by this, and the result's syntax
 * nodes refer to the same blocks as theirs. Cleanup and info collection run last, on the joined
 * program.
 */
#include <algorithm>

#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Maxwell {

IR::Program MergeDualVertexPrograms(IR::Program& vertex_a, IR::Program& vertex_b,
                                    Environment& env_vertex_b) {
    Optimization::VertexATransformPass(vertex_a);
    Optimization::VertexBTransformPass(vertex_b);
    IR::Program result;
    // Without VertexA's returns, execution falls from its end into VertexB.
    for (const IR::AbstractSyntaxNode& node : vertex_a.syntax_list) {
        if (node.type != IR::AbstractSyntaxNode::Type::Return) {
            result.syntax_list.push_back(node);
        }
    }
    result.syntax_list.insert(result.syntax_list.end(), vertex_b.syntax_list.begin(),
                              vertex_b.syntax_list.end());
    result.blocks = GenerateBlocks(result.syntax_list);
    // Post order puts later blocks first, so VertexB's go ahead of VertexA's. With a1, a2 running
    // before b1, b2 the list is b2, b1, a2, a1.
    result.post_order_blocks = vertex_b.post_order_blocks;
    result.post_order_blocks.insert(result.post_order_blocks.end(),
                                    vertex_a.post_order_blocks.begin(),
                                    vertex_a.post_order_blocks.end());
    result.stage = Stage::VertexB;
    result.info = vertex_a.info;
    // The two halves run one after the other in one program, so the larger size covers both.
    result.local_memory_size = std::max(vertex_a.local_memory_size, vertex_b.local_memory_size);
    result.info.attribute_loads.mask |= vertex_b.info.attribute_loads.mask;
    result.info.attribute_stores.mask |= vertex_b.info.attribute_stores.mask;
    // VertexB's position may be rewritten against the render area.
    result.info.uses_render_area = result.info.uses_render_area || vertex_b.info.uses_render_area;
    Optimization::JoinTextureInfo(result.info, vertex_b.info);
    Optimization::JoinStorageInfo(result.info, vertex_b.info);
    // Dead code goes before the info is collected, so that removed instructions are not counted.
    Optimization::DeadCodeEliminationPass(result);
    if (SnapshotTranslationSettings().debug) {
        Optimization::VerificationPass(result);
    }
    Optimization::CollectShaderInfoPass(env_vertex_b, result);
    return result;
}

} // namespace Shader::Maxwell

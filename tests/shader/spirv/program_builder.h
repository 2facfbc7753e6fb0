// Builds small IR programs by hand for the back-end tests: blocks from pools,
// the structured syntax list node by node, and the module through EmitSPIRV.
#pragma once

#include <string>
#include <vector>

#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/object_pool.h"
#include "shader_compiler/profile.h"
#include "shader_compiler/runtime_info.h"
#include "spirv_tools.h"

namespace ShaderTest {

using Node = Shader::IR::AbstractSyntaxNode;
using NodeType = Shader::IR::AbstractSyntaxNode::Type;

struct ProgramBuilder {
    // Members are destroyed in reverse order, so the pools outlive the program, which holds plain
    // pointers to their blocks. The instruction pool comes first because blocks are created with a
    // reference to it.
    Shader::ObjectPool<Shader::IR::Inst> inst_pool;
    Shader::ObjectPool<Shader::IR::Block> block_pool;
    Shader::IR::Program program;
    Shader::Profile profile;
    Shader::RuntimeInfo runtime_info;
    Shader::Backend::Bindings bindings;

    explicit ProgramBuilder(Shader::Stage stage = Shader::Stage::Compute, u32 spirv_version = 0x10300) {
        program.stage = stage;
        program.workgroup_size = {1, 1, 1};
        profile.spirv_version = spirv_version;
        profile.unified_bindings = true;
    }

    // A new block, appended to the program's block list.
    Shader::IR::Block* NewBlock() {
        Shader::IR::Block* const block = block_pool.Create(inst_pool);
        // The order is the index the block is about to take in the list: 0 for the first one.
        block->SetOrder(static_cast<u32>(program.blocks.size()));
        program.blocks.push_back(block);
        return block;
    }

    // NewBlock does not place a block in the syntax list; this call does, and the order of calls
    // is the order of the nodes.
    void AddBlock(Shader::IR::Block* block) {
        Node node{};
        node.type = NodeType::Block;
        node.data.block = block;
        program.syntax_list.push_back(node);
    }

    void AddNode(NodeType type, Node::Data data = {}) {
        Node node{};
        node.type = type;
        node.data = data;
        program.syntax_list.push_back(node);
    }

    void AddReturn() {
        AddNode(NodeType::Return);
    }

    // entry -> header -> body -> continue (Repeat on condition) -> merge.
    struct Loop {
        Shader::IR::Block* header;
        Shader::IR::Block* body;
        Shader::IR::Block* continue_block;
        Shader::IR::Block* merge;
    };
    // The blocks come back empty and can be filled afterwards, since the nodes hold pointers to
    // them. With a false condition the body runs once; a true one never leaves through Repeat.
    Loop AddLoop(bool condition) {
        // Braced initialisers are evaluated left to right, so the four blocks get rising orders,
        // header first.
        Loop loop{NewBlock(), NewBlock(), NewBlock(), NewBlock()};
        AddBlock(loop.header);
        Node::Data loop_data{};
        loop_data.loop = {loop.body, loop.continue_block, loop.merge};
        AddNode(NodeType::Loop, loop_data);
        AddBlock(loop.body);
        AddBlock(loop.continue_block);
        Node::Data repeat{};
        repeat.repeat = {Shader::IR::U1{Shader::IR::Value{condition}}, loop.header, loop.merge};
        AddNode(NodeType::Repeat, repeat);
        AddBlock(loop.merge);
        return loop;
    }

    std::vector<u32> Emit() {
        return Shader::Backend::SPIRV::EmitSPIRV(profile, runtime_info, program, bindings);
    }

    // The spirv-val environment for the profile's SPIR-V version.
    std::string TargetEnv() const {
        // The highest threshold is tested first, otherwise 0x10600 would stop at the 0x10400 case.
        // 0x10300 falls through to vulkan1.1.
        if (profile.spirv_version >= 0x10600) {
            return "vulkan1.3";
        }
        if (profile.spirv_version >= 0x10400) {
            return "vulkan1.1spv1.4";
        }
        return "vulkan1.1";
    }
};

}  // namespace ShaderTest

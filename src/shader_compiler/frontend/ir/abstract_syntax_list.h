// The structured control flow of a program: a list of nodes over IR blocks.
#pragma once

#include <vector>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/value.h"

namespace Shader::IR {

class Block;

struct AbstractSyntaxNode {
    enum class Type : u32 {
        Block,
        If,
        EndIf,
        Loop,
        Repeat,
        Break,
        Return,
        Unreachable,
    };
    // Nothing in the union records which member was written, so read only the one that matches the
    // node's type; Return and Unreachable have no member here.
    union Data {
        Block* block;
        struct {
            U1 cond;
            Block* body;
            Block* merge;
        } if_node;
        struct {
            Block* merge;
        } end_if;
        struct {
            Block* body;
            Block* continue_block;
            Block* merge;
        } loop;
        struct {
            U1 cond;
            Block* loop_header;
            Block* merge;
        } repeat;
        struct {
            U1 cond;
            Block* merge;
            Block* skip;
        } break_node;
    };

    // A default node is a Block node with a null block pointer, since both the first union member
    // and enumerator 0 are Block.
    Data data{};
    Type type{};
};
using AbstractSyntaxList = std::vector<AbstractSyntaxNode>;

} // namespace Shader::IR

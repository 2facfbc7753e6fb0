// The control-flow graph of one shader: functions of basic blocks, with the
// reconvergence stack (SSY/SYNC, PBK/BRK, PCNT/CONT, PEXIT/EXIT,
// PLONGJMP/LONGJMP) resolved into edges, guarded instructions split into
// condition blocks, calls made into functions and indirect branches resolved
// through their jump tables.
#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <boost/intrusive/set.hpp>

#include "common/common_types.h"
#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/condition.h"
#include "shader_compiler/frontend/ir/reg.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/frontend/maxwell/opcodes.h"
#include "shader_compiler/object_pool.h"

namespace Shader::Maxwell::Flow {

// Jump tables larger than this are refused: the size comes from the shader.
inline constexpr u32 MAX_JUMP_TABLE_ENTRIES{4096};
// A walk that reads more instructions than this has lost its way (a program
// without EXIT runs on through whatever the environment returns).
inline constexpr u32 MAX_ANALYZED_INSTRUCTIONS{1U << 20};

using FunctionId = size_t;

enum class EndClass : u32 {
    Branch,
    IndirectBranch,
    Call,
    Exit,
    Return,
    Kill,
};

enum class Token : u32 {
    SSY,
    PBK,
    PEXIT,
    PRET,
    PCNT,
    PLONGJMP,
};

struct StackEntry {
    auto operator<=>(const StackEntry&) const noexcept = default;

    Token token;
    Location target;
};

class Stack {
public:
    void Push(Token token, Location target);
    [[nodiscard]] std::pair<Location, Stack> Pop(Token token) const;
    [[nodiscard]] std::optional<Location> Peek(Token token) const;
    [[nodiscard]] Stack Remove(Token token) const;

private:
    boost::container::small_vector<StackEntry, 3> entries;
};

struct Block;

struct IndirectBranch {
    Block* block;
    u32 address;
};

// Blocks live in the caller's pool; normal links let a function's set go
// away without touching blocks that may already be gone.
struct Block : boost::intrusive::set_base_hook<
                   boost::intrusive::link_mode<boost::intrusive::normal_link>> {
    [[nodiscard]] bool Contains(Location pc) const noexcept {
        return pc >= begin && pc < end;
    }

    bool operator<(const Block& rhs) const noexcept {
        return begin < rhs.begin;
    }

    Location begin;
    Location end;
    EndClass end_class{};
    IR::Condition cond{};
    Stack stack;
    Block* branch_true{};
    Block* branch_false{};
    FunctionId function_call{};
    Block* return_block{};
    IR::Reg branch_reg{};
    s32 branch_offset{};
    std::vector<IndirectBranch> indirect_branches;
};

struct Label {
    Location address;
    Block* block;
    Stack stack;
};

struct Function {
    explicit Function(ObjectPool<Block>& block_pool, Location start_address);

    Location entrypoint;
    boost::container::small_vector<Label, 16> labels;
    boost::intrusive::set<Block> blocks;
};

class CFG {
    enum class AnalysisState {
        Branch,
        Continue,
    };

public:
    explicit CFG(Environment& env, ObjectPool<Block>& block_pool, Location start_address,
                 bool exits_to_dispatcher = false);

    CFG& operator=(const CFG&) = delete;
    CFG(const CFG&) = delete;

    CFG& operator=(CFG&&) = delete;
    CFG(CFG&&) = delete;

    // Graphviz text of the graph.
    [[nodiscard]] std::string Dot() const;

    [[nodiscard]] std::span<const Function> Functions() const noexcept {
        return std::span(functions.data(), functions.size());
    }
    [[nodiscard]] std::span<Function> Functions() noexcept {
        return std::span(functions.data(), functions.size());
    }

    [[nodiscard]] bool ExitsToDispatcher() const noexcept {
        return exits_to_dispatcher;
    }

private:
    void AnalyzeLabel(FunctionId function_id, Label& label);

    // Splits the visited block containing pc; true when one was split.
    bool InspectVisitedBlocks(FunctionId function_id, const Label& label);

    AnalysisState AnalyzeInst(Block* block, FunctionId function_id, Location pc);

    void AnalyzeCondInst(Block* block, FunctionId function_id, Location pc, EndClass insn_end_class,
                         IR::Condition cond);

    // Condition step of a branch-like opcode; false when it is never taken.
    bool AnalyzeBranch(Block* block, FunctionId function_id, Location pc, Instruction inst,
                       Opcode opcode);

    void AnalyzeBRA(Block* block, FunctionId function_id, Location pc, Instruction inst,
                    bool is_absolute);
    AnalysisState AnalyzeBRX(Block* block, Location pc, Instruction inst, bool is_absolute,
                             FunctionId function_id);
    AnalysisState AnalyzeEXIT(Block* block, FunctionId function_id, Location pc, Instruction inst);

    Block* AddLabel(Block* block, Stack stack, Location pc, FunctionId function_id);

    Environment& env;
    ObjectPool<Block>& block_pool;
    boost::container::small_vector<Function, 1> functions;
    Location program_start;
    bool exits_to_dispatcher{};
    Block* dispatch_block{};
    u32 analyzed_instructions{};
};

} // namespace Shader::Maxwell::Flow

namespace Shader::Maxwell {

struct TrackedBranchTable {
    u32 cbuf_index;
    s32 cbuf_offset;
    u32 num_entries;
    s32 branch_offset;
    IR::Reg branch_reg;
};

// Finds the jump table of the BRX or JMX at `brx_pos`: LDC of the table
// entry, SHL of the index and IMNMX bounding it, scanning back to
// `program_start`.
[[nodiscard]] std::optional<TrackedBranchTable> TrackIndirectBranchTable(Environment& env,
                                                                         Location brx_pos,
                                                                         Location program_start);

} // namespace Shader::Maxwell

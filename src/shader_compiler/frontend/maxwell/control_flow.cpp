/*
 * Builds the control flow graph of a Maxwell shader by walking its instructions, and finds the
 * jump tables of indirect branches. Labels drive the work: AnalyzeLabel walks from a label's
 * address until AnalyzeInst reports a branch or a visited block begins, while AddLabel queues
 * newly found addresses. A label inside a visited block splits that block instead of being walked.
 * Blocks come from a shared pool and are linked by raw pointers, so a block that changes shape is
 * rewritten in place. A stack of tokens travels with the blocks and supplies the targets of BRK,
 * CONT, SYNC and LONGJMP, and of an EXIT under PEXIT.
 */
#include <algorithm>
#include <ranges>

#include <fmt/format.h>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/frontend/maxwell/decode.h"

namespace Shader::Maxwell::Flow {
namespace {
// In a block ending in EndClass::Branch, ALWAYS_TRUE means that branch_true is the sole successor
// and branch_false may be null, so test the condition before following branch_false, as Dot does.
constexpr IR::Condition ALWAYS_TRUE{true};
constexpr IR::Condition ALWAYS_FALSE{false};

// Moves the tail of `old_block` from pc on into `new_block`; the old block
// keeps its start and stack and falls through to the new one.
void Split(Block* old_block, Block* new_block, Location pc) {
    // Both ends are excluded, since a cut there would leave one half empty. For a block
    // 0x08..0x38, pc 0x18 gives 0x08..0x18 and 0x18..0x38.
    if (pc <= old_block->begin || pc >= old_block->end) {
        throw InvalidArgument("Invalid address to split={}", pc);
    }
    new_block->begin = pc;
    new_block->end = old_block->end;
    new_block->end_class = old_block->end_class;
    new_block->cond = old_block->cond;
    new_block->stack = old_block->stack;
    new_block->branch_true = old_block->branch_true;
    new_block->branch_false = old_block->branch_false;
    new_block->function_call = old_block->function_call;
    new_block->return_block = old_block->return_block;
    new_block->branch_reg = old_block->branch_reg;
    new_block->branch_offset = old_block->branch_offset;
    new_block->indirect_branches = std::move(old_block->indirect_branches);

    const Location old_begin{old_block->begin};
    // The reset below clears the call, return and indirect data that now belong to the new block,
    // so begin and stack have to be saved first.
    Stack old_stack{std::move(old_block->stack)};
    *old_block = Block{};
    old_block->begin = old_begin;
    old_block->end = pc;
    old_block->end_class = EndClass::Branch;
    old_block->cond = ALWAYS_TRUE;
    old_block->stack = std::move(old_stack);
    old_block->branch_true = new_block;
    old_block->branch_false = nullptr;
}

// A push opcode and the opcode that consumes its entry map to one token, so that SYNC finds what
// SSY pushed and BRK what PBK pushed.
Token OpcodeToken(Opcode opcode) {
    switch (opcode) {
    case Opcode::PBK:
    case Opcode::BRK:
        return Token::PBK;
    case Opcode::PCNT:
    case Opcode::CONT:
        return Token::PCNT;
    case Opcode::PEXIT:
    case Opcode::EXIT:
        return Token::PEXIT;
    case Opcode::PLONGJMP:
    case Opcode::LONGJMP:
        return Token::PLONGJMP;
    case Opcode::PRET:
    case Opcode::RET:
    case Opcode::CAL:
        return Token::PRET;
    case Opcode::SSY:
    case Opcode::SYNC:
        return Token::SSY;
    default:
        throw InvalidArgument("{}", opcode);
    }
}

bool IsAbsoluteJump(Opcode opcode) {
    switch (opcode) {
    case Opcode::JCAL:
    case Opcode::JMP:
    case Opcode::JMX:
        return true;
    default:
        return false;
    }
}

// Tells AnalyzeBranch whether to read a flow test from the word; on false it uses FlowTest::T. An
// opcode in neither list throws, so a new branch opcode has to be added here before AnalyzeBranch
// can accept it.
bool HasFlowTest(Opcode opcode) {
    switch (opcode) {
    case Opcode::BRA:
    case Opcode::BRX:
    case Opcode::EXIT:
    case Opcode::JMP:
    case Opcode::JMX:
    case Opcode::KIL:
    case Opcode::BRK:
    case Opcode::CONT:
    case Opcode::LONGJMP:
    case Opcode::RET:
    case Opcode::SYNC:
        return true;
    case Opcode::CAL:
    case Opcode::JCAL:
        return false;
    default:
        throw InvalidArgument("Invalid branch {}", opcode);
    }
}

// The relative target of a branch-like word: its own offset + 8 + the offset.
u32 RelativeTarget(Location pc, Instruction inst) {
    // The sum is made in signed 64 bits so that a negative offset moves the target back. At offset
    // 0x108, a branch offset of -0x20 gives 0x108 + 8 - 0x20 = 0xF0.
    return static_cast<u32>(static_cast<s64>(pc.Offset()) + 8 + inst.BranchOffset());
}

// Orders a location against blocks by their begin, both ways round.
struct BeginCompare {
    // With these overloads, find matches a block on its begin alone and misses an address in the
    // middle of a block.
    bool operator()(Location lhs, const Block& rhs) const noexcept {
        return lhs < rhs.begin;
    }
    bool operator()(const Block& lhs, Location rhs) const noexcept {
        return lhs.begin < rhs;
    }
};

std::string NameOf(const Block& block) {
    if (block.begin.IsVirtual()) {
        return fmt::format("\"Virtual {}\"", block.begin);
    }
    return fmt::format("\"{}\"", block.begin);
}
} // namespace

// A token may be pushed again while an older entry is still there. Lookups start at the newest, so
// nested regions resolve to the innermost target.
void Stack::Push(Token token, Location target) {
    entries.push_back({.token = token, .target{target}});
}

// Leaves this stack as it is and returns a reduced copy. AnalyzeInst relies on that: the taken
// edge of a conditional BRK gets the popped stack, the fall-through label the full one. Popping a
// token that was not pushed throws.
std::pair<Location, Stack> Stack::Pop(Token token) const {
    const std::optional<Location> pc{Peek(token)};
    if (!pc) {
        throw LogicError("Token could not be found");
    }
    return {*pc, Remove(token)};
}

std::optional<Location> Stack::Peek(Token token) const {
    const auto it{std::find_if(entries.rbegin(), entries.rend(),
                               [token](const auto& entry) { return entry.token == token; })};
    if (it == entries.rend()) {
        return std::nullopt;
    }
    return it->target;
}

// Drops the newest entry with this token and everything pushed after it. For SSY, PBK, SSY,
// removing PBK finds it at reverse distance 1, so the copy stops two before the end and keeps the
// first SSY. The token must be present, or the range would end before it begins; both callers Peek
// first.
Stack Stack::Remove(Token token) const {
    const auto it{std::find_if(entries.rbegin(), entries.rend(),
                               [token](const auto& entry) { return entry.token == token; })};
    const auto pos{std::distance(entries.rbegin(), it)};
    Stack result;
    result.entries.insert(result.entries.end(), entries.begin(),
                          entries.end() - static_cast<std::ptrdiff_t>(pos) - 1);
    return result;
}

Function::Function(ObjectPool<Block>& block_pool, Location start_address)
    : entrypoint{start_address} {
    Label& label{labels.emplace_back()};
    label.address = start_address;
    label.block = block_pool.Create(Block{});
    label.block->begin = start_address;
    label.block->end = start_address;
    label.block->end_class = EndClass::Branch;
    label.block->cond = ALWAYS_TRUE;
}

CFG::CFG(Environment& env_, ObjectPool<Block>& block_pool_, Location start_address,
         bool exits_to_dispatcher_)
    : env{env_}, block_pool{block_pool_}, program_start{start_address},
      exits_to_dispatcher{exits_to_dispatcher_} {
    // The dispatch block has to exist before the walk because EXITs link to it. Its address is
    // filled in afterwards, once the last block is known.
    if (exits_to_dispatcher) {
        dispatch_block = block_pool.Create(Block{});
        dispatch_block->end_class = EndClass::Exit;
        dispatch_block->cond = ALWAYS_TRUE;
    }
    functions.emplace_back(block_pool, start_address);
    // Both loops test their bounds afresh, as a CAL appends functions and a branch appends labels
    // while this runs. The label is copied and popped before AnalyzeLabel, which may grow both
    // lists, and no reference into them is used after the call.
    for (FunctionId function_id = 0; function_id < functions.size(); ++function_id) {
        while (!functions[function_id].labels.empty()) {
            Function& function{functions[function_id]};
            Label label{function.labels.back()};
            function.labels.pop_back();
            AnalyzeLabel(function_id, label);
        }
    }
    if (exits_to_dispatcher) {
        // One past the end of the last block, the dispatch block sorts behind it. rbegin is valid
        // because walking the start label has put at least one block into function 0.
        const auto last_block{functions[0].blocks.rbegin()};
        dispatch_block->begin = last_block->end + 1;
        dispatch_block->end = last_block->end + 1;
        functions[0].blocks.insert(*dispatch_block);
    }
}

void CFG::AnalyzeLabel(FunctionId function_id, Label& label) {
    if (InspectVisitedBlocks(function_id, label)) {
        // The address lies inside a visited block, which was split.
        return;
    }
    // The first visited block after the label ends the walk.
    Function* const function{&functions[function_id]};
    Location pc{label.address};
    // No visited block contains pc at this point, so the first block beginning after it is the one
    // the walk can run into. Without such a block the walk goes on until a branch, bounded by the
    // instruction limit in AnalyzeInst.
    const auto next_it{function->blocks.upper_bound(pc, BeginCompare{})};
    const bool is_last{next_it == function->blocks.end()};
    Block* const next{is_last ? nullptr : &*next_it};
    Block* const block{label.block};
    // Analyse instructions until a branch or the next visited block.
    bool is_branch{false};
    while (is_last || pc < next->begin) {
        is_branch = AnalyzeInst(block, function_id, pc) == AnalysisState::Branch;
        if (is_branch) {
            break;
        }
        ++pc;
    }
    if (!is_branch) {
        // Ran into a visited block: fall through to it.
        block->end = pc;
        // end_class needs no change: AddLabel and the Function constructor both create blocks as
        // EndClass::Branch.
        block->cond = ALWAYS_TRUE;
        block->branch_true = next;
        block->branch_false = nullptr;
    }
    // Analysis may have appended functions: look the function up again.
    functions[function_id].blocks.insert(*block);
}

// Returns true when the label is settled without a walk. Branch sources may already point at the
// label's block, so Split fills that very object with the tail. Pointers to the visited block stay
// right too, as its begin does not move.
bool CFG::InspectVisitedBlocks(FunctionId function_id, const Label& label) {
    const Location pc{label.address};
    Function& function{functions[function_id]};
    const auto it{
        std::ranges::find_if(function.blocks, [pc](auto& block) { return block.Contains(pc); })};
    if (it == function.blocks.end()) {
        // Address has not been visited
        return false;
    }
    Block* const visited_block{&*it};
    // AddLabel returns the known block for an address where one begins, so a match here would mean
    // two blocks for one address.
    if (visited_block->begin == pc) {
        throw LogicError("Dangling block");
    }
    Block* const new_block{label.block};
    Split(visited_block, new_block, pc);
    function.blocks.insert(it, *new_block);
    return true;
}

// Returns Continue while the block goes on, and Branch once its end and successors are set. Direct
// branches and calls end the block at pc and leave their own word out; BRX, a plain EXIT and
// predicated instructions end theirs at pc + 1 and keep it.
CFG::AnalysisState CFG::AnalyzeInst(Block* block, FunctionId function_id, Location pc) {
    // The counter is a member and is not reset between labels, so the limit covers all functions
    // together.
    if (++analyzed_instructions > MAX_ANALYZED_INSTRUCTIONS) {
        throw InvalidArgument("Control flow analysis exceeded {} instructions",
                              MAX_ANALYZED_INSTRUCTIONS);
    }
    const Instruction inst{env.ReadInstruction(pc.Offset())};
    const Opcode opcode{Decode(inst.raw)};
    switch (opcode) {
    case Opcode::BRA:
    case Opcode::JMP:
    case Opcode::RET:
        // On true, AnalyzeBranch has set the condition and any fall-through label, and the taken
        // side remains. On false the branch depends on negated PT and can't be taken, so the walk
        // goes on.
        if (!AnalyzeBranch(block, function_id, pc, inst, opcode)) {
            return AnalysisState::Continue;
        }
        switch (opcode) {
        case Opcode::BRA:
        case Opcode::JMP:
            AnalyzeBRA(block, function_id, pc, inst, IsAbsoluteJump(opcode));
            break;
        case Opcode::RET:
            block->end_class = EndClass::Return;
            break;
        default:
            break;
        }
        block->end = pc;
        return AnalysisState::Branch;
    case Opcode::BRK:
    case Opcode::CONT:
    case Opcode::LONGJMP:
    case Opcode::SYNC: {
        if (!AnalyzeBranch(block, function_id, pc, inst, opcode)) {
            return AnalysisState::Continue;
        }
        const auto [stack_pc, new_stack]{block->stack.Pop(OpcodeToken(opcode))};
        block->branch_true = AddLabel(block, new_stack, stack_pc, function_id);
        block->end = pc;
        return AnalysisState::Branch;
    }
    case Opcode::KIL: {
        // Even a KIL without a condition goes through AnalyzeCondInst, so the code after it keeps
        // an edge leading to it.
        const IR::Condition cond{inst.FlowTest(), inst.Pred(), inst.PredNegated()};
        AnalyzeCondInst(block, function_id, pc, EndClass::Kill, cond);
        return AnalysisState::Branch;
    }
    case Opcode::PBK:
    case Opcode::PCNT:
    case Opcode::PEXIT:
    case Opcode::PLONGJMP:
    case Opcode::SSY:
        // The push changes the block's own stack without ending the block; labels added from it
        // later copy that stack and inherit the entry.
        block->stack.Push(OpcodeToken(opcode), RelativeTarget(pc, inst));
        return AnalysisState::Continue;
    case Opcode::BRX:
    case Opcode::JMX:
        return AnalyzeBRX(block, pc, inst, IsAbsoluteJump(opcode), function_id);
    case Opcode::EXIT:
        return AnalyzeEXIT(block, function_id, pc, inst);
    case Opcode::PRET:
        throw NotImplementedException("PRET flow analysis");
    case Opcode::CAL:
    case Opcode::JCAL: {
        const bool is_absolute{IsAbsoluteJump(opcode)};
        const Location cal_pc{is_absolute ? inst.AbsoluteTarget() : RelativeTarget(pc, inst)};
        // Calls of one target share one function.
        const auto it{std::ranges::find(functions, cal_pc, &Function::entrypoint)};
        const bool exists{it != functions.end()};
        // A new function is given the index it will have after emplace_back, and the constructor's
        // outer loop reaches it later. A function that calls itself finds its own entry and adds
        // none.
        const FunctionId call_id{exists ? static_cast<size_t>(std::distance(functions.begin(), it))
                                        : functions.size()};
        if (!exists) {
            functions.emplace_back(block_pool, cal_pc);
        }
        block->end_class = EndClass::Call;
        block->function_call = call_id;
        block->return_block = AddLabel(block, block->stack, pc + 1, function_id);
        block->end = pc;
        return AnalysisState::Branch;
    }
    default:
        break;
    }
    // An ordinary instruction under a predicate gets a block of its own behind a conditional edge,
    // which turns the predicate into control flow.
    const IR::Pred pred{inst.Pred()};
    if (pred == IR::Pred::PT) {
        return AnalysisState::Continue;
    }
    const IR::Condition cond{pred, inst.PredNegated()};
    AnalyzeCondInst(block, function_id, pc, EndClass::Branch, cond);
    return AnalysisState::Branch;
}

// Works in two visits. With a block at 0x08 and a predicated instruction at 0x18, the first visit
// ends the block at 0x18 and queues a label there. When that label is walked, its block begins at
// pc and the second part runs: a virtual block tests the condition, a second block holds just the
// instruction, and a label marks what follows.
void CFG::AnalyzeCondInst(Block* block, FunctionId function_id, Location pc,
                          EndClass insn_end_class, IR::Condition cond) {
    if (block->begin != pc) {
        // If the block doesn't start in the conditional instruction
        // mark it as a branch to analyze it later
        block->end = pc;
        block->cond = ALWAYS_TRUE;
        block->branch_true = AddLabel(block, block->stack, pc, function_id);
        block->branch_false = nullptr;
        return;
    }
    // Create a virtual block and a conditional block
    Block* const conditional_block{block_pool.Create(Block{})};
    Block virtual_block{};
    // The virtual block covers no code, as begin and end are the same virtual address. AddLabel
    // later looks for that address directly before the real block.
    virtual_block.begin = block->begin.Virtual();
    virtual_block.end = block->begin.Virtual();
    virtual_block.end_class = EndClass::Branch;
    virtual_block.stack = block->stack;
    virtual_block.cond = cond;
    // Other blocks may already point at `block`. Moving the virtual contents into that object, and
    // not swapping pointers, makes those edges arrive at the test before the instruction.
    virtual_block.branch_true = conditional_block;
    virtual_block.branch_false = nullptr;
    // Save the contents of the visited block in the conditional block
    *conditional_block = std::move(*block);
    // Impersonate the visited block with a virtual block
    *block = std::move(virtual_block);
    // Set the end properties of the conditional instruction
    conditional_block->end = pc + 1;
    // With EndClass::Exit the conditional block gets no successor here, and the following code is
    // reached over the virtual block's false edge.
    conditional_block->end_class = insn_end_class;
    // Add a label to the instruction after the conditional instruction
    Block* const endif_block{AddLabel(conditional_block, block->stack, pc + 1, function_id)};
    // Branch to the next instruction from the virtual block
    block->branch_false = endif_block;
    // And branch to it from the conditional instruction if it is a branch or a kill instruction
    // Kill instructions are considered a branch because they demote to a helper invocation and
    // execution may continue.
    if (insn_end_class == EndClass::Branch || insn_end_class == EndClass::Kill) {
        conditional_block->cond = ALWAYS_TRUE;
        conditional_block->branch_true = endif_block;
        conditional_block->branch_false = nullptr;
    }
    // Finally insert the condition block into the list of blocks
    functions[function_id].blocks.insert(*conditional_block);
}

// Does the part that direct branches share: it sets the condition and, for a conditional branch, a
// label at pc + 1 with the current stack. The caller sets the taken target and the end. When the
// result is false the block is unchanged.
bool CFG::AnalyzeBranch(Block* block, FunctionId function_id, Location pc, Instruction inst,
                        Opcode opcode) {
    if (inst.BranchHasCbuf()) {
        throw NotImplementedException("Branch with constant buffer offset");
    }
    const IR::Pred pred{inst.Pred()};
    if (pred == IR::Pred::PT && inst.PredNegated()) {
        return false;
    }
    const bool has_flow_test{HasFlowTest(opcode)};
    const IR::FlowTest flow_test{has_flow_test ? inst.FlowTest() : IR::FlowTest::T};
    if (pred != IR::Pred::PT || flow_test != IR::FlowTest::T) {
        block->cond = IR::Condition(flow_test, pred, inst.PredNegated());
        block->branch_false = AddLabel(block, block->stack, pc + 1, function_id);
    } else {
        block->cond = ALWAYS_TRUE;
    }
    return true;
}

void CFG::AnalyzeBRA(Block* block, FunctionId function_id, Location pc, Instruction inst,
                     bool is_absolute) {
    const Location bra_pc{is_absolute ? inst.AbsoluteTarget() : RelativeTarget(pc, inst)};
    block->branch_true = AddLabel(block, block->stack, bra_pc, function_id);
}

CFG::AnalysisState CFG::AnalyzeBRX(Block* block, Location pc, Instruction inst, bool is_absolute,
                                   FunctionId function_id) {
    const std::optional<TrackedBranchTable> brx_table{
        TrackIndirectBranchTable(env, pc, program_start)};
    if (!brx_table) {
        throw NotImplementedException("Failed to track indirect branch");
    }
    const IR::FlowTest flow_test{inst.FlowTest()};
    const IR::Pred pred{inst.Pred()};
    if (flow_test != IR::FlowTest::T || pred != IR::Pred::PT || inst.PredNegated()) {
        throw NotImplementedException("Conditional indirect branch");
    }
    // Checked before the reserve and the loop: the count is a 19-bit immediate plus one, so it can
    // reach 524288, and each entry costs a constant buffer read.
    if (brx_table->num_entries > MAX_JUMP_TABLE_ENTRIES) {
        throw NotImplementedException("Indirect branch table with {} entries",
                                      brx_table->num_entries);
    }
    std::vector<u32> targets;
    targets.reserve(brx_table->num_entries);
    for (u32 i = 0; i < brx_table->num_entries; ++i) {
        const u32 offset{static_cast<u32>(brx_table->cbuf_offset) + i * 4};
        u32 target{env.ReadCbufValue(brx_table->cbuf_index, offset)};
        // The additions wrap in unsigned 32 bits, so a negative branch offset still works. For a
        // BRX at 0x108 with branch offset 0x10, an entry of 0x48 gives 0x48 + 0x10 + 8 + 0x108 =
        // 0x168; a JMX leaves out the 0x108.
        target += static_cast<u32>(brx_table->branch_offset) + 8;
        if (!is_absolute) {
            target += pc.Offset();
        }
        targets.push_back(target);
    }
    // A table may name one target several times. unique removes adjacent repeats, so the sort has
    // to come first.
    std::ranges::sort(targets);
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

    block->indirect_branches.reserve(targets.size());
    for (const u32 target : targets) {
        Block* const branch{AddLabel(block, block->stack, target, function_id)};
        block->indirect_branches.push_back({branch, target});
    }
    block->cond = ALWAYS_TRUE;
    block->end = pc + 1;
    block->end_class = EndClass::IndirectBranch;
    block->branch_reg = brx_table->branch_reg;
    // Keeps the constant part of the sum above, so that a table entry plus branch_offset equals an
    // address in indirect_branches: 0x10 + 8 + 0x108 = 0x120, and 0x48 + 0x120 = 0x168.
    block->branch_offset = brx_table->branch_offset + 8;
    if (!is_absolute) {
        block->branch_offset += static_cast<s32>(pc.Offset());
    }
    return AnalysisState::Branch;
}

// The order of the cases matters. An EXIT that can't be taken is passed over first, and
// conditional ones come next. The PEXIT target is looked up before the dispatcher, so a redirected
// EXIT jumps to that target even when exits lead to the dispatcher.
CFG::AnalysisState CFG::AnalyzeEXIT(Block* block, FunctionId function_id, Location pc,
                                    Instruction inst) {
    const IR::FlowTest flow_test{inst.FlowTest()};
    const IR::Pred pred{inst.Pred()};
    if (pred == IR::Pred::PT && inst.PredNegated()) {
        // EXIT will never be taken
        return AnalysisState::Continue;
    }
    if (flow_test == IR::FlowTest::F) {
        return AnalysisState::Continue;
    }
    // The dispatch block is inserted into the block set of function 0, so edges to it have to come
    // from that function.
    if (exits_to_dispatcher && function_id != 0) {
        throw NotImplementedException("Dispatch EXIT on external function");
    }
    if (pred != IR::Pred::PT || flow_test != IR::FlowTest::T) {
        if (block->stack.Peek(Token::PEXIT).has_value()) {
            throw NotImplementedException("Conditional EXIT with PEXIT token");
        }
        const IR::Condition cond{flow_test, pred, inst.PredNegated()};
        if (exits_to_dispatcher) {
            block->end = pc;
            block->end_class = EndClass::Branch;
            block->cond = cond;
            block->branch_true = dispatch_block;
            block->branch_false = AddLabel(block, block->stack, pc + 1, function_id);
            return AnalysisState::Branch;
        }
        AnalyzeCondInst(block, function_id, pc, EndClass::Exit, cond);
        return AnalysisState::Branch;
    }
    if (const std::optional<Location> exit_pc{block->stack.Peek(Token::PEXIT)}) {
        const Stack popped_stack{block->stack.Remove(Token::PEXIT)};
        block->cond = ALWAYS_TRUE;
        block->branch_true = AddLabel(block, popped_stack, *exit_pc, function_id);
        block->branch_false = nullptr;
        block->end = pc;
        return AnalysisState::Branch;
    }
    if (exits_to_dispatcher) {
        block->end = pc;
        block->end_class = EndClass::Branch;
        block->cond = ALWAYS_TRUE;
        block->branch_true = dispatch_block;
        block->branch_false = nullptr;
        return AnalysisState::Branch;
    }
    block->end = pc + 1;
    block->end_class = EndClass::Exit;
    return AnalysisState::Branch;
}

// Returns the block for pc, and creates one with a queued label if none begins there yet. When a
// block is found the stack passed in is dropped, so the first path to reach an address fixes its
// stack. An address in the middle of a visited block also gets a new label; InspectVisitedBlocks
// cuts the block when that label is taken up.
Block* CFG::AddLabel(Block* block, Stack stack, Location pc, FunctionId function_id) {
    Function& function{functions[function_id]};
    if (block->begin == pc) {
        // Jumps to itself
        return block;
    }
    if (const auto it{function.blocks.find(pc, BeginCompare{})}; it != function.blocks.end()) {
        // Block already exists and it has been visited
        if (function.blocks.begin() != it) {
            // Check if the previous node is the virtual variant of the label
            // This won't exist if a virtual node is not needed or it wasn't visited
            // If it hasn't been visited and a virtual node is needed, this will still behave as
            // expected because the node impersonated with its virtual node.
            const auto prev{std::prev(it)};
            // An edge to a predicated instruction has to enter through the block that tests the
            // predicate. If virtual 0x18 sits directly before real 0x18, the virtual one is
            // returned; the real one would run the instruction unconditionally.
            if (it->begin.Virtual() == prev->begin) {
                return &*prev;
            }
        }
        return &*it;
    }
    // A pending label for pc already has its block.
    const auto label_it{std::ranges::find(function.labels, pc, &Label::address)};
    if (label_it != function.labels.end()) {
        return label_it->block;
    }
    Block* const new_block{block_pool.Create(Block{})};
    new_block->begin = pc;
    new_block->end = pc;
    new_block->end_class = EndClass::Branch;
    new_block->cond = ALWAYS_TRUE;
    new_block->stack = stack;
    new_block->branch_true = nullptr;
    new_block->branch_false = nullptr;
    function.labels.push_back(Label{
        .address{pc},
        .block = new_block,
        .stack{std::move(stack)},
    });
    return new_block;
}

std::string CFG::Dot() const {
    // Counts across all functions, because node names are global in a Graphviz graph and equal N
    // names in two clusters would become one node.
    int node_uid{0};

    std::string dot{"digraph shader {\n"};
    for (const Function& function : functions) {
        dot += fmt::format("\tsubgraph cluster_{} {{\n", function.entrypoint);
        dot += fmt::format("\t\tnode [style=filled];\n");
        for (const Block& block : function.blocks) {
            const std::string name{NameOf(block)};
            const auto add_branch = [&](Block* branch, bool add_label) {
                dot += fmt::format("\t\t{}->{}", name, NameOf(*branch));
                if (add_label && block.cond != ALWAYS_TRUE && block.cond != ALWAYS_FALSE) {
                    dot += fmt::format(" [label=\"{}\"]", block.cond);
                }
                dot += '\n';
            };
            dot += fmt::format("\t\t{};\n", name);
            switch (block.end_class) {
            case EndClass::Branch:
                // A constant condition can leave one successor null, so an edge is followed only
                // if the condition allows it.
                if (block.cond != ALWAYS_FALSE) {
                    add_branch(block.branch_true, true);
                }
                if (block.cond != ALWAYS_TRUE) {
                    add_branch(block.branch_false, false);
                }
                break;
            case EndClass::IndirectBranch:
                for (const IndirectBranch& branch : block.indirect_branches) {
                    add_branch(branch.block, false);
                }
                break;
            case EndClass::Call:
                dot += fmt::format("\t\t{}->N{};\n", name, node_uid);
                dot += fmt::format("\t\tN{}->{};\n", node_uid, NameOf(*block.return_block));
                dot += fmt::format("\t\tN{} [label=\"Call {}\"][shape=square][style=stripped];\n",
                                   node_uid, block.function_call);
                dot += '\n';
                ++node_uid;
                break;
            case EndClass::Exit:
            case EndClass::Return:
            case EndClass::Kill: {
                const char* const label{block.end_class == EndClass::Exit     ? "Exit"
                                        : block.end_class == EndClass::Return ? "Return"
                                                                              : "Kill"};
                dot += fmt::format("\t\t{}->N{};\n", name, node_uid);
                dot += fmt::format("\t\tN{} [label=\"{}\"][shape=square][style=stripped];\n",
                                   node_uid, label);
                ++node_uid;
                break;
            }
            }
        }
        if (function.entrypoint == Location{8}) {
            dot += fmt::format("\t\tlabel = \"main\";\n");
        } else {
            dot += fmt::format("\t\tlabel = \"Function {}\";\n", function.entrypoint);
        }
        dot += "\t}\n";
    }
    if (!functions.empty()) {
        // Blocks are kept in order of their begin, so Start points at the lowest one of the first
        // function.
        auto& function{functions.front()};
        if (function.blocks.empty()) {
            dot += "Start;\n";
        } else {
            dot += fmt::format("\tStart -> {};\n", NameOf(*function.blocks.begin()));
        }
        dot += fmt::format("\tStart [shape=diamond];\n");
    }
    dot += "}\n";
    return dot;
}

} // namespace Shader::Maxwell::Flow

namespace Shader::Maxwell {
namespace {
// Scans back from `pos` (included) to `start` for the first word matching.
template <typename Predicate>
std::optional<Location> ScanBack(Environment& env, Location pos, Location start,
                                 Predicate&& predicate) {
    // Steps back by address without following branches, so the result is the nearest match in
    // memory order. The comparison with pos ends the loop should the offset wrap below zero, and
    // the test against 16 stops it before that step.
    for (Location pc{pos}; pc >= start && pc.Offset() <= pos.Offset(); --pc) {
        const Instruction inst{env.ReadInstruction(pc.Offset())};
        if (predicate(inst, Decode(inst.raw))) {
            return pc;
        }
        if (pc.Offset() < 16) {
            break;
        }
    }
    return std::nullopt;
}
} // namespace

// Works back through the chain that produces the jump value: IMNMX limits the index, SHL scales
// it, LDC loads the table entry and BRX or JMX jumps by it. Each search starts at the instruction
// just found and looks for the one writing its source register. If a link is missing the result is
// empty, which AnalyzeBRX turns into an exception.
std::optional<TrackedBranchTable> TrackIndirectBranchTable(Environment& env, Location brx_pos,
                                                           Location program_start) {
    const Instruction brx_inst{env.ReadInstruction(brx_pos.Offset())};
    const Opcode brx_opcode{Decode(brx_inst.raw)};
    if (brx_opcode != Opcode::BRX && brx_opcode != Opcode::JMX) {
        throw LogicError("Tracked instruction is not BRX or JMX");
    }
    const IR::Reg brx_reg{brx_inst.SrcReg()};
    const s32 brx_offset{brx_inst.BranchOffset()};

    const std::optional<Location> ldc_pos{
        ScanBack(env, brx_pos, program_start, [brx_reg](Instruction inst, Opcode opcode) {
            return opcode == Opcode::LDC && inst.DestReg() == brx_reg && Bits(inst.raw, 48, 3) == 4 &&
                   Bits(inst.raw, 44, 2) == 0;
        })};
    if (!ldc_pos) {
        return std::nullopt;
    }
    const Instruction ldc_inst{env.ReadInstruction(ldc_pos->Offset())};
    const u32 cbuf_index{static_cast<u32>(Bits(ldc_inst.raw, 36, 5))};
    const s32 cbuf_offset{static_cast<s32>(SignedBits(ldc_inst.raw, 20, 16))};
    const IR::Reg ldc_src{ldc_inst.SrcReg()};

    const std::optional<Location> shl_pos{
        ScanBack(env, *ldc_pos, program_start, [ldc_src](Instruction inst, Opcode opcode) {
            return opcode == Opcode::SHL_imm && inst.DestReg() == ldc_src;
        })};
    if (!shl_pos) {
        return std::nullopt;
    }
    const IR::Reg shl_src{Instruction{env.ReadInstruction(shl_pos->Offset())}.SrcReg()};

    const std::optional<Location> imnmx_pos{
        ScanBack(env, *shl_pos, program_start, [shl_src](Instruction inst, Opcode opcode) {
            return opcode == Opcode::IMNMX_imm && inst.DestReg() == shl_src;
        })};
    if (!imnmx_pos) {
        return std::nullopt;
    }
    const Instruction imnmx_inst{env.ReadInstruction(imnmx_pos->Offset())};
    // The count below is read from bits 20 to 38 alone; a word with bit 56 set is refused and the
    // table counts as not found.
    if (Bits(imnmx_inst.raw, 56, 1) != 0) {
        return std::nullopt;
    }
    // The immediate is the highest index let through, hence the plus one below: a limit of 5
    // allows indexes 0 to 5, which are six entries.
    const u32 imnmx_immediate{static_cast<u32>(Bits(imnmx_inst.raw, 20, 19))};
    return TrackedBranchTable{
        .cbuf_index = cbuf_index,
        .cbuf_offset = cbuf_offset,
        .num_entries = imnmx_immediate + 1,
        .branch_offset = brx_offset,
        .branch_reg = brx_reg,
    };
}

} // namespace Shader::Maxwell

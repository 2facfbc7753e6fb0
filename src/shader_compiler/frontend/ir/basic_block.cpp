/*
 * Builds basic blocks, linking them into a control-flow graph and filling them with instructions
 * drawn from a pool, and prints them as text. Instruction insertion creates the object in the pool
 * and then links it into the block's list. The dump walks that list and numbers values as it first
 * meets them, whether as a result or as an argument. Its number map and counter are passed by
 * reference through all the helpers, so one value keeps one number for as long as the caller
 * reuses them.
 */
#include <algorithm>

#include <fmt/format.h>

#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::IR {

// Only the pool's address is kept, so the pool must outlive every insertion made through this
// block.
Block::Block(ObjectPool<Inst>& inst_pool_) : inst_pool{&inst_pool_} {}

Block::~Block() {
    // Safe-link hooks: clearing marks every instruction as unlinked.
    instructions.clear();
}

// Records the edge at both ends. Both duplicate checks come before the first push, so a rejected
// edge leaves the two lists as they were. A branch whose two outcomes reach the same block may
// therefore be added only once.
void Block::AddBranch(Block* target) {
    if (std::ranges::find(imm_successors, target) != imm_successors.end()) {
        throw LogicError("Successor already inserted");
    }
    if (std::ranges::find(target->imm_predecessors, this) != target->imm_predecessors.end()) {
        throw LogicError("Predecessor already inserted");
    }
    imm_successors.push_back(target);
    target->imm_predecessors.push_back(this);
}

// The new instruction lands just before insertion_point, and the returned iterator refers to it.
// The number of args must equal the instruction's own argument count, or InvalidArgument is
// thrown.
Block::iterator Block::PrependNewInst(iterator insertion_point, Opcode op,
                                      std::initializer_list<Value> args, u32 flags) {
    Inst* const inst{inst_pool->Create(op, flags)};
    const auto result_it{instructions.insert(insertion_point, *inst)};
    if (inst->NumArgs() != args.size()) {
        throw InvalidArgument("Invalid number of arguments {} in {}", args.size(), op);
    }
    size_t index{0};
    for (const Value& arg : args) {
        inst->SetArg(index++, arg);
    }
    return result_it;
}

Block::iterator Block::PrependNewInst(iterator insertion_point, const Inst& base) {
    Inst* const inst{inst_pool->Create(base)};
    return instructions.insert(insertion_point, *inst);
}

void Block::AppendNewInst(Opcode op, std::initializer_list<Value> args) {
    // Inserting before end() puts the instruction last in the block.
    PrependNewInst(end(), op, args);
}

namespace {

std::string BlockToIndex(const std::map<const Block*, size_t>& block_to_index,
                         const Block* block) {
    if (const auto it{block_to_index.find(block)}; it != block_to_index.end()) {
        return fmt::format("{{Block ${}}}", it->second);
    }
    return fmt::format("$<unknown block {:016x}>", reinterpret_cast<u64>(block));
}

// Numbers start at 1 and follow first sight. With the counter at 4, an unseen instruction gets 5
// and the counter moves to 5; meeting it again finds the entry and returns 5 without counting.
size_t InstIndex(std::map<const Inst*, size_t>& inst_to_index, size_t& inst_index,
                 const Inst* inst) {
    const auto [it, is_inserted]{inst_to_index.emplace(inst, inst_index + 1)};
    if (is_inserted) {
        ++inst_index;
    }
    return it->second;
}

std::string ArgToIndex(std::map<const Inst*, size_t>& inst_to_index, size_t& inst_index,
                       const Value& arg) {
    if (arg.IsEmpty()) {
        return "<null>";
    }
    // An argument may be met before its definition, as with a phi fed by a loop's back edge. It
    // takes its number here, and its own line later shows the same one.
    if (arg.Inst() != nullptr) {
        return fmt::format("%{}", InstIndex(inst_to_index, inst_index, arg.Inst()));
    }
    switch (arg.Type()) {
    case Type::U1:
        return fmt::format("#{}", arg.U1() ? "true" : "false");
    case Type::U8:
        return fmt::format("#{}", arg.U8());
    case Type::U16:
        return fmt::format("#{}", arg.U16());
    case Type::U32:
        return fmt::format("#{}", arg.U32());
    case Type::U64:
        return fmt::format("#{}", arg.U64());
    case Type::F32:
        return fmt::format("#{}", arg.F32());
    case Type::Reg:
        return fmt::format("{}", arg.Reg());
    case Type::Pred:
        return fmt::format("{}", arg.Pred());
    case Type::Attribute:
        return fmt::format("{}", arg.Attribute());
    default:
        return "<unknown immediate type>";
    }
}

void AppendInst(std::string& ret, const std::map<const Block*, size_t>& block_to_index,
                std::map<const Inst*, size_t>& inst_to_index, size_t& inst_index,
                const Inst& inst) {
    const Opcode op{inst.GetOpcode()};
    ret += fmt::format("[{:016x}] ", reinterpret_cast<u64>(&inst));
    // Only instructions with a result take a number. The blanks in the other branch match the
    // width of "%", five columns and " = ".
    if (ResultTypeOf(op) != Type::Void) {
        ret += fmt::format("%{:<5} = {}", InstIndex(inst_to_index, inst_index, &inst), op);
    } else {
        ret += fmt::format("         {}", op); // nine blanks
    }
    const size_t arg_count{inst.NumArgs()};
    for (size_t arg_index = 0; arg_index < arg_count; ++arg_index) {
        const Value arg{inst.Arg(arg_index)};
        const std::string arg_str{ArgToIndex(inst_to_index, inst_index, arg)};
        ret += arg_index != 0 ? ", " : " ";
        // Each phi operand is printed with the block it comes from, and the type check below is
        // skipped for it.
        if (op == Opcode::Phi) {
            ret += fmt::format("[ {}, {} ]", arg_str,
                               BlockToIndex(block_to_index, inst.PhiBlock(arg_index)));
            continue;
        }
        ret += arg_str;
        const Type actual_type{arg.Type()};
        const Type expected_type{ArgumentTypeOf(op, arg_index)};
        // A mismatch is written into the text instead of thrown, so malformed IR can still be
        // dumped.
        if (!AreTypesCompatible(actual_type, expected_type)) {
            ret += fmt::format("<type error: {} != {}>", actual_type, expected_type);
        }
    }
    if (ResultTypeOf(op) != Type::Void) {
        ret += fmt::format(" (uses: {})\n", inst.UseCount());
    } else {
        ret += '\n';
    }
}

} // namespace

// With an empty block map, the heading has no number and phi blocks appear as unknown blocks with
// their addresses.
std::string DumpBlock(const Block& block) {
    size_t inst_index{0};
    std::map<const Inst*, size_t> inst_to_index;
    return DumpBlock(block, {}, inst_to_index, inst_index);
}

// To keep value numbers unique over several blocks, pass the same inst_to_index and inst_index to
// each call; resetting just one of them would repeat or skip numbers.
std::string DumpBlock(const Block& block, const std::map<const Block*, size_t>& block_to_index,
                      std::map<const Inst*, size_t>& inst_to_index, size_t& inst_index) {
    std::string ret{"Block"};
    if (const auto it{block_to_index.find(&block)}; it != block_to_index.end()) {
        ret += fmt::format(" ${}", it->second);
    }
    ret += '\n';
    for (const Inst& inst : block) {
        AppendInst(ret, block_to_index, inst_to_index, inst_index, inst);
    }
    return ret;
}

} // namespace Shader::IR

// A basic block: its instruction list, its control-flow edges and the
// per-block state of the SSA pass and the back end. Instructions come from
// the block's instruction pool and are never freed one by one.
#pragma once

#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/reg.h"
#include "shader_compiler/frontend/ir/value.h"
#include "shader_compiler/object_pool.h"

namespace Shader::IR {

class Block {
public:
    using InstructionList = boost::intrusive::list<Inst, boost::intrusive::constant_time_size<true>>;
    using size_type = InstructionList::size_type;
    using iterator = InstructionList::iterator;
    using const_iterator = InstructionList::const_iterator;
    using reverse_iterator = InstructionList::reverse_iterator;
    using const_reverse_iterator = InstructionList::const_reverse_iterator;

    explicit Block(ObjectPool<Inst>& inst_pool_);
    // Unlinks every instruction; the instructions stay in their pool.
    ~Block();

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&&) = default;
    Block& operator=(Block&&) = default;

    // Adds the edge this -> target; an existing edge throws LogicError and
    // changes nothing.
    void AddBranch(Block* target);

    // Creates an instruction and links it before `insertion_point`.
    iterator PrependNewInst(iterator insertion_point, Opcode op,
                            std::initializer_list<Value> args = {}, u32 flags = 0);
    // Creates a copy of `base` (operands counted again) before `insertion_point`.
    iterator PrependNewInst(iterator insertion_point, const Inst& base);
    void AppendNewInst(Opcode op, std::initializer_list<Value> args);

    [[nodiscard]] InstructionList& Instructions() noexcept {
        return instructions;
    }
    [[nodiscard]] const InstructionList& Instructions() const noexcept {
        return instructions;
    }

    [[nodiscard]] std::span<Block* const> ImmPredecessors() const noexcept {
        return imm_predecessors;
    }
    [[nodiscard]] std::span<Block* const> ImmSuccessors() const noexcept {
        return imm_successors;
    }

    // The SSA pass's current value of a register in this block.
    [[nodiscard]] const Value& SsaRegValue(Reg reg) const noexcept {
        return ssa_reg_values[RegIndex(reg)];
    }
    void SetSsaRegValue(Reg reg, const Value& value) noexcept {
        ssa_reg_values[RegIndex(reg)] = value;
    }

    void SsaSeal() noexcept {
        is_ssa_sealed = true;
    }
    [[nodiscard]] bool IsSsaSealed() const noexcept {
        return is_ssa_sealed;
    }

    // The block's position in the program's block list; sort key of Phi
    // operands.
    void SetOrder(u32 new_order) noexcept {
        order = new_order;
    }
    [[nodiscard]] u32 GetOrder() const noexcept {
        return order;
    }

    // The back end's slot for the block's label identifier.
    template <typename DefinitionType>
        requires(sizeof(DefinitionType) <= sizeof(u32) &&
                 std::is_trivially_copyable_v<DefinitionType>)
    [[nodiscard]] DefinitionType Definition() const noexcept {
        DefinitionType def;
        std::memcpy(&def, &definition, sizeof(def));
        return def;
    }

    template <typename DefinitionType>
        requires(sizeof(DefinitionType) <= sizeof(u32) &&
                 std::is_trivially_copyable_v<DefinitionType>)
    void SetDefinition(DefinitionType def) noexcept {
        std::memcpy(&definition, &def, sizeof(def));
    }

    [[nodiscard]] bool empty() const noexcept {
        return instructions.empty();
    }
    [[nodiscard]] size_type size() const noexcept {
        return instructions.size();
    }
    [[nodiscard]] Inst& front() noexcept {
        return instructions.front();
    }
    [[nodiscard]] const Inst& front() const noexcept {
        return instructions.front();
    }
    [[nodiscard]] Inst& back() noexcept {
        return instructions.back();
    }
    [[nodiscard]] const Inst& back() const noexcept {
        return instructions.back();
    }
    [[nodiscard]] iterator begin() noexcept {
        return instructions.begin();
    }
    [[nodiscard]] const_iterator begin() const noexcept {
        return instructions.begin();
    }
    [[nodiscard]] iterator end() noexcept {
        return instructions.end();
    }
    [[nodiscard]] const_iterator end() const noexcept {
        return instructions.end();
    }
    [[nodiscard]] reverse_iterator rbegin() noexcept {
        return instructions.rbegin();
    }
    [[nodiscard]] reverse_iterator rend() noexcept {
        return instructions.rend();
    }

private:
    ObjectPool<Inst>* inst_pool;
    InstructionList instructions;
    std::vector<Block*> imm_predecessors;
    std::vector<Block*> imm_successors;
    std::array<Value, NUM_REGS> ssa_reg_values{};
    bool is_ssa_sealed{false};
    u32 definition{};
    u32 order{};
};

// The text of one block; with the maps, block numbers are printed and
// instruction numbers are shared across calls (`inst_index` is the last
// number given).
[[nodiscard]] std::string DumpBlock(const Block& block);
[[nodiscard]] std::string DumpBlock(const Block& block, const std::map<const Block*, size_t>& block_to_index,
                                    std::map<const Inst*, size_t>& inst_to_index, size_t& inst_index);

} // namespace Shader::IR

// Global memory accesses whose 64-bit address was loaded from a constant
// buffer (the guest driver's buffer descriptor) become storage-buffer
// accesses: one storage descriptor per distinct descriptor location, and a
// byte offset relative to the descriptor's address. Accesses whose address
// cannot be traced stay global.
#include <algorithm>
#include <optional>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "common/logging/log.h"
#include "shader_compiler/descriptor_list.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/breadth_first_search.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

// Location of a descriptor in constant-buffer space. The defaulted comparison goes by `index` and
// then `offset`, so member order determines the sort order of AddrSet and with it the numbering of
// the storage buffers.
struct StorageBufferAddr {
    u32 index;
    u32 offset;

    auto operator<=>(const StorageBufferAddr&) const = default;
};

// Where a descriptor location must lie to be accepted.
struct Bias {
    u32 index;
    u32 offset_begin;
    u32 offset_end; // exclusive
    u32 alignment;
};

// The NVN driver keeps its storage-buffer descriptors here.
constexpr Bias NVN_BIAS{.index = 0, .offset_begin = 0x100, .offset_end = 0x700, .alignment = 16};
// Without a bias a descriptor must still be 8-byte aligned.
constexpr u32 DESCRIPTOR_ALIGNMENT{8};

// An access waiting to be rewritten. The pointers are borrowed from the program, and the block is
// kept because the replacement has to be inserted into its instruction list.
struct StorageInst {
    StorageBufferAddr storage_buffer;
    IR::Inst* inst;
    IR::Block* block;
};

// A sorted set over a small vector.
class AddrSet {
public:
    void Insert(StorageBufferAddr addr) {
        // The lower bound is either the equal element, in which case nothing changes, or the place
        // where the new one keeps the vector sorted.
        const auto it{std::ranges::lower_bound(items, addr)};
        if (it == items.end() || *it != addr) {
            items.insert(it, addr);
        }
    }
    [[nodiscard]] bool Contains(StorageBufferAddr addr) const {
        return std::ranges::binary_search(items, addr);
    }
    // The address must be in the set, since for an absent one this returns its insertion point.
    // Positions are final only after the last Insert: adding {0, 0x120} between {0, 0x110} and {0,
    // 0x130} moves the latter from 1 to 2.
    [[nodiscard]] u32 IndexOf(StorageBufferAddr addr) const {
        return static_cast<u32>(std::ranges::lower_bound(items, addr) - items.begin());
    }
    [[nodiscard]] const auto& Items() const noexcept {
        return items;
    }

private:
    boost::container::small_vector<StorageBufferAddr, 16> items;
};

// Result of the collecting phase. `set` holds each tracked location, `writes` the subset that is
// stored to or used by atomics, and `to_replace` the accesses in the order they were visited.
struct StorageInfo {
    AddrSet set;
    AddrSet writes;
    boost::container::small_vector<StorageInst, 24> to_replace;
};

// These range tests depend on the declaration order of the opcodes. An opcode inserted inside a
// range is classified with it, and one added past its end is missed.
bool IsGlobalLoad(Opcode opcode) {
    return opcode >= Opcode::LoadGlobalU8 && opcode <= Opcode::LoadGlobal128;
}

bool IsGlobalWrite(Opcode opcode) {
    return opcode >= Opcode::WriteGlobalU8 && opcode <= Opcode::WriteGlobal128;
}

bool IsGlobalAtomic(Opcode opcode) {
    return opcode >= Opcode::GlobalAtomicIAdd32 && opcode <= Opcode::GlobalAtomicMaxF32x2;
}

bool IsGlobalMemory(Opcode opcode) {
    return IsGlobalLoad(opcode) || IsGlobalWrite(opcode) || IsGlobalAtomic(opcode);
}

// The opcode table lists each storage family in the order of its global
// twin, so the mapping is a fixed distance within each group.
Opcode GlobalToStorage(Opcode opcode) {
    const auto shifted{[](Opcode op, Opcode global_first, Opcode storage_first) {
        return static_cast<Opcode>(static_cast<size_t>(op) - static_cast<size_t>(global_first) +
                                   static_cast<size_t>(storage_first));
    }};
    // Loads and writes form one run, so a write is also measured from LoadGlobalU8. An opcode five
    // places after it maps to the one five places after LoadStorageU8. Atomics have a distance of
    // their own.
    if (IsGlobalLoad(opcode) || IsGlobalWrite(opcode)) {
        return shifted(opcode, Opcode::LoadGlobalU8, Opcode::LoadStorageU8);
    }
    if (IsGlobalAtomic(opcode)) {
        return shifted(opcode, Opcode::GlobalAtomicIAdd32, Opcode::StorageAtomicIAdd32);
    }
    throw InvalidArgument("Invalid global memory opcode {}", opcode);
}

// Low 32 bits of an address before the constant is added, together with that constant. Keeping
// them apart lets Track search the value while StorageOffset applies the addition later.
struct LowAddrInfo {
    IR::U32 value;
    s32 imm_offset;
};

// The low word of a 64-bit address built as Pack(Construct(low, high)),
// optionally plus a constant.
std::optional<LowAddrInfo> TrackLowAddress(IR::Inst* inst) {
    // Peels one constant addition, then the pack, then takes the first element of the pair. Any
    // other shape yields nothing, including a constant address or an addition whose second operand
    // is not constant.
    const IR::U64 addr{inst->Arg(0)};
    if (addr.IsImmediate()) {
        return std::nullopt;
    }
    IR::Inst* addr_inst{addr.InstRecursive()};
    s32 imm_offset{0};
    if (addr_inst->GetOpcode() == Opcode::IAdd64) {
        const IR::U64 imm{addr_inst->Arg(1)};
        if (!imm.IsImmediate()) {
            return std::nullopt;
        }
        // Only the low word matters here, so truncation is enough: 0xFFFFFFFFFFFFFFF0 becomes -16.
        imm_offset = static_cast<s32>(static_cast<s64>(imm.U64()));
        const IR::U64 iadd_addr{addr_inst->Arg(0)};
        if (iadd_addr.IsImmediate()) {
            return std::nullopt;
        }
        addr_inst = iadd_addr.InstRecursive();
    }
    if (addr_inst->GetOpcode() == Opcode::PackUint2x32) {
        const IR::Value vector{addr_inst->Arg(0)};
        if (vector.IsImmediate()) {
            return std::nullopt;
        }
        addr_inst = vector.InstRecursive();
    }
    if (addr_inst->GetOpcode() != Opcode::CompositeConstructU32x2) {
        return std::nullopt;
    }
    return LowAddrInfo{.value = IR::U32{addr_inst->Arg(0)}, .imm_offset = imm_offset};
}

bool IsConstantValue(const IR::Value& value) {
    return value.IsImmediate();
}

// Searches the expression behind the low address word for a constant-buffer read at an acceptable,
// constant location. The two-word read counts as well, since an address fills two words. A null
// `bias` drops the limits on buffer index and range and leaves only the alignment rule.
std::optional<StorageBufferAddr> Track(const IR::Value& value, const Bias* bias) {
    return IR::BreadthFirstSearch(value, [bias](IR::Inst* inst) -> std::optional<StorageBufferAddr> {
        if (inst->GetOpcode() != Opcode::GetCbufU32 && inst->GetOpcode() != Opcode::GetCbufU32x2) {
            return std::nullopt;
        }
        const IR::Value index{inst->Arg(0)};
        const IR::Value offset{inst->Arg(1)};
        if (!IsConstantValue(index) || !IsConstantValue(offset)) {
            return std::nullopt;
        }
        const StorageBufferAddr addr{index.U32(), offset.U32()};
        // With NVN_BIAS, index 0 and offset 0x110 is accepted, while 0x700 lies past the end and
        // 0x118 is not a multiple of 16. The search without bias would accept 0x118, which is a
        // multiple of 8.
        if (bias == nullptr) {
            if (addr.offset % DESCRIPTOR_ALIGNMENT != 0) {
                return std::nullopt;
            }
        } else if (addr.offset % bias->alignment != 0 || addr.index != bias->index ||
                   addr.offset < bias->offset_begin || addr.offset >= bias->offset_end) {
            return std::nullopt;
        }
        return addr;
    });
}

// Only records the access. Rewriting has to wait because a buffer's index can still change while
// locations are being added.
void CollectStorageBuffers(IR::Block& block, IR::Inst& inst, StorageInfo& info) {
    const std::optional<LowAddrInfo> low_addr{TrackLowAddress(&inst)};
    if (!low_addr) {
        return;
    }
    // The strict search covers the whole expression before the loose one starts, so a location in
    // the driver's range is preferred to any other read that feeds the address.
    std::optional<StorageBufferAddr> storage_buffer{Track(low_addr->value, &NVN_BIAS)};
    if (!storage_buffer) {
        storage_buffer = Track(low_addr->value, nullptr);
        if (!storage_buffer) {
            LOG_WARNING(Shader, "Storage buffer failed to track, using global memory fallbacks");
            return;
        }
        LOG_WARNING(Shader, "Storage buffer tracked without bias, index {} offset {}",
                    storage_buffer->index, storage_buffer->offset);
    }
    // Atomics are not loads and therefore mark the buffer as written too.
    if (!IsGlobalLoad(inst.GetOpcode())) {
        info.writes.Insert(*storage_buffer);
    }
    info.set.Insert(*storage_buffer);
    info.to_replace.push_back(StorageInst{*storage_buffer, &inst, &block});
}

// The byte offset of the access within its buffer: the low address word
// minus the descriptor's address rounded down to the host's alignment.
IR::U32 StorageOffset(IR::Block& block, IR::Inst& inst, StorageBufferAddr buffer,
                      u64 min_alignment) {
    // Everything emitted here goes directly before the access, so the offset is ready when the
    // replacement uses it.
    IR::IREmitter ir{block, IR::Block::InstructionList::s_iterator_to(inst)};
    IR::U32 offset;
    if (const std::optional<LowAddrInfo> low_addr{TrackLowAddress(&inst)}) {
        offset = low_addr->value;
        if (low_addr->imm_offset != 0) {
            offset = IR::U32{ir.IAdd(offset, ir.Imm32(low_addr->imm_offset))};
        }
    } else {
        offset = IR::U32{ir.UConvert(32, IR::U64{inst.Arg(0)})};
    }
    const IR::U32 base{ir.GetCbuf(ir.Imm32(buffer.index), ir.Imm32(buffer.offset))};
    // Negating a power of two gives the mask: 0x100 becomes 0xFFFFFF00. A descriptor address
    // ending in 0x5010 is rounded to 0x5000, so an access at 0x5030 gets offset 0x30, not 0x20. An
    // alignment of 1 leaves the address unchanged.
    const u32 alignment_mask{static_cast<u32>(0U - static_cast<u32>(min_alignment))};
    const IR::U32 aligned_base{ir.BitwiseAnd(base, ir.Imm32(alignment_mask))};
    // The subtraction wraps, so a buffer that crosses a 4 GiB boundary still works: 0x00000010
    // minus 0xFFFFFFF0 is 0x20.
    return IR::U32{ir.ISub(offset, aligned_base)};
}

// Storage instructions take a buffer index and a byte offset in place of the address. Loads and
// atomics produce a result, so their uses move to the new instruction; a write has none and is
// invalidated instead, or the store would happen twice.
void Replace(IR::Block& block, IR::Inst& inst, const IR::U32& storage_index,
             const IR::U32& offset) {
    const Opcode new_opcode{GlobalToStorage(inst.GetOpcode())};
    const IR::Block::iterator it{IR::Block::InstructionList::s_iterator_to(inst)};
    if (IsGlobalLoad(inst.GetOpcode())) {
        const auto new_inst{block.PrependNewInst(it, new_opcode, {storage_index, offset})};
        inst.ReplaceUsesWith(IR::Value{&*new_inst});
    } else if (IsGlobalWrite(inst.GetOpcode())) {
        block.PrependNewInst(it, new_opcode, {storage_index, offset, inst.Arg(1)});
        inst.Invalidate();
    } else {
        const auto new_inst{block.PrependNewInst(it, new_opcode, {storage_index, offset, inst.Arg(1)})};
        inst.ReplaceUsesWith(IR::Value{&*new_inst});
    }
}
} // namespace

// Runs in two phases: all accesses are collected first, then descriptors are added and the
// accesses rewritten. Both the index of a buffer and whether it is written are known only after
// the last block has been seen.
void GlobalMemoryToStorageBufferPass(IR::Program& program, const HostTranslateInfo& host_info) {
    StorageInfo info;
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : block->Instructions()) {
            if (IsGlobalMemory(inst.GetOpcode())) {
                CollectStorageBuffers(*block, inst, info);
            }
        }
    }
    // Descriptors are appended in set order, the same order IndexOf counts in, so the index placed
    // in the code and the position in the list agree when the list starts empty.
    for (const StorageBufferAddr& addr : info.set.Items()) {
        AppendDescriptor(program.info.storage_descriptors,
                         StorageDescriptor{
                             .cbuf_index = addr.index,
                             .cbuf_offset = addr.offset,
                             .count = 1,
                             .is_written = info.writes.Contains(addr),
                         },
                         "storage buffers");
    }
    // Zero is treated as 1 because a mask built from 0 would be 0 and erase the descriptor's
    // address from the subtraction.
    const u64 alignment{host_info.min_ssbo_alignment == 0 ? 1 : host_info.min_ssbo_alignment};
    for (const StorageInst& storage_inst : info.to_replace) {
        const StorageBufferAddr buffer{storage_inst.storage_buffer};
        const IR::U32 index{IR::Value{info.set.IndexOf(buffer)}};
        const IR::U32 offset{StorageOffset(*storage_inst.block, *storage_inst.inst, buffer, alignment)};
        Replace(*storage_inst.block, *storage_inst.inst, index, offset);
    }
}

// Merges the storage descriptors of `source` into `base`. Existing entries keep their positions
// and new ones go through AppendDescriptor.
void JoinStorageInfo(Info& base, const Info& source) {
    for (const StorageDescriptor& desc : source.storage_descriptors) {
        // The written flag is left out of the comparison on purpose of merging: a buffer read on
        // one side and written on the other becomes a single entry marked as written.
        const auto it{std::ranges::find_if(base.storage_descriptors, [&](const StorageDescriptor& existing) {
            return existing.cbuf_index == desc.cbuf_index && existing.cbuf_offset == desc.cbuf_offset &&
                   existing.count == desc.count;
        })};
        if (it != base.storage_descriptors.end()) {
            it->is_written |= desc.is_written;
        } else {
            AppendDescriptor(base.storage_descriptors, desc, "storage buffers");
        }
    }
}

} // namespace Shader::Optimization

#include "common/address_space.h"

#include <algorithm>
#include <iterator>

#include "common/assert.h"

namespace Common {

namespace {

template <typename Block, typename VaType>
auto FirstAtOrAfter(std::vector<Block>& blocks, VaType address) {
    return std::lower_bound(blocks.begin(), blocks.end(), address,
                            [](const Block& block, VaType value) { return block.virt < value; });
}

} // namespace

template <std::unsigned_integral VaType, size_t AddressSpaceBits, typename ExtraBlockInfo>
FlatAddressSpaceMap<VaType, AddressSpaceBits, ExtraBlockInfo>::FlatAddressSpaceMap(
    VaType va_limit_)
    : blocks{Block{UnmappedVa, false, {}}}, va_limit{va_limit_} {}

// A range the list cannot hold is refused after its line is logged, so the
// list stays sorted and in bounds.
template <std::unsigned_integral VaType, size_t AddressSpaceBits, typename ExtraBlockInfo>
bool FlatAddressSpaceMap<VaType, AddressSpaceBits, ExtraBlockInfo>::CheckRange(
    VaType virt, VaType size, bool unmapping) const {
    if (size == 0) {
        return false;
    }
    const VaType virt_end = static_cast<VaType>(virt + size);
    if (virt_end == UnmappedVa) {
        if (unmapping) {
            ASSERT_MSG(false, "Trying to unmap a block before the VA start: virt_end: 0x{:X}",
                       virt_end);
        } else {
            ASSERT_MSG(false, "Trying to map a block before the VA start: virt_end: 0x{:X}",
                       virt_end);
        }
        return false;
    }
    // An end that wrapped is past the limit too; show it unwrapped when the
    // address type is narrower than 64 bits.
    const bool wrapped = virt_end < virt;
    if (wrapped || virt_end > va_limit) {
        const u64 shown_end = static_cast<u64>(virt) + static_cast<u64>(size);
        ASSERT_MSG(false,
                   "Trying to map a block past the VA limit: virt_end: 0x{:X}, va_limit: 0x{:X}",
                   shown_end, va_limit);
        return false;
    }
    return true;
}

template <std::unsigned_integral VaType, size_t AddressSpaceBits, typename ExtraBlockInfo>
void FlatAddressSpaceMap<VaType, AddressSpaceBits, ExtraBlockInfo>::MapLocked(
    VaType virt, bool in_use, VaType size, ExtraBlockInfo extra_info) {
    if (CheckRange(virt, size, false)) {
        Assign(virt, static_cast<VaType>(virt + size), in_use, extra_info);
    }
}

template <std::unsigned_integral VaType, size_t AddressSpaceBits, typename ExtraBlockInfo>
void FlatAddressSpaceMap<VaType, AddressSpaceBits, ExtraBlockInfo>::UnmapLocked(VaType virt,
                                                                               VaType size) {
    if (CheckRange(virt, size, true)) {
        Assign(virt, static_cast<VaType>(virt + size), false, {});
    }
}

// Replaces every boundary inside [virt, end) by one block starting at virt;
// when no boundary sits at end, the run cut there goes on from end with the
// value it had. Each mapping keeps its own block, so adjacent in-use blocks
// stay apart; free neighbours are joined.
template <std::unsigned_integral VaType, size_t AddressSpaceBits, typename ExtraBlockInfo>
void FlatAddressSpaceMap<VaType, AddressSpaceBits, ExtraBlockInfo>::Assign(
    VaType virt, VaType end, bool in_use, ExtraBlockInfo extra_info) {
    auto first = FirstAtOrAfter(blocks, virt);
    const auto end_successor = FirstAtOrAfter(blocks, end);
    const bool needs_tail = end_successor == blocks.end() || end_successor->virt != end;
    // The first block starts at 0 < end, so the end predecessor exists.
    Block tail = *std::prev(end_successor);
    tail.virt = end;

    const size_t index = static_cast<size_t>(first - blocks.begin());
    first = blocks.erase(first, end_successor);
    first = blocks.insert(first, Block{virt, in_use, extra_info});
    if (needs_tail) {
        blocks.insert(std::next(first), tail);
    }
    JoinFreeAround(index);
}

// Two free blocks are never adjacent: the later one of a free pair among
// the blocks next to `index` goes.
template <std::unsigned_integral VaType, size_t AddressSpaceBits, typename ExtraBlockInfo>
void FlatAddressSpaceMap<VaType, AddressSpaceBits, ExtraBlockInfo>::JoinFreeAround(size_t index) {
    size_t i = std::max<size_t>(index, 1);
    size_t stop = index + 3;
    while (i < blocks.size() && i < stop) {
        if (!blocks[i - 1].in_use && !blocks[i].in_use) {
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
            --stop;
        } else {
            ++i;
        }
    }
}

template <std::unsigned_integral VaType, size_t AddressSpaceBits>
FlatAllocator<VaType, AddressSpaceBits>::FlatAllocator(VaType virt_start_, VaType va_limit_)
    : Base{va_limit_}, virt_start{virt_start_}, current_linear_alloc_end{virt_start_} {}

// The linear path starts at the linear pointer and the search of the gaps at
// the start of the space; both take only free runs, so a range reserved by
// AllocateFixed at the linear pointer is never handed out again.
template <std::unsigned_integral VaType, size_t AddressSpaceBits>
VaType FlatAllocator<VaType, AddressSpaceBits>::Allocate(VaType size) {
    std::scoped_lock lock{this->block_mutex};
    if (size == 0) {
        return 0;
    }
    VaType start = FirstFit(current_linear_alloc_end, size);
    if (start != 0) {
        current_linear_alloc_end = static_cast<VaType>(start + size);
    } else {
        start = FirstFit(virt_start, size);
    }
    if (start != 0) {
        this->MapLocked(start, true, size);
    }
    return start;
}

template <std::unsigned_integral VaType, size_t AddressSpaceBits>
VaType FlatAllocator<VaType, AddressSpaceBits>::FirstFit(VaType from, VaType size) const {
    const auto& list = this->blocks;
    from = std::max({from, virt_start, VaType{1}});
    auto it = std::upper_bound(list.begin(), list.end(), from,
                               [](VaType value, const auto& block) { return value < block.virt; });
    // The first block starts at 0 <= from, so the block holding `from` exists.
    for (--it; it != list.end(); ++it) {
        if (it->in_use) {
            continue;
        }
        const auto next = std::next(it);
        const VaType run_end = next == list.end() ? this->va_limit : next->virt;
        const VaType candidate = std::max(it->virt, from);
        if (candidate < run_end && run_end - candidate >= size) {
            return candidate;
        }
    }
    return 0;
}

template <std::unsigned_integral VaType, size_t AddressSpaceBits>
void FlatAllocator<VaType, AddressSpaceBits>::AllocateFixed(VaType virt, VaType size) {
    std::scoped_lock lock{this->block_mutex};
    this->MapLocked(virt, true, size);
}

template <std::unsigned_integral VaType, size_t AddressSpaceBits>
void FlatAllocator<VaType, AddressSpaceBits>::Free(VaType virt, VaType size) {
    std::scoped_lock lock{this->block_mutex};
    this->UnmapLocked(virt, size);
}

template class FlatAddressSpaceMap<u32, 32>;
template class FlatAddressSpaceMap<u64, 34>;
template class FlatAllocator<u32, 32>;
template class FlatAllocator<u64, 34>;

} // namespace Common

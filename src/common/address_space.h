// A flat map of an address space as a sorted list of boundaries, each
// starting a run that is in use or free, and an allocator of address
// ranges on it: a linear pointer for the common case, a first-fit search of
// the free runs when the linear path finds no room.
#pragma once

#include <concepts>
#include <cstddef>
#include <mutex>
#include <vector>

#include "common/common_types.h"

namespace Common {

struct EmptyStruct {};

template <std::unsigned_integral VaType, size_t AddressSpaceBits,
          typename ExtraBlockInfo = EmptyStruct>
class FlatAddressSpaceMap {
public:
    // The address no range may start at; the first block always starts here.
    static constexpr VaType UnmappedVa = 0;

    struct Block {
        VaType virt = UnmappedVa;
        bool in_use = false;
        [[no_unique_address]] ExtraBlockInfo extra_info{};
    };

    explicit FlatAddressSpaceMap(VaType va_limit);

    // Marks [virt, virt + size) in use, splitting the runs it cuts. Expects
    // the caller to hold `block_mutex`.
    void MapLocked(VaType virt, bool in_use, VaType size, ExtraBlockInfo extra_info = {});
    // Marks [virt, virt + size) free and joins it with free neighbours.
    void UnmapLocked(VaType virt, VaType size);

    [[nodiscard]] const std::vector<Block>& GetBlocks() const {
        return blocks;
    }
    [[nodiscard]] VaType GetVALimit() const {
        return va_limit;
    }

    std::mutex block_mutex;

protected:
    std::vector<Block> blocks;
    VaType va_limit;

private:
    bool CheckRange(VaType virt, VaType size, bool unmapping) const;
    void Assign(VaType virt, VaType end, bool in_use, ExtraBlockInfo extra_info);
    void JoinFreeAround(size_t index);
};

template <std::unsigned_integral VaType, size_t AddressSpaceBits>
class FlatAllocator : public FlatAddressSpaceMap<VaType, AddressSpaceBits> {
    using Base = FlatAddressSpaceMap<VaType, AddressSpaceBits>;

public:
    explicit FlatAllocator(VaType virt_start, VaType va_limit = VaMaximum);

    // The start of a fresh range of `size`, or 0 when none fits.
    [[nodiscard]] VaType Allocate(VaType size);
    void AllocateFixed(VaType virt, VaType size);
    void Free(VaType virt, VaType size);

    [[nodiscard]] VaType GetVAStart() const {
        return virt_start;
    }

    static constexpr VaType VaMaximum = static_cast<VaType>(
        AddressSpaceBits >= sizeof(VaType) * 8 ? ~VaType{0}
                                               : (VaType{1} << (AddressSpaceBits % (sizeof(VaType) * 8))) - 1);

private:
    // The lowest start at or after `from` of a free run of `size`, or 0.
    VaType FirstFit(VaType from, VaType size) const;

    VaType virt_start;
    // Just past the last range the linear path handed out.
    VaType current_linear_alloc_end;
};

extern template class FlatAddressSpaceMap<u32, 32>;
extern template class FlatAddressSpaceMap<u64, 34>;
extern template class FlatAllocator<u32, 32>;
extern template class FlatAllocator<u64, 34>;

} // namespace Common

// The part of a cached buffer that the generic buffer cache reads and
// writes; a renderer's buffer type derives from it and adds its host
// object. Buffers cover device address ranges; the null buffer (slot 0)
// covers nothing.
#pragma once

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "common/slot_vector.h"

namespace VideoCommon {

using BufferId = Common::SlotId;
constexpr BufferId NULL_BUFFER_ID{0};

// Tag of the null buffer's constructors.
struct NullBufferParams {};

// One buffer copy of the cache and its runtime.
struct BufferCopy {
    u64 src_offset;
    u64 dst_offset;
    u64 size;
};

// Consecutive vertex or transform-feedback bindings handed to the runtime
// in one command: slots [min_index, max_index).
template <typename Buffer>
struct HostBindings {
    static constexpr u32 CAPACITY = 32;
    boost::container::small_vector<Buffer*, CAPACITY> buffers;
    boost::container::small_vector<u64, CAPACITY> offsets;
    boost::container::small_vector<u64, CAPACITY> sizes;
    boost::container::small_vector<u64, CAPACITY> strides;
    u32 min_index = 0;
    u32 max_index = 0;
};

class BufferBase {
public:
    static constexpr u32 PICKED_FLAG = 1u << 0;
    static constexpr u64 NO_USAGE_ITEM = ~u64{0};

    BufferBase(u64 device_address_, u64 size_) : device_address{device_address_}, byte_size{size_} {}
    explicit BufferBase(NullBufferParams) {}

    u64 DeviceAddress() const {
        return device_address;
    }
    u64 SizeBytes() const {
        return byte_size;
    }
    u64 EndAddress() const {
        return device_address + byte_size;
    }
    bool IsInBounds(u64 address, u64 size) const {
        return device_address <= address && address + size <= EndAddress();
    }
    bool Overlaps(u64 address, u64 size) const {
        return address < EndAddress() && device_address < address + size;
    }
    // Offset of a device address inside the buffer, as 32 bits.
    u32 Offset(u64 address) const {
        return static_cast<u32>(address - device_address);
    }

    bool IsPicked() const {
        return (flags & PICKED_FLAG) != 0;
    }
    void Pick() {
        flags |= PICKED_FLAG;
    }
    void Unpick() {
        flags &= ~PICKED_FLAG;
    }

    u64 device_address = 0;
    u32 flags = 0;
    s32 stream_score = 0;
    u64 usage_item = NO_USAGE_ITEM;
    u64 byte_size = 0;
    // Runtime tick current when the buffer was last marked GPU-written.
    u64 gpu_write_tick = 0;
};

} // namespace VideoCommon

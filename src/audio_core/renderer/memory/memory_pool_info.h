// One region of the game's memory handed to the renderer, and where the DSP
// sees it. Mapping is the identity here: a mapped pool's DSP address is its
// CPU address.
#pragma once

#include "common/common_types.h"

namespace AudioCore::Renderer {

class MemoryPoolInfo {
public:
    enum class Location : u32 {
        CPU = 1,
        DSP = 2,
    };

    // Requested and reached states of the update records.
    enum class State : u32 {
        Invalid = 0,
        Aquired = 1,
        RequestDetach = 2,
        Detached = 3,
        RequestAttach = 4,
        Attached = 5,
        Released = 6,
    };

    // The outcome of one pool's update.
    enum class ResultState : u32 {
        Success = 0,
        BadParam = 1,
        MapFailed = 2,
        InUse = 3,
    };

    explicit MemoryPoolInfo(Location location_ = Location::DSP) : location(location_) {}

    u64 GetCpuAddress() const { return cpu_address; }
    u64 GetDspAddress() const { return dsp_address; }
    u64 GetSize() const { return size; }
    Location GetLocation() const { return location; }
    bool IsUsed() const { return used; }

    void SetCpuAddress(u64 address, u64 size_) {
        cpu_address = address;
        size = size_;
    }
    void SetDspAddress(u64 address) { dsp_address = address; }
    void SetUsed(bool used_) { used = used_; }

    bool IsMapped() const { return dsp_address != 0; }

    // The range lies inside the pool. Computed without wrapping, so that a
    // range running past the top of the address space is never inside.
    bool Contains(u64 address, u64 size_) const {
        return address >= cpu_address && size_ <= size && address - cpu_address <= size - size_;
    }

    // The DSP address of a contained range of a mapped pool, else 0.
    u64 Translate(u64 address, u64 size_) const {
        if (!Contains(address, size_) || dsp_address == 0) {
            return 0;
        }
        return address - cpu_address + dsp_address;
    }

private:
    u64 cpu_address{};
    u64 dsp_address{};
    u64 size{};
    Location location;
    bool used{};
};

} // namespace AudioCore::Renderer

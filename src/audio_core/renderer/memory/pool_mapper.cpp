/*
 * Matches buffers to pools by a linear search over the pool array and moves pools between attached
 * and detached, with a nonzero DSP address as the mark of a mapped pool. TryAttachBuffer resets an
 * AddressInfo and reports an error when no pool matches, while FillDspAddr repeats the search for
 * an address already stored. With force mapping on, a nonzero address outside the pools becomes
 * its own DSP address. Update refuses to detach a pool whose used flag is set, and ClearUseState
 * drops that flag across an array.
 */
#include "audio_core/renderer/memory/pool_mapper.h"

#include "audio_core/errors.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

constexpr u64 kPageSize = 0x1000;

bool IsKnownLocation(MemoryPoolInfo::Location location) {
    return location == MemoryPoolInfo::Location::CPU || location == MemoryPoolInfo::Location::DSP;
}

} // namespace

PoolMapper::PoolMapper(Kernel::KProcess* process_, bool force_map)
    : process(process_), force_mapping(force_map) {}

PoolMapper::PoolMapper(Kernel::KProcess* process_, MemoryPoolInfo* pools_, u64 pool_count_, bool force_map)
    : process(process_), pools(pools_), pool_count(pool_count_), force_mapping(force_map) {}

void PoolMapper::ClearUseState(MemoryPoolInfo* pools_, u64 count) {
    for (u64 i = 0; i < count; ++i) {
        pools_[i].SetUsed(false);
    }
}

// The first match in array order wins, and the whole buffer must fit. A pool at 0x10000 of size
// 0x2000 holds 0x1000 bytes at 0x11000 but not 0x1001 bytes there. Whether the pool is mapped is
// not checked.
MemoryPoolInfo* PoolMapper::FindMemoryPool(MemoryPoolInfo* pools_, u64 count, u64 address, u64 size) {
    for (u64 i = 0; i < count; ++i) {
        if (pools_[i].Contains(address, size)) {
            return &pools_[i];
        }
    }
    return nullptr;
}

MemoryPoolInfo* PoolMapper::FindMemoryPool(u64 address, u64 size) const {
    return FindMemoryPool(pools, pool_count, address, size);
}

bool PoolMapper::TryAttachBuffer(ErrorInfo& error, AddressInfo& info, u64 address, u64 size) const {
    info.Setup(address, size);
    if (address == 0) {
        error = {ResultInvalidAddressInfo, 0, 0};
        return force_mapping;
    }
    if (MemoryPoolInfo* pool = FindMemoryPool(address, size)) {
        info.SetPool(pool);
        error = {};
        return true;
    }
    if (force_mapping) {
        info.SetForceMappedDspAddress(address);
    }
    // Reached with force mapping too, so the error is filled in even when the result is true.
    error = {ResultInvalidAddressInfo, 0, address};
    return force_mapping;
}

bool PoolMapper::FillDspAddr(AddressInfo& info) const {
    return FillDspAddr(info, pools, pool_count);
}

bool PoolMapper::FillDspAddr(AddressInfo& info, MemoryPoolInfo* pools_, u64 count) const {
    if (info.GetCpuAddress() == 0) {
        info.SetPool(nullptr);
        return false;
    }
    if (MemoryPoolInfo* pool = FindMemoryPool(pools_, count, info.GetCpuAddress(), info.GetSize())) {
        info.SetPool(pool);
        return true;
    }
    // The result stays false even when the forced address is stored here.
    if (force_mapping) {
        info.SetForceMappedDspAddress(info.GetCpuAddress());
    } else {
        info.SetPool(nullptr);
    }
    return false;
}

bool PoolMapper::Map(MemoryPoolInfo& pool) const {
    if (!IsKnownLocation(pool.GetLocation())) {
        LOG_WARNING(Service_Audio, "Invalid MemoryPoolInfo location={}!", static_cast<u32>(pool.GetLocation()));
        return false;
    }
    pool.SetDspAddress(pool.GetCpuAddress());
    return true;
}

bool PoolMapper::Map(u32, u64, u64) const {
    return true;
}

bool PoolMapper::Unmap(MemoryPoolInfo& pool) const {
    // Clearing the range along with the DSP address keeps later searches from matching this pool
    // for a nonzero address.
    pool.SetCpuAddress(0, 0);
    pool.SetDspAddress(0);
    return true;
}

bool PoolMapper::Unmap(u32, u64, u64) const {
    return true;
}

Kernel::KProcess* PoolMapper::GetProcessHandle(const MemoryPoolInfo& pool) const {
    switch (pool.GetLocation()) {
    case MemoryPoolInfo::Location::CPU:
        return process;
    case MemoryPoolInfo::Location::DSP:
        return nullptr;
    }
    LOG_WARNING(Service_Audio, "Invalid MemoryPoolInfo location!");
    return nullptr;
}

MemoryPoolInfo::ResultState PoolMapper::Update(MemoryPoolInfo& pool, const InParameter& in, OutStatus& out) const {
    using State = MemoryPoolInfo::State;
    using Result = MemoryPoolInfo::ResultState;
    const auto requested = static_cast<State>(in.state);
    // Other states count as success and leave the pool and the out state untouched.
    if (requested != State::RequestDetach && requested != State::RequestAttach) {
        return Result::Success;
    }
    // A size of 0x1800 fails here, as it leaves 0x800 past a whole page.
    if (in.address == 0 || in.size == 0 || in.address % kPageSize != 0 || in.size % kPageSize != 0) {
        return Result::BadParam;
    }
    if (requested == State::RequestDetach) {
        // A detach must name the pool's exact range, not a part of it.
        if (pool.GetCpuAddress() != in.address || pool.GetSize() != in.size) {
            return Result::BadParam;
        }
        if (pool.IsUsed()) {
            return Result::InUse;
        }
        Unmap(pool);
        out.state = static_cast<u32>(State::Detached);
        return Result::Success;
    }
    pool.SetCpuAddress(in.address, in.size);
    Map(pool);
    // Map refuses only an unknown location; the range is then withdrawn so that searches don't
    // find it.
    if (!pool.IsMapped()) {
        pool.SetCpuAddress(0, 0);
        return Result::MapFailed;
    }
    out.state = static_cast<u32>(State::Attached);
    return Result::Success;
}

bool PoolMapper::InitializeSystemPool(MemoryPoolInfo& pool, const u8* data, u64 size) const {
    switch (pool.GetLocation()) {
    case MemoryPoolInfo::Location::CPU:
        return false;
    case MemoryPoolInfo::Location::DSP:
        // The data pointer serves as both addresses, without the page checks Update makes.
        pool.SetCpuAddress(reinterpret_cast<u64>(data), size);
        pool.SetDspAddress(pool.GetCpuAddress());
        return true;
    }
    LOG_WARNING(Service_Audio, "Invalid MemoryPoolInfo location={}!", static_cast<u32>(pool.GetLocation()));
    return false;
}

} // namespace AudioCore::Renderer

// Attaches the game's buffers to the memory pools that hold them, maps and
// unmaps pools and carries out the pools' attach and detach requests. A
// short-lived view over the renderer's pool array.
#pragma once

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/memory/address_info.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "common/common_types.h"

namespace Kernel {
class KProcess;
}

namespace AudioCore::Renderer {

class PoolMapper {
public:
    using InParameter = ZuntMemoryPoolInParameter;
    using OutStatus = ZuntMemoryPoolOutStatus;
    using ErrorInfo = BehaviorInfo::ErrorInfo;

    PoolMapper(Kernel::KProcess* process, bool force_map);
    PoolMapper(Kernel::KProcess* process, MemoryPoolInfo* pools, u64 pool_count, bool force_map);

    static void ClearUseState(MemoryPoolInfo* pools, u64 count);

    bool TryAttachBuffer(ErrorInfo& error, AddressInfo& info, u64 address, u64 size) const;
    bool FillDspAddr(AddressInfo& info) const;
    bool FillDspAddr(AddressInfo& info, MemoryPoolInfo* pools, u64 count) const;

    MemoryPoolInfo* FindMemoryPool(u64 address, u64 size) const;
    static MemoryPoolInfo* FindMemoryPool(MemoryPoolInfo* pools, u64 count, u64 address, u64 size);

    bool Map(MemoryPoolInfo& pool) const;
    bool Map(u32 handle, u64 address, u64 size) const;
    bool Unmap(MemoryPoolInfo& pool) const;
    bool Unmap(u32 handle, u64 address, u64 size) const;

    Kernel::KProcess* GetProcessHandle(const MemoryPoolInfo& pool) const;
    bool IsForceMapEnabled() const { return force_mapping; }
    // Nothing to undo: buffers are never mapped one by one here.
    void ForceUnmapPointer(const AddressInfo&) const {}

    MemoryPoolInfo::ResultState Update(MemoryPoolInfo& pool, const InParameter& in, OutStatus& out) const;
    bool InitializeSystemPool(MemoryPoolInfo& pool, const u8* data, u64 size) const;

private:
    Kernel::KProcess* process;
    MemoryPoolInfo* pools{};
    u64 pool_count{};
    bool force_mapping;
};

} // namespace AudioCore::Renderer

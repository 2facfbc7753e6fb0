// One buffer of the game's memory and the pool that holds it.
#pragma once

#include "audio_core/renderer/memory/memory_pool_info.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class AddressInfo {
public:
    AddressInfo() = default;
    AddressInfo(u64 cpu_address_, u64 size_) : cpu_address(cpu_address_), size(size_) {}

    void Setup(u64 cpu_address_, u64 size_) {
        cpu_address = cpu_address_;
        size = size_;
        memory_pool = nullptr;
        dsp_address = 0;
    }

    u64 GetCpuAddress() const { return cpu_address; }
    u64 GetSize() const { return size; }
    MemoryPoolInfo* GetMemoryPool() const { return memory_pool; }
    void SetPool(MemoryPoolInfo* pool) { memory_pool = pool; }
    // Set only by force mapping.
    u64 GetForceMappedDspAddress() const { return dsp_address; }
    void SetForceMappedDspAddress(u64 address) { dsp_address = address; }

    bool HasMappedMemoryPool() const { return memory_pool != nullptr && memory_pool->IsMapped(); }

    // The buffer's DSP address as a command record names it: through its
    // pool when the pool is mapped (marking the pool used when asked), else
    // the force-mapped address.
    u64 GetReference(bool mark_in_use) const {
        if (!HasMappedMemoryPool()) {
            return dsp_address;
        }
        if (mark_in_use) {
            memory_pool->SetUsed(true);
        }
        return memory_pool->Translate(cpu_address, size);
    }

private:
    u64 cpu_address{};
    u64 size{};
    MemoryPoolInfo* memory_pool{};
    u64 dsp_address{};
};

} // namespace AudioCore::Renderer

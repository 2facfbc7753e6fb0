/*
 * Reserves syncpoints for channels and tests thresholds, on one table built at the first
 * Syncpoints() call.
 */
#include "services/nvdrv/syncpoints.h"

#include "rt.h"

namespace rt::nvdrv {

SyncpointTable::SyncpointTable() {
    // Held by the system: never handed to a channel.
    for (const uint32_t id : {12u, 54u, 55u}) entries[id].reserved = true;
    for (const uint32_t id : {26u, 27u}) entries[id] = {0, 0, true, true};
}

bool SyncpointTable::Reached(uint32_t id, uint32_t threshold) const {
    const SyncpointInfo& entry = entries[id];
    // The signed difference keeps the order right when the counter wraps past zero.
    if (entry.client_managed) return static_cast<int32_t>(entry.value - threshold) >= 0;
    // Unreached means value < threshold <= max. With value 5 and max 10, threshold 7 compares 3 >=
    // 0xfffffffe, false; 12, beyond all submitted work, counts as reached.
    return entry.max - threshold >= entry.value - threshold;
}

uint32_t SyncpointTable::AllocateForChannel() {
    for (uint32_t id = 1; id < kSyncpointCount; ++id) {
        if (entries[id].reserved) continue;
        entries[id].reserved = true;
        entries[id].client_managed = false;
        return id;
    }
    Fatal("nvdrv: out of syncpoints");
}

SyncpointTable& Syncpoints() {
    static SyncpointTable table;
    return table;
}

} // namespace rt::nvdrv

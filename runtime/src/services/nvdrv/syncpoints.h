// The nvdrv side's record of the 192 host1x syncpoints: the last host value
// seen, the value all submitted work will reach, and who owns each entry.
// Process-wide; used under the runtime's global lock.
#pragma once

#include <array>
#include <cstdint>

namespace rt::nvdrv {

inline constexpr uint32_t kSyncpointCount = 192;

struct SyncpointInfo {
    uint32_t value = 0;
    uint32_t max = 0;
    bool reserved = false;
    bool client_managed = false;
};

class SyncpointTable {
public:
    SyncpointTable();

    // Whether threshold has been reached on entry id (id below 192).
    bool Reached(uint32_t id, uint32_t threshold) const;
    // Takes the first free entry from 1 up for a channel; fatal "nvdrv: out
    // of syncpoints" when none is left.
    uint32_t AllocateForChannel();

    std::array<SyncpointInfo, kSyncpointCount> entries{};
};

SyncpointTable& Syncpoints();

} // namespace rt::nvdrv

// NVN syncs and events. A sync names one submission of one queue (the
// queue and its timeline value) and is complete once that queue has
// retired it; an event is a 32-bit word in a memory pool that command
// lists and the CPU set or add to. The submit path applies the fence and
// wait records through the hooks below.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nvn/object.h"

namespace rt::nvn {

class Queue;

// Guarded by the sync lock. The fencing queue is not owned: a wait takes
// it from here while it lives, and a queue that went (finalized, with all
// its work retired) completes the sync.
class Sync final : public Object {
public:
    uint64_t guest_address = 0;
    bool signalled = false;
    std::weak_ptr<Queue> queue; // empty until fenced
    uint64_t value = 0;
};

class Event final : public Object {
public:
    uint64_t guest_address = 0;
    uint64_t pool = 0;
    int64_t offset = 0;
    uint64_t storage = 0;
};

// nvnSyncWait's answers.
inline constexpr uint32_t kSyncAlreadySignalled = 0;
inline constexpr uint32_t kSyncConditionSatisfied = 1;
inline constexpr uint32_t kSyncTimeoutExpired = 2;
inline constexpr uint32_t kSyncFailed = 3;

// Fence records of a submitted part: every address still holding a sync
// now names {queue, value}. The caller holds the queue's mutex.
void FenceSyncs(Queue& queue, const std::vector<uint64_t>& addresses, uint64_t value);

// A wait record met while translating a part of `queue`: a sync fenced by
// another queue adds {that queue, value} to `waits`.
void WaitSyncRecord(Queue& queue, uint64_t address, std::vector<std::pair<std::shared_ptr<Queue>, uint64_t>>& waits);

// A queue being finalized has retired all its work: its syncs become
// signalled, so no sync points at it any more.
void SignalSyncsOf(const Queue* queue);

// Sets a sync signalled from the host side (the window hands out a texture).
void SignalSyncOnHost(uint64_t sync);

} // namespace rt::nvn

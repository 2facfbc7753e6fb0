// Phase timing of the region edits (RT_MEM_STATS): every 500th merged map
// and every 500th range unmap logs the sums of the last 500 and starts over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace rt::memstats {

// True when RT_MEM_STATS is set, non-empty and does not begin with "0";
// read once.
bool On();

// Nanoseconds on the steady clock (0 when statistics are off).
inline int64_t Now() {
    return On() ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()
                : 0;
}

enum MapPhase { kMapLock, kMapInsert, kMapCommit, kMapPages, kMapMerge, kMapPhases };
enum UnmapPhase { kUnmapLock, kUnmapRegions, kUnmapPages, kUnmapDevice, kUnmapZero, kUnmapPhases };

void AddMap(MapPhase phase, int64_t ns);
// One merged map done; logs every 500th with the region count.
void CountMergedMap(size_t regions);

void AddUnmap(UnmapPhase phase, int64_t ns);
// One range unmap of bytes done; logs every 500th with the region count.
void CountUnmap(uint64_t bytes, size_t regions);

} // namespace rt::memstats

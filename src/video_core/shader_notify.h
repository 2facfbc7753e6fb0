// Counters of the shader (pipeline) builds of the renderer, owned by the GPU:
// the pipelines add to one when their build is queued or starts and to the
// other when it ends, whether it succeeded or not, from any thread; whoever
// shows build progress reads how many are still running.
#pragma once

#include <atomic>

#include "common/common_types.h"

namespace ZirerOvod {

class ShaderNotify {
public:
    void MarkShaderBuilding() noexcept { builds_started.fetch_add(1); }
    void MarkShaderComplete() noexcept { builds_completed.fetch_add(1); }

    u64 BuildsStarted() const noexcept { return builds_started.load(); }
    u64 BuildsCompleted() const noexcept { return builds_completed.load(); }

    // Builds started and not yet ended. The completed count is read first:
    // every completion it includes follows its own start, so the started
    // count read after it is never the smaller one and the difference never
    // wraps. Builds that start and end between the two reads are still
    // counted as running by this reading.
    u64 ShadersBuilding() const noexcept {
        const u64 completed = builds_completed.load();
        const u64 started = builds_started.load();
        return started - completed;
    }

private:
    std::atomic<u64> builds_started{0};
    std::atomic<u64> builds_completed{0};
};

} // namespace ZirerOvod

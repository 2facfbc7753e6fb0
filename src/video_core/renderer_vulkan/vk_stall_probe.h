// Process-wide timing probe of renderer stalls. When the environment
// variable "ZUNT_STALL_PROBE" is set, not empty and not starting with '0',
// instrumented scopes add their wall time to the counters below, and every
// present takes and clears them; a present that came more than 100 ms after
// the previous one on its thread logs one line breaking the interval down.
// Off, a scope reads the cached switch and nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "common/common_types.h"
#include "common/logging/log.h"

namespace Vulkan::StallProbe {

// Read once per process, on first use; later changes of the environment
// have no effect.
inline bool Enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ZUNT_STALL_PROBE");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    return enabled;
}

// Nanosecond totals end in _ns, the others count events. Scopes of several
// threads overlap, so the totals of one interval may add up to more than it.
inline std::atomic<u64> gpu_idle_ns{0};           // GPU thread waiting for work
inline std::atomic<u64> sched_wait_ns{0};         // Scheduler::WaitWorker
inline std::atomic<u64> frame_wait_ns{0};         // waits for a present frame's fence
inline std::atomic<u64> draw_ns{0};               // whole draws
inline std::atomic<u64> draw_count{0};
inline std::atomic<u64> draw_flush_ns{0};         // hand-over and cache flush at a draw's start
inline std::atomic<u64> pipeline_lookup_ns{0};    // finding the draw's pipeline
inline std::atomic<u64> pipeline_configure_ns{0}; // configuring it
inline std::atomic<u64> draw_record_ns{0};        // dynamic state and the draw command
inline std::atomic<u64> acquire_ns{0};            // vkAcquireNextImageKHR
inline std::atomic<u64> present_ns{0};            // vkQueuePresentKHR
inline std::atomic<u64> build_wait_ns{0};         // waits for unfinished pipeline builds
inline std::atomic<u64> build_wait_count{0};
inline std::atomic<u64> shader_translate_ns{0};   // translating a pipeline's stages
inline std::atomic<u64> shader_emit_ns{0};        // emitting their SPIR-V
inline std::atomic<u64> shader_count{0};
inline std::atomic<u64> pipeline_build_ns{0};     // building Vulkan pipelines
inline std::atomic<u64> pipeline_build_count{0};

// Adds the time from its construction to its destruction to a nanosecond
// counter, and one to a count counter when given. Reads no clock when the
// probe is off.
struct Accum {
    explicit Accum(std::atomic<u64>* ns_counter, std::atomic<u64>* count_counter = nullptr)
        : ns{ns_counter}, count{count_counter}, active{Enabled()} {
        if (active) {
            start = std::chrono::steady_clock::now();
        }
    }
    ~Accum() {
        if (!active) {
            return;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ns->fetch_add(static_cast<u64>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
        if (count != nullptr) {
            count->fetch_add(1);
        }
    }
    Accum(const Accum&) = delete;
    Accum& operator=(const Accum&) = delete;

    std::atomic<u64>* ns;
    std::atomic<u64>* count;
    bool active;
    std::chrono::steady_clock::time_point start{};
};

// The report of one present at `now` (the form without it reads the clock;
// tests give their own times).
inline void ReportFrame(std::chrono::steady_clock::time_point now) {
    if (!Enabled()) {
        return;
    }
    thread_local std::chrono::steady_clock::time_point last_present{};
    const auto take = [](std::atomic<u64>& counter) { return counter.exchange(0); };
    const u64 build_wait = take(build_wait_ns);
    const u64 build_waits = take(build_wait_count);
    const u64 acquire = take(acquire_ns);
    const u64 present = take(present_ns);
    const u64 frame_wait = take(frame_wait_ns);
    const u64 gpu_idle = take(gpu_idle_ns);
    const u64 draw = take(draw_ns);
    const u64 draws = take(draw_count);
    const u64 sched_wait = take(sched_wait_ns);
    const u64 shader_translate = take(shader_translate_ns);
    const u64 shader_emit = take(shader_emit_ns);
    const u64 shaders = take(shader_count);
    const u64 pipeline_build = take(pipeline_build_ns);
    const u64 pipeline_builds = take(pipeline_build_count);
    const u64 draw_flush = take(draw_flush_ns);
    const u64 lookup = take(pipeline_lookup_ns);
    const u64 configure = take(pipeline_configure_ns);
    const u64 record = take(draw_record_ns);
    const auto ms = [](u64 nanoseconds) { return static_cast<double>(nanoseconds) * 1e-6; };
    const s64 interval =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_present).count();
    if (last_present != std::chrono::steady_clock::time_point{} && interval > 100'000'000) {
        LOG_INFO(Render_Vulkan,
                 "STALL present_interval={:.1f}ms completed_scope_totals(overlap_possible): "
                 "gpu_idle={:.1f}ms draw={:.1f}ms(n={}) sched_wait={:.1f}ms "
                 "build_wait={:.1f}ms(n={}) shader_translate={:.1f}ms shader_emit={:.1f}ms(n={}) "
                 "pipeline_build={:.1f}ms(n={}) draw_flush={:.1f}ms lookup={:.1f}ms "
                 "configure={:.1f}ms record={:.1f}ms acquire={:.1f}ms present={:.1f}ms "
                 "frame_wait={:.1f}ms",
                 ms(static_cast<u64>(interval)), ms(gpu_idle), ms(draw), draws, ms(sched_wait), ms(build_wait),
                 build_waits, ms(shader_translate), ms(shader_emit), shaders, ms(pipeline_build),
                 pipeline_builds, ms(draw_flush), ms(lookup), ms(configure), ms(record),
                 ms(acquire), ms(present), ms(frame_wait));
    }
    last_present = now;
}

// Called after each present, on the presenting thread.
inline void ReportFrame() {
    ReportFrame(std::chrono::steady_clock::now());
}

} // namespace Vulkan::StallProbe

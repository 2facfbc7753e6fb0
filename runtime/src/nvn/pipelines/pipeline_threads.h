// Where graphics pipelines are built: the wait policy, the per-frame wait
// budget, the builder threads that take queued builds and the optimiser
// thread that re-links linked pipelines with link-time optimisation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "nvn/objects/device.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"

namespace rt::nvn {

struct WaitPolicy {
    uint32_t workers = 0; // 0: every pipeline is built on the draw's thread
    int32_t wait_ms = -1; // negative: a draw waits until its pipeline is built
};

// The policy for a hardware thread count and the switches' values (null
// when unset), with the line that announces it.
WaitPolicy WaitPolicyFor(uint32_t hardware_threads, const char* sync, const char* threads, const char* wait,
                         std::string& line);
// The process's policy: read from the environment and logged once.
const WaitPolicy& Async();

// What draws of this frame may still spend waiting for pipelines.
extern std::atomic<int64_t> g_wait_left_ns;
// Restores the frame's wait budget; called once per presented frame.
void PipelineFrameStart();

class Builder {
public:
    struct Job {
        GraphicsPipeline* pipeline;
        std::unique_ptr<RenderState> state;
        uint32_t primitive;
        TargetSet targets;
        ClipModes clip;
    };
    // Queues the build; the first job starts the workers.
    void Add(Job job);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    uint32_t started_ = 0;
};
Builder& TheBuilder();

class Optimiser {
public:
    std::atomic<uint64_t> links{0}, ns{0};

    void Add(GraphicsPipeline& pipeline, VkRenderPass pass);

private:
    struct Job {
        GraphicsPipeline* pipeline;
        VkRenderPass pass;
    };
    void Work();
    void Relink(const Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool started_ = false;
};
Optimiser& TheOptimiser();

} // namespace rt::nvn

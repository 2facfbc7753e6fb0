// Builder and optimiser threads and the wait policy of draws.
#include "nvn/pipelines/pipeline_threads.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "nvn/pipelines/pipeline_libraries.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/pipelines/stages_alone.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

// Zero before the first PipelineFrameStart and also under a policy that waits without limit, so a
// reader must look at the sign of wait_ms before it takes zero as "no time left".
std::atomic<int64_t> g_wait_left_ns{0};

namespace {

// Lets the process end while workers run: at exit no worker starts another
// job, and exit waits for the jobs running to finish before the statics
// they use are destroyed. Never destroyed itself.
struct ExitGate {
    std::mutex mutex;
    std::condition_variable idle;
    // Goes from false to true once, under the mutex, and is never reset.
    bool closing = false;
    // Jobs that have passed EnterJob and not yet reached LeaveJob.
    uint32_t busy = 0;
};

ExitGate& TheExitGate() {
    static ExitGate& gate = *new ExitGate;
    return gate;
}

void CloseExitGate() {
    ExitGate& gate = TheExitGate();
    std::unique_lock lock(gate.mutex);
    // Set before the wait so that no further job can enter while the running ones drain. The wait
    // gives up the mutex, which LeaveJob needs to count down.
    gate.closing = true;
    gate.idle.wait(lock, [&gate] { return gate.busy == 0; });
}

// Makes the statics a build uses, then registers the gate's closing: exit
// runs it before it destroys any of them.
void CloseGateAtExit() {
    // Runs once, at the first Add of either queue. Exit handlers and static destructors run in
    // reverse order of registration, so whatever is constructed in this list outlives the closing
    // of the gate. A new function-local static that a build uses belongs in the list too;
    // otherwise it could be destroyed under a running worker.
    static const bool registered_gate = [] {
        (void)Vk();
        (void)ShaderProfile();
        (void)EmptySetLayout();
        (void)SupportedVertexFormat(VK_FORMAT_R32_SFLOAT);
        (void)TranslatorLock();
        (void)TheLibraries();
        (void)TheTotals();
        (void)TheDisk();
        (void)Pipelines();
        (void)TheExitGate();
        return std::atexit(&CloseExitGate) == 0;
    }();
    (void)registered_gate;
}

// Parks the worker for good once the process is exiting.
void EnterJob() {
    ExitGate& gate = TheExitGate();
    std::unique_lock lock(gate.mutex);
    if (gate.closing) {
        // The predicate is never true, so wake-ups are ignored. Waiting releases the mutex and
        // busy was not raised, so a parked worker does not hold up the exit.
        gate.idle.wait(lock, [] { return false; });
    }
    // Raised under the same lock as the test of closing: either CloseExitGate counts this job or
    // the job sees the gate closed.
    ++gate.busy;
}

void LeaveJob() {
    ExitGate& gate = TheExitGate();
    {
        const std::lock_guard lock(gate.mutex);
        --gate.busy;
    }
    gate.idle.notify_all();
}

} // namespace

// With 16 hardware threads both the cap and the default are 4; with 32 the cap is 8, yet the
// default stays 4. Below 8 threads, or when the count is unknown (0), both are 1. A thread setting
// of 0, or one that is no number, parses as 0 and moves building to the draw's thread.
WaitPolicy WaitPolicyFor(uint32_t hardware_threads, const char* sync, const char* threads, const char* wait,
                         std::string& line) {
    WaitPolicy policy;
    const uint32_t hw = hardware_threads;
    const uint32_t cap = hw >= 8 ? hw / 4 : 1;
    if (threads != nullptr) {
        policy.workers = std::min(static_cast<uint32_t>(std::strtoul(threads, nullptr, 10)), cap);
    } else {
        policy.workers = hw >= 8 ? std::min(hw / 4, 4u) : 1;
    }
    if (wait != nullptr) policy.wait_ms = static_cast<int32_t>(std::strtol(wait, nullptr, 10));
    // Comes after the thread count so that it overrides it.
    if (sync != nullptr && std::strcmp(sync, "0") != 0) policy.workers = 0;
    if (policy.workers == 0) {
        line = "nvn: graphics pipelines built on the draw's thread";
    } else {
        line = "nvn: graphics pipelines built on " + std::to_string(policy.workers) + " worker threads; a draw waits " +
               (policy.wait_ms < 0 ? std::string("until it is built")
                                   : std::to_string(policy.wait_ms) + " ms at most, then is skipped") +
               " for its pipeline";
    }
    return policy;
}

const WaitPolicy& Async() {
    static const WaitPolicy policy = [] {
        std::string line;
        const WaitPolicy chosen =
            WaitPolicyFor(std::thread::hardware_concurrency(), std::getenv("RT_NVN_SYNC_PIPELINES"),
                          std::getenv("RT_NVN_PIPELINE_THREADS"), std::getenv("RT_NVN_PIPELINE_WAIT"), line);
        Log("%s", line.c_str());
        return chosen;
    }();
    return policy;
}

void PipelineFrameStart() {
    // A negative wait_ms becomes an empty budget. The widening precedes the multiplication because
    // 32 bits would overflow above 2147 ms; 5 ms gives 5000000.
    g_wait_left_ns = static_cast<int64_t>(std::max(Async().wait_ms, 0)) * 1000000;
}

// Needs a policy with at least one worker: with zero the loop starts no thread and the job would
// stay queued. The pipeline is held by bare pointer and must outlive its build.
void Builder::Add(Job job) {
    CloseGateAtExit();
    const std::lock_guard lock(mutex_);
    while (started_ < Async().workers) {
        std::thread([this] { Work(); }).detach();
        ++started_;
    }
    queue_.push_back(std::move(job));
    wake_.notify_one();
}

void Builder::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty(); });
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called with the queue's mutex released; a worker parked at exit would otherwise block
        // every later Add.
        EnterJob();
        // An exception leaving a detached thread would end the process. The message is written
        // before building is cleared, so whoever sees 0 under the cache's mutex can read it.
        try {
            BuildVariant(*job.pipeline, *job.state, job.primitive, job.targets, job.clip);
        } catch (const std::exception& error) {
            job.pipeline->message = error.what();
            Log("nvn: building a pipeline failed: %s", error.what());
        }
        Cache& cache = Pipelines();
        {
            const std::lock_guard lock(cache.mutex);
            // Cleared after a failure as well, or draws would go on waiting. The change is made
            // under the cache's mutex so that a waiter cannot miss the wake-up between its test
            // and its sleep.
            job.pipeline->building = 0;
        }
        cache.built.notify_all();
        // The state is freed before LeaveJob, while exit still waits for this worker.
        job.state.reset();
        LeaveJob();
    }
}

// Never destroyed: idle workers wait on it until the process ends.
Builder& TheBuilder() {
    static Builder& builder = *new Builder;
    return builder;
}

// Only the address and the pass handle are queued; both must stay valid until the single optimiser
// thread has reached them.
void Optimiser::Add(GraphicsPipeline& pipeline, VkRenderPass pass) {
    CloseGateAtExit();
    const std::lock_guard lock(mutex_);
    if (!started_) {
        std::thread([this] { Work(); }).detach();
        started_ = true;
    }
    queue_.push_back({&pipeline, pass});
    wake_.notify_one();
}

void Optimiser::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty(); });
            job = queue_.front();
            queue_.pop_front();
        }
        EnterJob();
        const auto start = std::chrono::steady_clock::now();
        // Relink handles a failed creation itself, so links and ns include failed attempts. The
        // time leaves out waiting in the queue.
        Relink(job);
        links += 1;
        ns += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        LeaveJob();
    }
}

void Optimiser::Relink(const Job& job) {
    GraphicsPipeline& pipeline = *job.pipeline;
    std::vector<VkPipeline> parts;
    for (const auto& library : pipeline.libraries) parts.push_back(*library->pipeline);
    TheLibraries().links += 1;
    const VkPipelineLibraryCreateInfoKHR library_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR,
        .pNext = nullptr,
        .libraryCount = static_cast<uint32_t>(parts.size()),
        .pLibraries = parts.data(),
    };
    VkGraphicsPipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    create.pNext = &library_info;
    // Vulkan demands that each library was created with the flag that retains link-time
    // optimisation information.
    create.flags = VK_PIPELINE_CREATE_LINK_TIME_OPTIMIZATION_BIT_EXT;
    create.layout = *pipeline.layout;
    create.renderPass = job.pass;
    create.basePipelineIndex = -1;
    // The parts carry it (every pipeline is single-sampled); the validation
    // layer asks for it at the link too.
    const VkPipelineMultisampleStateCreateInfo one_sample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT,
        .sampleShadingEnable = VK_FALSE,
        .minSampleShading = 0.0f,
        .pSampleMask = nullptr,
        .alphaToCoverageEnable = VK_FALSE,
        .alphaToOneEnable = VK_FALSE,
    };
    create.pMultisampleState = &one_sample;
    try {
        pipeline.optimised = Vk().device->GetLogical().CreateGraphicsPipeline(create, DiskCache());
        // Published only after the new pipeline has its owner, so a draw that loads the handle
        // finds a live object. If creation throws, this line is skipped and the earlier handle
        // stays bound.
        pipeline.to_bind.store(*pipeline.optimised);
    } catch (const std::exception& error) {
        Log("nvn: optimised link failed: %s (the fast link stays)", error.what());
    }
}

Optimiser& TheOptimiser() {
    // Leaked on purpose of lifetime: the detached thread waits on its members until the process
    // ends.
    static Optimiser& optimiser = *new Optimiser;
    return optimiser;
}

} // namespace rt::nvn

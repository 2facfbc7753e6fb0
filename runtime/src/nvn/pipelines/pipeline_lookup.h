// The graphics pipeline of a draw: looked up by a key of the bound state
// and by the reads its translation made, built on the draw's thread or
// queued to the builder threads, waited for within the frame's budget.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "nvn/objects/device.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"

namespace rt::nvn {

// A draw whose pipeline is still being built past the frame's wait budget.
class NotReady : public NotYet {
public:
    NotReady() : NotYet("its pipeline being built") {}
};

inline constexpr size_t kPipelineKeyMax = 2048;

// The key bytes of a draw (stops the run past 2048 bytes).
struct PipelineKey {
    std::array<uint8_t, kPipelineKeyMax> bytes;
    size_t size = 0;
    void Append(const void* data, size_t count);
    std::string_view View() const { return {reinterpret_cast<const char*>(bytes.data()), size}; }
};
void MakePipelineKey(PipelineKey& key, const RenderState& state, uint32_t primitive, const TargetSet& targets,
                     const ClipModes& clip);
// Word-wise hash of key bytes (the compute cache's key hash too).
uint64_t PipelineKeyHash(std::string_view key);

struct PipelineKeyHasher {
    size_t operator()(const std::string& key) const { return PipelineKeyHash(key); }
};

struct Cache {
    std::mutex mutex;
    std::condition_variable built; // a build finished
    std::unordered_map<std::string, std::list<std::unique_ptr<GraphicsPipeline>>, PipelineKeyHasher> variants;
    Cache() { variants.max_load_factor(1.0f); }
};
Cache& Pipelines();

// The pipeline to bind for the draw; throws NotReady or NotYet.
GraphicsPipeline& PipelineFor(const RenderState& state, uint32_t primitive, const TargetSet& targets);

// Builds `pipeline` (the draw's thread or a builder thread): a failure
// becomes its message (failed code saved); a success is counted and
// logged. Reports whether it succeeded.
bool BuildVariant(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                  const TargetSet& targets, const ClipModes& clip);

// Writes the code to failed_shaders/<16 hex>.code; the hex text.
std::string SaveFailedCode(uint64_t hash, const std::vector<uint8_t>& code);

} // namespace rt::nvn

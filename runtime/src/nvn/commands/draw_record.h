// One draw or compute dispatch as Vulkan commands: targets, pipeline,
// descriptors of every stage, copies of exactly the vertex and index data
// the draw can read, dynamic state, then the draw or dispatch itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "nvn/objects/cmdbuf.h"
#include "nvn/commands/draws.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "nvn/commands/rings.h"
#include "nvn/commands/translator.h"

namespace rt::nvn {

// The targets of the last draw of a translator, reused while nothing they
// depend on changed.
struct DrawReuse {
    bool valid = false;
    uint64_t generation = 0;
    TargetSet targets{};
    uint32_t count = 0;
    std::array<RenderTarget, 8> colour{};
    bool depth_bound = false;
    RenderTarget depth{};
};

// Records one draw; with `indirect` the parameters (16 bytes, 20 when
// indexed) are read by the GPU from that slice. Throws NotYet or NotReady.
void Draw(Translator& t, const DrawRecord& record, const UploadRing::Slice* indirect);
// Records one dispatch; with `indirect` the 12 bytes of group counts are
// read by the GPU from that slice. Throws NotYet.
void Dispatch(Translator& t, uint32_t x, uint32_t y, uint32_t z, const UploadRing::Slice* indirect);

// Translates a record of op 26, 27, 29 or 36; false for any other op.
bool TranslateDrawRecord(Translator& t, Op op, const uint8_t* payload, uint32_t length);

// Draws and dispatches translated, skipped by a reason, and draws dropped
// while their pipeline was built (process-wide, never reset).
extern std::atomic<uint64_t> g_drawn, g_skipped, g_waiting, g_dispatched, g_dispatch_skipped;

// Sets a linked pipeline's draw-time values (depth bounds 0 to 1 when
// its bounds test is off).
void SetDrawTimeValues(VkCommandBuffer cmd, const GraphicsPipeline::DrawTimeValues& values);

// The viewport and scissor a draw sets for its targets (scale in quarters,
// the device's window origin mode); the viewport throws NotYet when empty.
VkViewport DrawViewport(const RenderState& state, uint32_t scale, uint32_t window_origin_mode);
VkRect2D DrawScissor(const RenderState& state, uint32_t scale, uint32_t width, uint32_t height);

} // namespace rt::nvn

// What the pipeline tests do in place of the draw and dispatch translation
// until it lands: draws recorded with a built graphics pipeline into a
// command buffer of the layer's device, on a square RGBA8 colour target
// with a D24S8 depth-stencil target, and the colour target read back; a
// dispatch of a built compute pipeline with constant buffer 0 and NVN
// storage slot 0 bound, and the storage buffer read back. Used in child
// processes only (the layer's Vulkan core is made once per process).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "nvn/pipelines/compute_pipeline.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/commands/rings.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "nvn/objects/texture_layout.h"

namespace nvn_test {

class Recording;

class DrawHarness {
public:
    // Targets of `size` x `size` pixels at these guest addresses; the same
    // addresses in a later harness give the same images.
    DrawHarness(uint64_t colour_address, uint64_t depth_address, uint32_t size);
    ~DrawHarness();

    rt::nvn::RenderState& State();
    // The translation the harness records into (for the layer's own draws).
    rt::nvn::Translator& Translation();
    rt::nvn::UploadRing& Upload();
    // The bound targets' pass and formats (what a pipeline is built for).
    const rt::nvn::TargetSet& Targets() const { return targets_; }

    void Clear(const std::array<float, 4>& colour, float depth, uint32_t stencil);
    // One non-indexed draw of `vertices` (four floats each, stream 0) with
    // the pipeline's handle to bind, the state's stencil values and, for a
    // linked pipeline, its draw-time values.
    void Draw(const rt::nvn::GraphicsPipeline& pipeline, const std::vector<std::array<float, 4>>& vertices);
    // Submits, waits and returns the colour target's bytes.
    std::vector<uint8_t> Finish();

private:
    std::unique_ptr<Recording> recording_;
    rt::nvn::TargetSet targets_;
    rt::nvn::TextureState colour_{};
    uint32_t size_;
};

// One workgroup of the pipeline with `cbuf0` as constant buffer 0 and
// `storage` in NVN storage slot 0 (c0[0x310]); the storage words after
// the run. Any other descriptor stops the test program.
std::vector<uint32_t> DispatchOnce(const rt::nvn::ComputePipeline& pipeline, const std::vector<uint32_t>& cbuf0,
                                   const std::vector<uint32_t>& storage);

} // namespace nvn_test

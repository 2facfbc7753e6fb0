// Render passes for a layer that has none in its API: draws to the same
// targets on one command buffer share one open pass, anything that may not
// run inside a pass ends it first, passes load and store every attachment
// in the GENERAL layout, and clears of bound targets run in a
// one-attachment clear pass of their own.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include <vulkan/vulkan_core.h>

#include "nvn/objects/cmdbuf.h"
#include "nvn/objects/render_state.h"
#include "nvn/objects/texture_layout.h"
#include "video_core/vulkan_common/vulkan_resources.h"

namespace rt::nvn {

// The translation context of a submission (commands/translator.h).
struct Translator;

// An occlusion counter of one command buffer (the queue's): paused before a
// render pass begins or ends, resumed after.
class SampleCounting {
public:
    virtual ~SampleCounting() = default;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// NVN use the layer does not support yet, met while building Vulkan
// objects for a draw; the draw is skipped and counted by this text.
class NotYet : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The draw pass and framebuffer of the bound render targets.
struct TargetSet {
    VkRenderPass pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    uint32_t width = 0; // the smallest attachment's, after scaling
    uint32_t height = 0;
    uint32_t count = 0; // colour slots, unbound ones included
    std::array<VkFormat, 8> formats{}; // by slot; VK_FORMAT_UNDEFINED when unbound
    VkFormat depth = VK_FORMAT_UNDEFINED;
    uint32_t scale = 0; // of the targets' images; 0 before any target
};

// Whether a render pass is open on the command buffer.
bool PassOpen(const Vulkan::vk::CommandBuffer& cmd);
// Ends the open pass, if any, and records the full barrier; true when it
// did.
bool EndOpenPass(const Vulkan::vk::CommandBuffer& cmd);
// Ends the open pass or, when none is open, records the full barrier.
void FullBarrier(const Vulkan::vk::CommandBuffer& cmd);
// Makes the described pass the open one (continues it when it already is).
void BeginDrawPass(const Vulkan::vk::CommandBuffer& cmd, const VkRenderPassBeginInfo& info);
// Registers the command buffer's counter; null removes it.
void SetSampleCounting(const Vulkan::vk::CommandBuffer& cmd, SampleCounting* counting);

// The pass and framebuffer of the render state's targets; throws NotYet.
TargetSet BindTargets(Translator& t);
// The cached draw pass of these formats (`count` colour slots, then depth).
VkRenderPass TargetsPass(const std::array<VkFormat, 8>& formats, uint32_t count, VkFormat depth);
// Clears a bound target (inside scissor 0 when set) in its own pass.
void ClearTarget(Translator& t, const RenderTarget& target, bool depth, uint32_t aspect_mask,
                 const VkClearValue& value);

// Applies a render record (ops 10 to 16, 30, 31) to the translator's render
// state, clears of bound targets included; false, touching nothing, for
// any other op.
bool TranslateRenderRecord(Translator& t, Op op, const uint8_t* payload, uint64_t size);

// The one-attachment pass of target clears, cached per format and kind.
VkRenderPass ClearPass(VkFormat format, bool depth);
// Begins and ends a pass outside the open-pass bookkeeping (clear passes),
// pausing the command buffer's counter around each as draw passes do.
void BeginCountedPass(const Vulkan::vk::CommandBuffer& cmd, const VkRenderPassBeginInfo& info);
void EndCountedPass(const Vulkan::vk::CommandBuffer& cmd);

// The texture and the view a render target carries.
TextureState StateOf(const RenderTarget& target);
ViewArg ViewOf(const RenderTarget& target);

} // namespace rt::nvn

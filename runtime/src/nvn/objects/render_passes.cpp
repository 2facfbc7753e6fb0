// The open render pass of each command buffer, the occlusion counters
// paused around pass boundaries, and the cached draw and clear passes.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "nvn/objects/render.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Tracks which render pass is open on each Vulkan command buffer, so that draws with the same
// pass, framebuffer and extent share one. BeginDrawPass adds an entry to g_open and EndOpenPass
// removes it. Both record their Vulkan calls through Paused, which looks up the command buffer's
// counter in g_counting. Clear passes take the same route through BeginCountedPass and
// EndCountedPass but never enter g_open. TargetsPass and ClearPass build passes on first use, each
// under its own mutex.
struct OpenPass {
    VkCommandBuffer cmd;
    VkRenderPass pass;
    VkFramebuffer framebuffer;
    VkExtent2D extent;
};

// The pointer is not owned: the counter must stay alive until SetSampleCounting replaces or
// removes it.
struct Counter {
    VkCommandBuffer cmd;
    SampleCounting* counting;
};

// Not recursive, and Paused takes it through CountingOf, so no caller may hold it around a Paused
// call.
std::mutex g_open_mu; // g_open and g_counting
std::vector<OpenPass> g_open;
std::vector<Counter> g_counting;
std::atomic<uint64_t> g_passes_begun{0};
std::atomic<uint64_t> g_pass_draws{0};

std::mutex g_target_passes_mu;
// The caches are never destroyed: their passes must not outlive the
// Vulkan core at exit.
std::map<std::vector<VkFormat>, Vulkan::vk::RenderPass>& g_target_passes =
    *new std::map<std::vector<VkFormat>, Vulkan::vk::RenderPass>;

std::mutex g_passes_mu;
std::map<std::pair<VkFormat, bool>, Vulkan::vk::RenderPass>& g_passes =
    *new std::map<std::pair<VkFormat, bool>, Vulkan::vk::RenderPass>;

SampleCounting* CountingOf(VkCommandBuffer cmd) {
    std::lock_guard lock(g_open_mu);
    const auto it = std::find_if(g_counting.begin(), g_counting.end(), [&](const Counter& c) { return c.cmd == cmd; });
    return it != g_counting.end() ? it->counting : nullptr;
}

// Runs the Vulkan call with the command buffer's counter paused.
template <typename Call>
void Paused(VkCommandBuffer cmd, Call call) {
    // Looked up once, so Pause and Resume reach the same counter. The lock is already released
    // when they run.
    SampleCounting* const counting = CountingOf(cmd);
    if (counting != nullptr) counting->Pause();
    call();
    if (counting != nullptr) counting->Resume();
}

// Must be recorded outside a render pass: the passes made here declare no subpass self-dependency,
// which Vulkan requires for a barrier inside one.
void RecordBarrier(const Vulkan::vk::CommandBuffer& cmd) {
    // The source mask needs only writes. Earlier reads have nothing to make available, and the
    // stage masks alone order them before later writes.
    const VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                                  VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    cmd.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, barrier, {}, {});
}

// Counts continued draws as well as those that begin a pass. The atomic increment gives each draw
// its own number, so a threshold is logged once: at 10000, then at 1000000, 2000000 and so on.
void CountDraw() {
    const uint64_t draws = ++g_pass_draws;
    if (draws == 10000 || draws % 1000000 == 0) {
        Log("nvn draw: %llu draws in %llu render passes", static_cast<unsigned long long>(draws),
            static_cast<unsigned long long>(g_passes_begun.load()));
    }
}

// Loading and storing lets a pass be broken off and begun again without losing contents. Equal
// initial and final layouts mean no transition, so the image must already be in GENERAL.
VkAttachmentDescription Loaded(VkFormat format) {
    return {0,
            format,
            VK_SAMPLE_COUNT_1_BIT,
            VK_ATTACHMENT_LOAD_OP_LOAD,
            VK_ATTACHMENT_STORE_OP_STORE,
            VK_ATTACHMENT_LOAD_OP_LOAD,
            VK_ATTACHMENT_STORE_OP_STORE,
            VK_IMAGE_LAYOUT_GENERAL,
            VK_IMAGE_LAYOUT_GENERAL};
}

Vulkan::vk::RenderPass MakePass(const std::vector<VkAttachmentDescription>& attachments,
                                const std::vector<VkAttachmentReference>& colours,
                                const VkAttachmentReference* depth) {
    const VkSubpassDescription subpass{
        .flags = 0,
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .inputAttachmentCount = 0,
        .pInputAttachments = nullptr,
        .colorAttachmentCount = static_cast<uint32_t>(colours.size()),
        .pColorAttachments = colours.empty() ? nullptr : colours.data(),
        .pResolveAttachments = nullptr,
        .pDepthStencilAttachment = depth,
        .preserveAttachmentCount = 0,
        .pPreserveAttachments = nullptr,
    };
    // No explicit dependencies: ordering between passes comes from the barrier that EndOpenPass
    // records.
    return Vk().device->GetLogical().CreateRenderPass({
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .attachmentCount = static_cast<uint32_t>(attachments.size()),
        .pAttachments = attachments.empty() ? nullptr : attachments.data(),
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = 0,
        .pDependencies = nullptr,
    });
}

} // namespace

bool PassOpen(const Vulkan::vk::CommandBuffer& cmd) {
    std::lock_guard lock(g_open_mu);
    return std::any_of(g_open.begin(), g_open.end(), [&](const OpenPass& p) { return p.cmd == *cmd; });
}

// Returns false without recording anything when no pass is open, which tells FullBarrier that it
// still has to record the barrier itself.
bool EndOpenPass(const Vulkan::vk::CommandBuffer& cmd) {
    {
        std::lock_guard lock(g_open_mu);
        const auto it = std::find_if(g_open.begin(), g_open.end(), [&](const OpenPass& p) { return p.cmd == *cmd; });
        if (it == g_open.end()) return false;
        g_open.erase(it);
    }
    // The pass ends first, because the barrier is not allowed inside it.
    Paused(*cmd, [&] { cmd.EndRenderPass(); });
    RecordBarrier(cmd);
    return true;
}

void FullBarrier(const Vulkan::vk::CommandBuffer& cmd) {
    if (!EndOpenPass(cmd)) RecordBarrier(cmd);
}

void BeginDrawPass(const Vulkan::vk::CommandBuffer& cmd, const VkRenderPassBeginInfo& info) {
    {
        std::lock_guard lock(g_open_mu);
        const auto it = std::find_if(g_open.begin(), g_open.end(), [&](const OpenPass& p) { return p.cmd == *cmd; });
        // Three draws to one target set and then one to another give four counted draws, two
        // passes and one barrier between them.
        if (it != g_open.end() && it->pass == info.renderPass && it->framebuffer == info.framebuffer &&
            it->extent.width == info.renderArea.extent.width && it->extent.height == info.renderArea.extent.height) {
            CountDraw();
            return;
        }
    }
    ++g_passes_begun;
    CountDraw();
    // Render passes cannot nest. The barrier recorded here also makes the old pass's writes
    // visible to the loads of the new one.
    EndOpenPass(cmd);
    Paused(*cmd, [&] { cmd.BeginRenderPass(info, VK_SUBPASS_CONTENTS_INLINE); });
    std::lock_guard lock(g_open_mu);
    g_open.push_back({*cmd, info.renderPass, info.framebuffer, info.renderArea.extent});
}

void SetSampleCounting(const Vulkan::vk::CommandBuffer& cmd, SampleCounting* counting) {
    std::lock_guard lock(g_open_mu);
    // Removing the old entry first keeps at most one counter per command buffer.
    std::erase_if(g_counting, [&](const Counter& c) { return c.cmd == *cmd; });
    if (counting != nullptr) g_counting.push_back({*cmd, counting});
}

// The pass is not entered in g_open, so PassOpen does not report it and EndOpenPass will not end
// it. The caller must end any open draw pass first and pair this with EndCountedPass.
void BeginCountedPass(const Vulkan::vk::CommandBuffer& cmd, const VkRenderPassBeginInfo& info) {
    Paused(*cmd, [&] { cmd.BeginRenderPass(info, VK_SUBPASS_CONTENTS_INLINE); });
}

// Records no barrier, unlike EndOpenPass.
void EndCountedPass(const Vulkan::vk::CommandBuffer& cmd) {
    Paused(*cmd, [&] { cmd.EndRenderPass(); });
}

VkRenderPass TargetsPass(const std::array<VkFormat, 8>& formats, uint32_t count, VkFormat depth) {
    count = std::min<uint32_t>(count, 8);
    // Unbound slots stay in the key and depth is always last, so one colour slot and two slots
    // with the second unbound get different passes.
    std::vector<VkFormat> key(formats.begin(), formats.begin() + count);
    key.push_back(depth);
    std::lock_guard lock(g_target_passes_mu);
    // The first lookup inserts an empty handle, which is filled in below while the lock is still
    // held.
    Vulkan::vk::RenderPass& pass = g_target_passes[key];
    if (pass) return *pass;
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colours;
    for (uint32_t i = 0; i < count; ++i) {
        if (formats[i] == VK_FORMAT_UNDEFINED) {
            // Keeps later slots at their own index. With slots 0 and 2 bound, slot 1 unbound and a
            // depth target, the colour references are 0, unused, 1 and depth is attachment 2.
            // Framebuffer views must follow this packed order.
            colours.push_back({VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED});
            continue;
        }
        colours.push_back({static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_GENERAL});
        attachments.push_back(Loaded(formats[i]));
    }
    // Read before depth is appended, so the size is the index depth will get.
    const VkAttachmentReference depth_ref{static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_GENERAL};
    if (depth != VK_FORMAT_UNDEFINED) attachments.push_back(Loaded(depth));
    pass = MakePass(attachments, colours, depth != VK_FORMAT_UNDEFINED ? &depth_ref : nullptr);
    return *pass;
}

VkRenderPass ClearPass(VkFormat format, bool depth) {
    std::lock_guard lock(g_passes_mu);
    Vulkan::vk::RenderPass& pass = g_passes[{format, depth}];
    if (pass) return *pass;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_GENERAL};
    // The single attachment has index 0 either way; the flag only decides whether the subpass uses
    // it as depth or as colour.
    pass = depth ? MakePass({Loaded(format)}, {}, &reference) : MakePass({Loaded(format)}, {reference}, nullptr);
    return *pass;
}

} // namespace rt::nvn

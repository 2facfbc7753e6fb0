// The render pass cache on lavapipe (validation as the oracle, created
// passes counted by the interposer) and the dirty tables the state tracker
// installs into a channel.
#include <array>
#include <vector>

#include "renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace {

using namespace Vulkan;
using ZirerOvod::Surface::PixelFormat;

// Marks an empty slot, for colours as well as depth; the hash test below expects an empty colour
// slot to enter the hash as 255.
constexpr PixelFormat kNone = PixelFormat::Invalid;

// A format's slot is part of the key, so callers spell out all eight colours and fill the gaps
// with kNone.
RenderPassKey Key(std::array<PixelFormat, 8> colors, PixelFormat depth,
                  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    return {.color_formats = colors, .depth_format = depth, .samples = samples};
}

// What vkCreateRenderPass was asked for, copied out of the call.
struct SeenPass {
    // Full copies, since Vulkan lets the caller discard the arrays behind the create info as soon
    // as the call returns.
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colors;
    std::optional<VkAttachmentReference> depth;
    VkSubpassDependency dependency{};
};
// Global because the spy is a plain function with no test object to write to. Passes are appended
// in the order they are created.
std::vector<SeenPass> g_seen;
// Filled in at the end of MakeSpiedDevice, so no pass may be created through the spy before that.
PFN_vkCreateRenderPass g_real_create = nullptr;
VkResult g_forced_result = VK_SUCCESS;

// Takes the place of the driver's entry point. A forced failure returns before anything is
// recorded and leaves the output handle unwritten, so g_seen counts just the calls that went on to
// the driver.
VKAPI_ATTR VkResult VKAPI_CALL SpyCreateRenderPass(VkDevice device,
                                                   const VkRenderPassCreateInfo* ci,
                                                   const VkAllocationCallbacks* allocator,
                                                   VkRenderPass* renderpass) {
    if (g_forced_result != VK_SUCCESS) {
        return g_forced_result;
    }
    // Looks at the first subpass and, further down, the first dependency, so the create info must
    // carry at least one of each.
    const VkSubpassDescription& subpass = ci->pSubpasses[0];
    SeenPass seen;
    seen.attachments.assign(ci->pAttachments, ci->pAttachments + ci->attachmentCount);
    seen.colors.assign(subpass.pColorAttachments,
                       subpass.pColorAttachments + subpass.colorAttachmentCount);
    // Null means a pass without depth, which leaves the optional empty.
    if (subpass.pDepthStencilAttachment) {
        seen.depth = *subpass.pDepthStencilAttachment;
    }
    seen.dependency = ci->pDependencies[0];
    g_seen.push_back(seen);
    return g_real_create(device, ci, allocator, renderpass);
}

class RenderPasses : public VkBench::RendererTest {
protected:
    // The globals outlive a test, so they are reset first. The override has to be in place before
    // MakeDevice, while the real entry point can be looked up only once there is an instance to
    // ask.
    void MakeSpiedDevice() {
        g_seen.clear();
        g_forced_result = VK_SUCCESS;
        interposer->Override("vkCreateRenderPass", &SpyCreateRenderPass);
        MakeDevice();
        g_real_create = reinterpret_cast<PFN_vkCreateRenderPass>(
            interposer->Real(*instance, "vkCreateRenderPass"));
    }
};

TEST_F(RenderPasses, KeyCasesOnePassPerKey) {
    MakeSpiedDevice();
    RenderPassCache cache(*device);
    const PixelFormat rgba = PixelFormat::A8B8G8R8_UNORM;
    const PixelFormat rgba16f = PixelFormat::R16G16B16A16_FLOAT;
    struct Case {
        RenderPassKey key;
        u32 num_attachments;
        // Attachment index expected in each colour reference. The list ends at the last used slot,
        // so formats in slots 0 and 2 give three references, not eight.
        std::vector<u32> colors;
        // Depth comes after the used colours: one colour puts it at 1, none puts it at 0.
        std::optional<u32> depth;
        // Compared only in rows that have a depth attachment; elsewhere it is a filler.
        VkAttachmentLoadOp depth_stencil_load;
    };
    const std::vector<Case> cases{
        // Depth only: one attachment, no colour, depth at 0.
        {Key({kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, PixelFormat::D32_FLOAT),
         1, {}, 0, VK_ATTACHMENT_LOAD_OP_DONT_CARE},
        // Slots 0 and 2: the empty slot keeps its place.
        {Key({rgba, kNone, rgba16f, kNone, kNone, kNone, kNone, kNone}, kNone), 2,
         {0, VK_ATTACHMENT_UNUSED, 1}, std::nullopt, VK_ATTACHMENT_LOAD_OP_DONT_CARE},
        // Depth without stencil: stencil operations do not care.
        {Key({rgba, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, PixelFormat::D16_UNORM), 2,
         {0}, 1, VK_ATTACHMENT_LOAD_OP_DONT_CARE},
        // Depth-stencil: stencil loaded and stored.
        {Key({rgba, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
             PixelFormat::D32_FLOAT_S8_UINT),
         2, {0}, 1, VK_ATTACHMENT_LOAD_OP_LOAD},
        {Key({kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, PixelFormat::S8_UINT), 1,
         {}, 0, VK_ATTACHMENT_LOAD_OP_LOAD},
        // Same formats, four samples: another pass.
        {Key({rgba, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, kNone,
             VK_SAMPLE_COUNT_4_BIT),
         1, {0}, std::nullopt, VK_ATTACHMENT_LOAD_OP_DONT_CARE},
    };
    // One cache serves all rows, so a key mistaken for an earlier one would create no pass and
    // miss the count of i + 1.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const VkRenderPass first = cache.Get(c.key);
        ASSERT_NE(first, VK_NULL_HANDLE);
        // Fatal, because the checks below read g_seen.back(), which would otherwise belong to an
        // earlier row.
        ASSERT_EQ(g_seen.size(), i + 1);
        EXPECT_EQ(cache.Get(c.key), first);
        EXPECT_EQ(g_seen.size(), i + 1) << "a second pass for the same key";

        const SeenPass& seen = g_seen.back();
        EXPECT_EQ(seen.attachments.size(), c.num_attachments);
        std::vector<u32> colors;
        for (const VkAttachmentReference& reference : seen.colors) {
            colors.push_back(reference.attachment);
            EXPECT_EQ(reference.layout, VK_IMAGE_LAYOUT_GENERAL);
        }
        EXPECT_EQ(colors, c.colors);
        // Fatal as well: the block below dereferences the recorded depth reference on the strength
        // of the expected one.
        ASSERT_EQ(seen.depth.has_value(), c.depth.has_value());
        if (c.depth) {
            EXPECT_EQ(seen.depth->attachment, *c.depth);
            const VkAttachmentDescription& depth = seen.attachments.back();
            EXPECT_EQ(depth.stencilLoadOp, c.depth_stencil_load);
            EXPECT_EQ(depth.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
        }
        for (const VkAttachmentDescription& attachment : seen.attachments) {
            EXPECT_EQ(attachment.samples, c.key.samples);
            EXPECT_EQ(attachment.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
            EXPECT_EQ(attachment.initialLayout, VK_IMAGE_LAYOUT_GENERAL);
            EXPECT_EQ(attachment.finalLayout, VK_IMAGE_LAYOUT_GENERAL);
        }
        // The dependency does not vary with the key; a depth-only pass expects the same masks as
        // one with colours.
        EXPECT_EQ(seen.dependency.srcStageMask, 0x700u);
        EXPECT_EQ(seen.dependency.dstStageMask, 0x80u);
        EXPECT_EQ(seen.dependency.srcAccessMask, 0x500u);
        EXPECT_EQ(seen.dependency.dstAccessMask, 0x20u);
        EXPECT_EQ(seen.dependency.dependencyFlags, VK_DEPENDENCY_BY_REGION_BIT);
    }
}

TEST_F(RenderPasses, RefusedCreationIsNotCachedAndRetried) {
    MakeSpiedDevice();
    RenderPassCache cache(*device);
    const RenderPassKey key =
        Key({PixelFormat::A8B8G8R8_UNORM, kNone, kNone, kNone, kNone, kNone, kNone, kNone}, kNone);
    // Has to follow MakeSpiedDevice, which puts the result back to VK_SUCCESS.
    g_forced_result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    try {
        (void)cache.Get(key);
        ADD_FAILURE() << "no exception";
    } catch (const vk::Exception& e) {
        EXPECT_EQ(e.GetResult(), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
    g_forced_result = VK_SUCCESS;
    EXPECT_NE(cache.Get(key), VK_NULL_HANDLE);
    // One entry for two attempts: the refused call was not recorded, and the retry did reach the
    // driver, so the failure left no entry in the cache.
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST(RenderPassKeys, HashMixesEveryField) {
    const RenderPassKey key = Key({PixelFormat::A8B8G8R8_SNORM, PixelFormat::A8B8G8R8_UNORM,
                                   PixelFormat::A8B8G8R8_UINT, kNone, kNone, kNone, kNone, kNone},
                                  PixelFormat::D16_UNORM, VK_SAMPLE_COUNT_4_BIT);
    // Colour slot i is shifted by 6 * i, but 255 is eight bits wide, so neighbouring slots overlap
    // and the terms must be combined with XOR, not OR. The upper terms overlap too: 4 << 52 is bit
    // 54, which is also the top bit of 106 << 48, so the two together leave 42 << 48. Slot 1 has
    // no term because its format counts as 0.
    u64 expected = (u64{106} << 48) ^ (u64{4} << 52) ^ 1 ^ (u64{3} << 12);
    for (u64 i = 3; i < 8; ++i) {
        expected ^= u64{255} << (6 * i);
    }
    EXPECT_EQ(key.Hash(), expected);
}

// Writes register `reg` the way the 3D engine does and returns the flags
// it marked.
std::vector<u32> Marked(Tegra::Control::ChannelState& channel, std::size_t reg) {
    // Drops the marks of earlier writes, so one channel can serve many rows and the result belongs
    // to this write alone.
    channel.maxwell_3d_dirty.flags.reset();
    channel.maxwell_3d_dirty.OnRegisterWrite(reg);
    std::vector<u32> marked;
    // Scanned upwards, so expected lists have to be in ascending order to compare equal.
    for (u32 flag = 0; flag < 256; ++flag) {
        if (channel.maxwell_3d_dirty.flags.test(flag)) {
            marked.push_back(flag);
        }
    }
    return marked;
}

TEST(DirtyTables, SpotRows) {
    Tegra::Control::ChannelState channel;
    StateTracker tracker;
    tracker.SetupTables(channel);
    // Indexed registers map to a flag per element plus a group flag: attribute 5 gives 53 + 5 = 58
    // and binding 3 gives 85 + 3 = 88, both with 52. Instancing and divisor share the binding's
    // flag, so the divisor of binding 31 gives 85 + 31 = 116. The last row is a register that
    // marks nothing.
    const std::vector<std::pair<std::size_t, std::vector<u32>>> rows{
        {0x4B3, {129, 142}},       // depth test enable, with the state-enable group
        {0x0DF, {136, 142}},       // rasterizer discard
        {0x565, {122, 133}},       // stencil func: properties and op
        {0x3D5, {122, 123}},       // back stencil reference
        {0x4EB, {117, 132}},       // front face and the viewport flip
        {0x458 + 5, {52, 58}},     // vertex attribute 5
        {0x620 + 3, {52, 88}},     // instancing of binding 3
        {0x703 + 4 * 31, {52, 116}}, // divisor of binding 31
        {0x700 + 4 * 2, {15, 18}}, // common vertex buffer 2 and its group
        {0x286, {117, 152}},       // viewport word feeding the pipeline key
        {0x28E, {117, 152}},
        {0x287, {117}},
        {0x4D8, {148, 149}},       // blend enable
        {0x4B9, {148, 150}},       // independent blend: equations
        {0x3E4, {148, 151}},       // colour mask
        {0x5A0, {140}},
        {0x64F, {142, 145}},
        {0x66F, {128, 142}},
        {0x000, {}},
    };
    for (const auto& [reg, flags] : rows) {
        EXPECT_EQ(Marked(channel, reg), flags) << std::hex << "register 0x" << reg;
    }
}

TEST(DirtyTables, CommandBufferInvalidationSetsOnlyItsFlags) {
    Tegra::Control::ChannelState channel;
    StateTracker tracker;
    // The tracker sets flags in the channel it was last given, so this comes before the
    // invalidation. No tables are needed, as no register is written.
    tracker.ChangeChannel(channel);
    tracker.InvalidateCommandBufferState();
    for (u32 flag = 0; flag < 256; ++flag) {
        // Two closed ranges of 33 and 100 flags. 48 to 51 lie between them and 152 just above, so
        // a range that is off by one shows up.
        const bool expected = (flag >= 15 && flag <= 47) || (flag >= 52 && flag <= 151);
        EXPECT_EQ(channel.maxwell_3d_dirty.flags.test(flag), expected) << flag;
    }
    // Set flags outside the set stay as they were.
    channel.maxwell_3d_dirty.flags.reset();
    // One flag below the ranges and two above: invalidation must add to the flags already set, not
    // replace them.
    channel.maxwell_3d_dirty.flags.set(3).set(152).set(200);
    tracker.InvalidateCommandBufferState();
    EXPECT_TRUE(channel.maxwell_3d_dirty.flags.test(3));
    EXPECT_TRUE(channel.maxwell_3d_dirty.flags.test(152));
    EXPECT_TRUE(channel.maxwell_3d_dirty.flags.test(200));
    EXPECT_FALSE(channel.maxwell_3d_dirty.flags.test(14));
    // Touch reports a flag and clears it, so 142, set again by the second invalidation, is seen
    // once.
    EXPECT_TRUE(tracker.Touch(142));
    EXPECT_FALSE(tracker.Touch(142));
    // Topology and stencil values are recorded again after invalidation.
    EXPECT_TRUE(tracker.ChangePrimitiveTopology(4));
    EXPECT_FALSE(tracker.ChangePrimitiveTopology(4));
    // After invalidation even (0, 0) counts as a change. Once ClearStencilReset has run, values
    // are compared again: the same pair is no change, (1, 0) is one.
    EXPECT_TRUE(tracker.UpdateStencilReferences(0, 0));
    tracker.ClearStencilReset();
    EXPECT_FALSE(tracker.UpdateStencilReferences(0, 0));
    EXPECT_TRUE(tracker.UpdateStencilReferences(1, 0));
}

} // namespace

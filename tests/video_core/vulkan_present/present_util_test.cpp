// The present helpers on lavapipe with the validation layers: the create
// infos they hand the driver (seen through the interposer), the barrier
// they record, and an upload read back through a download.
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "video_core/renderer_vulkan/present/smaa_tables.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace present_util_test {

using namespace Vulkan;
using VkBench::Interposer;

// What the overridden entry points saw last.
struct Seen {
    // Optional, so a hook that never ran fails the comparison instead of passing by luck:
    // VK_ATTACHMENT_LOAD_OP_LOAD is 0, which a plain zeroed field would match.
    std::optional<VkAttachmentLoadOp> load_op;
    std::optional<VkImageLayout> final_layout;
    std::optional<VkFilter> mag_filter;
    std::optional<VkStructureType> sampler_chain;
    std::optional<VkBool32> primitive_restart;
    // Pairs of old and new layout in the order the barriers were recorded. These add up over
    // calls, while the fields above keep just the latest value.
    std::vector<std::pair<VkImageLayout, VkImageLayout>> transitions;
};
// Global because the hooks are plain Vulkan entry points with no parameter for test state. SetUp
// clears it, so nothing carries over from one test to the next.
Seen g_seen;

VKAPI_ATTR VkResult VKAPI_CALL SeeRenderPass(VkDevice device, const VkRenderPassCreateInfo* ci,
                                             const VkAllocationCallbacks* allocator, VkRenderPass* pass) {
    // Reads attachment 0 without checking attachmentCount, so a render pass without attachments
    // must not come through here.
    g_seen.load_op = ci->pAttachments[0].loadOp;
    g_seen.final_layout = ci->pAttachments[0].finalLayout;
    // The call still goes to the driver, so the wrapper under test gets a real handle that it can
    // later destroy.
    const auto real = reinterpret_cast<PFN_vkCreateRenderPass>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkCreateRenderPass"));
    return real(device, ci, allocator, pass);
}

VKAPI_ATTR VkResult VKAPI_CALL SeeSampler(VkDevice device, const VkSamplerCreateInfo* ci,
                                          const VkAllocationCallbacks* allocator, VkSampler* sampler) {
    g_seen.mag_filter = ci->magFilter;
    // Cleared on each call, so a sampler without a chain does not show the type left by an earlier
    // one.
    g_seen.sampler_chain.reset();
    if (ci->pNext != nullptr) {
        // Vulkan's chainable structures all begin with sType and pNext, so the base type can read
        // the tag of any of them. Only the first link is looked at.
        g_seen.sampler_chain = static_cast<const VkBaseInStructure*>(ci->pNext)->sType;
    }
    // The weights structure belongs to an extension lavapipe lacks: the
    // driver is not asked to make this sampler.
    if (ci->pNext != nullptr) {
        *sampler = reinterpret_cast<VkSampler>(std::uintptr_t{0x5a});
        return VK_SUCCESS;
    }
    const auto real =
        reinterpret_cast<PFN_vkCreateSampler>(Interposer::Current().Real(Interposer::Current().LastInstance(), "vkCreateSampler"));
    return real(device, ci, allocator, sampler);
}

VKAPI_ATTR void VKAPI_CALL ForgetSampler(VkDevice device, VkSampler sampler, const VkAllocationCallbacks* allocator) {
    // The made-up handle from SeeSampler, whose value must match the one there. The driver never
    // created it, so passing it to the real destroy call would be invalid.
    if (sampler == reinterpret_cast<VkSampler>(std::uintptr_t{0x5a})) return;
    const auto real =
        reinterpret_cast<PFN_vkDestroySampler>(Interposer::Current().Real(Interposer::Current().LastInstance(), "vkDestroySampler"));
    real(device, sampler, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL SeePipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                            const VkGraphicsPipelineCreateInfo* cis,
                                            const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    // Only the first create info of a batch is recorded, though the whole batch is forwarded.
    g_seen.primitive_restart = cis[0].pInputAssemblyState->primitiveRestartEnable;
    const auto real = reinterpret_cast<PFN_vkCreateGraphicsPipelines>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkCreateGraphicsPipelines"));
    return real(device, cache, count, cis, allocator, pipelines);
}

// Records the layouts and stops: unlike the create hooks, neither barrier hook calls the driver.
// That is what lets a test pass an image handle that does not exist.
VKAPI_ATTR void VKAPI_CALL SeeBarrier(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags,
                                      VkDependencyFlags, uint32_t, const VkMemoryBarrier*, uint32_t,
                                      const VkBufferMemoryBarrier*, uint32_t count,
                                      const VkImageMemoryBarrier* barriers) {
    for (uint32_t i = 0; i < count; ++i) {
        g_seen.transitions.emplace_back(barriers[i].oldLayout, barriers[i].newLayout);
    }
}

VKAPI_ATTR void VKAPI_CALL SeeBarrier2(VkCommandBuffer, const VkDependencyInfo* info) {
    for (uint32_t i = 0; i < info->imageMemoryBarrierCount; ++i) {
        g_seen.transitions.emplace_back(info->pImageMemoryBarriers[i].oldLayout,
                                        info->pImageMemoryBarriers[i].newLayout);
    }
}

class PresentUtil : public VkBench::RendererTest {
protected:
    void SetUp() override {
        // Also matters within a test, since PrimitiveRestartOnlyForDriver14 calls SetUp again for
        // each driver.
        g_seen = {};
        RendererTest::SetUp();
    }
    void TearDown() override {
        // The scheduler is empty if Start was never called. Otherwise its work is finished and it
        // is destroyed before the base class tears down, because it was built on the device.
        if (scheduler) scheduler->Finish();
        scheduler.reset();
        RendererTest::TearDown();
    }
    // Kept apart from SetUp so that a test can install its overrides and the reported driver
    // before the device is made.
    void Start() {
        MakeDevice();
        scheduler.emplace(*device, state_tracker);
    }

    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
};

// An UNDEFINED initial layout means the old contents may be lost, so there is nothing to load;
// GENERAL must keep them. Both passes end in GENERAL.
TEST_F(PresentUtil, RenderPassLoadsOnlyWhatItKeeps) {
    interposer->Override("vkCreateRenderPass", &SeeRenderPass);
    Start();
    const struct {
        VkImageLayout initial;
        VkAttachmentLoadOp load;
    } cases[] = {
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_ATTACHMENT_LOAD_OP_DONT_CARE},
        {VK_IMAGE_LAYOUT_GENERAL, VK_ATTACHMENT_LOAD_OP_LOAD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        const vk::RenderPass pass = CreateWrappedRenderPass(*device, VK_FORMAT_R8G8B8A8_UNORM, c.initial);
        EXPECT_EQ(g_seen.load_op, c.load);
        EXPECT_EQ(g_seen.final_layout, VK_IMAGE_LAYOUT_GENERAL);
    }
}

// Catmull-Rom is what cubic filtering uses when no weights are given, so it needs no extra
// structure; B-spline has to be named in the chain.
TEST_F(PresentUtil, CubicSamplerChainsOnlyWeightsOtherThanCatmullRom) {
    interposer->Override("vkCreateSampler", &SeeSampler);
    interposer->Override("vkDestroySampler", &ForgetSampler);
    Start();
    {
        const vk::Sampler sampler = CreateCubicSampler(*device, VK_CUBIC_FILTER_WEIGHTS_CATMULL_ROM_QCOM);
        EXPECT_FALSE(g_seen.sampler_chain.has_value());
        // Lavapipe has no cubic filtering.
        EXPECT_EQ(g_seen.mag_filter, VK_FILTER_LINEAR);
    }
    {
        const vk::Sampler sampler = CreateCubicSampler(*device, VK_CUBIC_FILTER_WEIGHTS_B_SPLINE_QCOM);
        EXPECT_EQ(g_seen.sampler_chain, VK_STRUCTURE_TYPE_SAMPLER_CUBIC_WEIGHTS_CREATE_INFO_QCOM);
        EXPECT_EQ(static_cast<int>(VK_STRUCTURE_TYPE_SAMPLER_CUBIC_WEIGHTS_CREATE_INFO_QCOM), 1000519001);
    }
}

// Restart only for the driver that asks for it on strips.
TEST_F(PresentUtil, PrimitiveRestartOnlyForDriver14) {
    for (const VkDriverId driver : {VK_DRIVER_ID_MOLTENVK, VK_DRIVER_ID_MESA_LLVMPIPE}) {
        SCOPED_TRACE(driver);
        // The driver is reported before the device is made, so each pass needs a fresh fixture.
        // The first pass undoes the SetUp that gtest already ran, and gtest's own TearDown ends
        // the last one. The Vulkan objects below are local to the loop body, so they go before
        // their device does.
        TearDown();
        SetUp();
        interposer->Override("vkCreateGraphicsPipelines", &SeePipelines);
        interposer->ReportDriver(driver, "reported");
        Start();
        vk::RenderPass pass = CreateWrappedRenderPass(*device, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_LAYOUT_GENERAL);
        vk::DescriptorSetLayout set_layout =
            CreateWrappedDescriptorSetLayout(*device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
        vk::PipelineLayout layout = CreateWrappedPipelineLayout(*device, set_layout);
        vk::ShaderModule vertex = CreateWrappedShaderModule(*device, SmaaVertexShader(0));
        vk::ShaderModule fragment = CreateWrappedShaderModule(*device, SmaaFragmentShader(0));
        const vk::Pipeline pipeline = CreateWrappedPipeline(*device, pass, layout, {vertex, fragment});
        // VK_DRIVER_ID_MOLTENVK is the 14 in the test's name and expects VK_TRUE; llvmpipe expects
        // VK_FALSE.
        EXPECT_EQ(g_seen.primitive_restart, driver == VK_DRIVER_ID_MOLTENVK ? VK_TRUE : VK_FALSE);
    }
}

TEST_F(PresentUtil, TransitionTakesTheTargetFirst) {
    // All three names are covered, so the barrier is seen whether the helper records the original
    // or the synchronization2 form.
    interposer->Override("vkCmdPipelineBarrier", &SeeBarrier);
    interposer->Override("vkCmdPipelineBarrier2", &SeeBarrier2);
    interposer->Override("vkCmdPipelineBarrier2KHR", &SeeBarrier2);
    Start();
    VkBench::OneTimeCommands commands(*device);
    vk::CommandBuffer cmdbuf = commands.Buffer();
    const VkImage image = reinterpret_cast<VkImage>(std::uintptr_t{0x1234});
    // The new layout comes before the old one: GENERAL, then TRANSFER_DST_OPTIMAL, gives a barrier
    // from 7 to 1. Swapped arguments would still compile, as both have the same type.
    TransitionImageLayout(cmdbuf, image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Must stop the test on failure, since the lines below index the first element.
    ASSERT_EQ(g_seen.transitions.size(), 1u);
    EXPECT_EQ(g_seen.transitions[0].first, 7); // TRANSFER_DST_OPTIMAL
    EXPECT_EQ(g_seen.transitions[0].second, 1); // GENERAL
}

TEST_F(PresentUtil, UploadReadsBackEqual) {
    Start();
    constexpr VkExtent2D extent{256, 256};
    // 256 x 256 texels of 4 bytes make 262,144 bytes.
    std::vector<u8> texels(size_t{extent.width} * extent.height * 4);
    // The fixed seed gives the same texels on every run, and random ones make shifted or swapped
    // rows show up.
    std::mt19937 random(105);
    for (u8& texel : texels) texel = static_cast<u8>(random());
    // The helpers' images are no transfer sources; this one is, to be read.
    vk::Image image = Allocator().CreateImage({
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = VK_FORMAT_R8G8B8A8_UNORM,
        .extent = {extent.width, extent.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    });
    UploadImage(*device, Allocator(), *scheduler, image, extent, VK_FORMAT_R8G8B8A8_UNORM, texels);

    vk::Buffer readback = CreateWrappedBuffer(Allocator(), texels.size(), MemoryUsage::Download);
    const VkExtent3D size{extent.width, extent.height, 1};
    // Captures raw handles by value, so the closure does not refer to the wrappers, which keep
    // ownership and must live until the work has finished.
    scheduler->Record([target = *image, buffer = *readback, size](vk::CommandBuffer cmdbuf) {
        DownloadColorImage(cmdbuf, target, buffer, size);
    });
    // The copy has to be complete before the host reads the buffer.
    ASSERT_TRUE(scheduler->Finish());
    // Makes the device's writes visible to the host if the memory is not coherent; without it the
    // comparison could read stale bytes.
    readback.Invalidate();
    EXPECT_EQ(std::memcmp(readback.Mapped().data(), texels.data(), texels.size()), 0);
}

} // namespace present_util_test

// The texture cache's Vulkan objects on lavapipe with the validation
// layers: a device (with features or extensions taken away where a test
// needs a device lavapipe is not), the scheduler and the pools the runtime
// stands on, the runtime itself, and spies that keep the arguments of the
// recorded copies and barriers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "video_core/renderer_vulkan/texture_cache/vk_blit_image.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/texture_cache/image_info.h"

namespace VkBench {

// What a test takes away from lavapipe before the device is made.
struct DeviceRestrictions {
    std::set<std::string> hidden_extensions = {};
    bool no_null_descriptor = false;
    bool no_custom_border_color = false;
    bool no_bc_compression = false;
    bool no_float16 = false;
    bool no_smooth_lines = false;
    // Reports Vulkan 1.1 instead of lavapipe's version.
    bool api_1_1 = false;
};

// One recorded image barrier with the stages of its command.
struct SeenBarrier {
    VkImage image;
    VkImageLayout old_layout;
    VkImageLayout new_layout;
    VkImageAspectFlags aspect;
};

// The stages and first memory barrier of a vkCmdPipelineBarrier.
struct SeenStages {
    VkPipelineStageFlags src;
    VkPipelineStageFlags dst;
    u32 num_memory_barriers;
    VkAccessFlags memory_src_access;
    VkAccessFlags memory_dst_access;
};

struct SeenCopy {
    std::string command; // vkCmdCopyBufferToImage or vkCmdCopyImageToBuffer
    VkBuffer buffer;
    std::vector<VkBufferImageCopy> regions;
};

// Create-infos the driver received; chains are dropped (pNext null) after
// the fields the tests read were taken out of them.
struct SeenImage {
    VkImageCreateInfo info;
    std::vector<VkFormat> view_formats; // of a chained format list
    bool has_format_list;
    VkImage handle;
};

struct SeenView {
    VkImageViewCreateInfo info;
    VkImageUsageFlags usage; // of a chained usage record, else 0
    VkImageView handle;
};

struct SeenSampler {
    VkSamplerCreateInfo info;
    bool has_custom_border;
    bool has_reduction;
    VkSampler handle;
};

class TextureCacheTest : public RendererTest {
protected:
    void TearDown() override;

    // The device with the restrictions, then everything the runtime needs
    // and the runtime. Settings are read as they stand.
    void MakeRuntime(const DeviceRestrictions& restrictions = {});
    // Submits what was recorded and waits for the GPU.
    void Finish() { runtime->Finish(); }

    // Recorded barriers and buffer-image copies, from the last reset on.
    static std::vector<SeenBarrier>& Barriers();
    static std::vector<SeenCopy>& Copies();
    // Stages of the vkCmdPipelineBarrier calls (not the sync2 ones).
    static std::vector<SeenStages>& BarrierStages();
    static void ResetSpies();
    // Barriers ("barrier") and buffer-image copies in recording order.
    static std::vector<std::string>& RecordedCommands();
    static std::vector<SeenImage>& CreatedImages();
    static std::vector<SeenView>& CreatedViews();
    static std::vector<VkDeviceSize>& CreatedBufferSizes();
    static std::vector<SeenSampler>& CreatedSamplers();
    static std::vector<VkFramebufferCreateInfo>& CreatedFramebuffers();
    static const SeenView* FindView(VkImageView handle);
    static const SeenSampler* FindSampler(VkSampler handle);

    std::optional<Vulkan::StateTracker> state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::optional<Vulkan::StagingBufferPool> staging_pool;
    std::optional<Vulkan::RenderPassCache> render_pass_cache;
    std::optional<Vulkan::DescriptorPool> descriptor_pool;
    std::optional<Vulkan::UpdateDescriptorQueue> update_queue;
    std::optional<Vulkan::BlitImageHelper> blit_helper;
    std::optional<Vulkan::TextureCacheRuntime> runtime;
};

VideoCommon::ImageInfo MakeInfo(ZirerOvod::Surface::PixelFormat format,
                                VideoCommon::ImageType type, u32 width, u32 height,
                                u32 depth = 1, s32 levels = 1, s32 layers = 1, u32 samples = 1);

// Soft assertions and other lines the code logged, taken out of the
// capture so the fixture's no-warning check passes.
std::vector<std::string> TakeLoggedMessages();

// Puts every setting the texture cache reads back to its default.
void ResetTextureCacheSettings();

} // namespace VkBench

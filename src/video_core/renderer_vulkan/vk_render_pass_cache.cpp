/*
 * Builds Vulkan render passes on demand and keeps each one under its key. Get looks the key up
 * under the mutex and calls Create on a miss; Create turns the key's formats into attachment
 * descriptions, one subpass and one self-dependency. The cache owns the passes, so the handles it
 * returns are valid only while it lives.
 */
#include <boost/container/static_vector.hpp>

#include "video_core/renderer_vulkan/maxwell_to_vk.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

namespace {

using ZirerOvod::Surface::PixelFormat;
using PixelFormatType = ZirerOvod::Surface::FormatType;

// Load and store on both ends keep the contents across passes. Initial and final layout are both
// general, so the pass makes no layout transition and the image must already be in that layout
// when it begins. The stencil operations matter only for formats with a stencil part.
VkAttachmentDescription AttachmentDescription(const Device& device, PixelFormat format,
                                              VkSampleCountFlagBits samples) {
    const PixelFormatType type = ZirerOvod::Surface::GetFormatType(format);
    const bool has_stencil = type == PixelFormatType::Stencil || type == PixelFormatType::DepthStencil;
    return {
        .flags = 0,
        .format = MaxwellToVK::SurfaceFormat(device, FormatType::Optimal, true, format).format,
        .samples = samples,
        .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = has_stencil ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .stencilStoreOp =
            has_stencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE,
        .initialLayout = VK_IMAGE_LAYOUT_GENERAL,
        .finalLayout = VK_IMAGE_LAYOUT_GENERAL,
    };
}

} // Anonymous namespace

// Only the address is kept, so the device must outlive the cache.
RenderPassCache::RenderPassCache(const Device& device_) : device{&device_} {}

RenderPassCache::~RenderPassCache() = default;

VkRenderPass RenderPassCache::Get(const RenderPassKey& key) {
    // Held through creation as well, so two threads asking for the same new key cannot both build
    // it.
    std::scoped_lock lock{mutex};
    if (const auto it = cache.find(key); it != cache.end()) {
        return *it->second;
    }
    // Only a pass the driver made is cached; a refused one throws before
    // the map is touched, so the next request tries again.
    vk::RenderPass renderpass = Create(key);
    // Read before the move below, which takes the handle out of `renderpass`.
    const VkRenderPass handle = *renderpass;
    cache.emplace(key, std::move(renderpass));
    return handle;
}

vk::RenderPass RenderPassCache::Create(const RenderPassKey& key) const {
    // Room for eight colour attachments and one depth attachment, the most a key can name.
    boost::container::static_vector<VkAttachmentDescription, 9> descriptions;
    std::array<VkAttachmentReference, 8> references{};
    u32 num_colors = 0;
    for (std::size_t index = 0; index < key.color_formats.size(); ++index) {
        const PixelFormat format = key.color_formats[index];
        if (format == PixelFormat::Invalid) {
            // An empty slot keeps its place, so the shader's output locations still match the
            // key's slots, but it takes no attachment description.
            references[index] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
            continue;
        }
        references[index] = {static_cast<u32>(descriptions.size()), VK_IMAGE_LAYOUT_GENERAL};
        descriptions.push_back(AttachmentDescription(*device, format, key.samples));
        // Counts up to the last used slot, gaps included. With formats in slots 0 and 2, the
        // references are attachment 0, unused, attachment 1, and num_colors is 3; a depth
        // attachment would then be number 2.
        num_colors = static_cast<u32>(index + 1);
    }
    const bool has_depth = key.depth_format != PixelFormat::Invalid;
    // Must be read before the depth description is added, while the size is still that
    // description's index.
    const VkAttachmentReference depth_reference{static_cast<u32>(descriptions.size()),
                                                VK_IMAGE_LAYOUT_GENERAL};
    if (has_depth) {
        descriptions.push_back(AttachmentDescription(*device, key.depth_format, key.samples));
    }
    const VkSubpassDescription subpass{
        .flags = 0,
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .inputAttachmentCount = 0,
        .pInputAttachments = nullptr,
        .colorAttachmentCount = num_colors,
        .pColorAttachments = references.data(),
        .pResolveAttachments = nullptr,
        .pDepthStencilAttachment = has_depth ? &depth_reference : nullptr,
        .preserveAttachmentCount = 0,
        .pPreserveAttachments = nullptr,
    };
    // A dependency of the subpass on itself is what permits a pipeline barrier inside the pass. It
    // lets fragment shaders read what earlier draws wrote to the attachments, region by region.
    const VkSubpassDependency dependency{
        .srcSubpass = 0,
        .dstSubpass = 0,
        .srcStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_SHADER_READ_BIT,
        .dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT,
    };
    return device->GetLogical().CreateRenderPass({
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .attachmentCount = static_cast<u32>(descriptions.size()),
        .pAttachments = descriptions.empty() ? nullptr : descriptions.data(),
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = 1,
        .pDependencies = &dependency,
    });
}

} // namespace Vulkan

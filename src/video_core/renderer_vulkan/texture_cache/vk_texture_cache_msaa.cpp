// Uploads into and downloads from multisampled colour images: through a
// temporary single-sampled image that holds the samples side by side, and
// the sample-count copy pass.
#include <boost/container/small_vector.hpp>

#include "common/assert.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_create.h"
#include "video_core/renderer_vulkan/texture_cache/vk_image_transfer.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"

namespace Vulkan {

namespace {

// Usage of the temporary of an upload: it is written by transfers and read
// by the copy pass as a storage image.
constexpr VkImageUsageFlags UPLOAD_TEMPORARY_USAGE =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;

// One image copy per guest copy: the same subresource on both sides.
boost::container::small_vector<VideoCommon::ImageCopy, 16> SampleCopies(
    std::span<const VideoCommon::BufferImageCopy> copies) {
    boost::container::small_vector<VideoCommon::ImageCopy, 16> image_copies;
    for (const VideoCommon::BufferImageCopy& copy : copies) {
        image_copies.push_back(VideoCommon::ImageCopy{
            .src_subresource = copy.image_subresource,
            .dst_subresource = copy.image_subresource,
            .src_offset = {},
            .dst_offset = {},
            .extent = copy.image_extent,
        });
    }
    return image_copies;
}

} // namespace

InFlightImages::InFlightImages(Scheduler& scheduler_) : scheduler{scheduler_} {}

InFlightImages::~InFlightImages() {
    ReleaseFinished();
    if (!images.empty()) {
        scheduler.Finish();
    }
}

void InFlightImages::Keep(std::shared_ptr<Image> image) {
    ReleaseFinished();
    images.emplace_back(scheduler.CurrentTick(), std::move(image));
}

void InFlightImages::ReleaseFinished() {
    while (!images.empty() && scheduler.IsFree(images.front().first)) {
        images.pop_front();
    }
}

std::shared_ptr<Image> Image::MakeSingleSampledCopy(VkImageUsageFlags usage) {
    VideoCommon::ImageInfo single_info = info;
    single_info.samples = 1;
    auto single = std::make_shared<Image>(*runtime, single_info, 0, 0);
    VkImageCreateInfo create_info = MakeImageCreateInfo(runtime->device, single_info, std::nullopt);
    create_info.usage = usage;
    single->unscaled_image = runtime->memory_allocator.CreateImage(create_info);
    single->active_image = Active::Unscaled;
    single->aspect_mask = aspect_mask;
    single->initialized = true;
    return single;
}

void Image::UploadMsaa(VkBuffer buffer, VkDeviceSize offset,
                       std::span<const VideoCommon::BufferImageCopy> copies) {
    const std::shared_ptr<Image> single = MakeSingleSampledCopy(UPLOAD_TEMPORARY_USAGE);
    scheduler->RequestOutsideRenderPassOperationContext();
    auto vk_copies = TransformBufferImageCopies(copies, offset, aspect_mask);
    scheduler->Record([src_buffer = buffer, vk_image = *single->unscaled_image,
                       aspect = aspect_mask, vk_copies = std::move(vk_copies),
                       keep = single](vk::CommandBuffer cmdbuf) {
        CopyBufferToImage(cmdbuf, src_buffer, vk_image, aspect, false,
                          std::span<const VkBufferImageCopy>(vk_copies.data(), vk_copies.size()));
    });
    // The pass writes this image in the general layout: it must have left
    // UNDEFINED first.
    runtime->TransitionImageLayout(*this);
    const auto image_copies = SampleCopies(copies);
    runtime->msaa_copy_pass->CopyImage(*this, *single, std::span(image_copies.data(), image_copies.size()), false);
    initialized = true;
    // The temporary goes with this call: wait until the GPU is done with it.
    scheduler->Finish();
}

void Image::DownloadMsaa(std::span<VkBuffer> buffers, std::span<VkDeviceSize> offsets,
                         std::span<const VideoCommon::BufferImageCopy> copies) {
    const std::shared_ptr<Image> single = MakeSingleSampledCopy(unscaled_image.UsageFlags());
    // The pass writes the temporary in the general layout.
    single->initialized = false;
    runtime->TransitionImageLayout(*single);
    const auto image_copies = SampleCopies(copies);
    runtime->msaa_copy_pass->CopyImage(*single, *this, std::span(image_copies.data(), image_copies.size()), true);
    single->RecordDownload(*single->unscaled_image, buffers, offsets, copies);
    // The recorded copies use the temporary until the GPU has run them.
    runtime->in_flight_images.Keep(single);
}

} // namespace Vulkan

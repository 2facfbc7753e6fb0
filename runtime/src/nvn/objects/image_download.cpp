// Reading one level of a cached image back: a host buffer, a one-time
// command buffer with the copy between two full barriers, and a fence.
#include "nvn/objects/image_download.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "nvn/objects/formats.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Copies a cached image's level to host memory in two stages. StartDownload finds the image, works
// out the level's size and byte layout, records the copy and submits it; Take waits on the fence
// and returns the bytes. The ImageDownload owns the buffer, pool and fence and shares the image,
// so everything the GPU uses stays alive until its destructor has waited. Regions and ByteSize
// must agree on the layout, or the copy would run past the buffer.
constexpr uint32_t kDepthAndStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

// Rounds up: 10 texels in blocks of 4 give 3 blocks. The divisor must not be zero.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Extents in texels of the Vulkan image, so after resolution scaling.
struct Level {
    uint32_t width;
    uint32_t height;
    uint32_t count; // 3D slices or layers
};

Level LevelOf(const TextureImage& image, uint32_t level) {
    const TextureBuilder& b = image.state.builder;
    uint32_t w = std::max(1u, b.width >> level);
    // A 1D array keeps its layer count in the builder's height, so its texel height is 1 at every
    // level.
    uint32_t h = b.target == kTarget1DArray ? 1 : std::max(1u, b.height >> level);
    // The scale counts quarters, 4 being the original size: at 6, a 1280x720 level is 1920x1080.
    if (image.scale != 4) {
        w = std::max(1u, static_cast<uint32_t>(uint64_t{w} * image.scale / 4));
        h = std::max(1u, static_cast<uint32_t>(uint64_t{h} * image.scale / 4));
    }
    // The slices of a 3D texture halve with each level, while array layers stay the same at every
    // level.
    const uint32_t count = b.target == kTarget3D ? std::max(1u, b.depth >> level) : TargetLayers(image.state);
    return {w, h, count};
}

// Makes all earlier writes available and visible to whatever follows, without knowing which stage
// made them. It changes no layout.
void AllMemoryBarrier(const Vulkan::vk::CommandBuffer& cmd) {
    const VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                                  VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    cmd.PipelineBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, barrier, {}, {});
}

// One region per aspect: Vulkan copies a single aspect per region, so a
// depth-and-stencil image goes out as its depth plane and then its
// stencil plane.
std::vector<VkBufferImageCopy> Regions(const TextureImage& image, uint32_t level, const Level& extent,
                                       const FormatInfo& format) {
    // Vulkan counts 3D slices in the extent's depth with a single layer, and array layers in
    // layerCount with a depth of 1.
    const bool is_3d = image.state.builder.target == kTarget3D;
    // The row length and image height are in texels but must be whole blocks: a 10 texel wide
    // level of 4 texel blocks has a row length of 12. The image extent keeps the true 10.
    VkBufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = static_cast<uint32_t>(CeilDiv(extent.width, format.block_width) * format.block_width),
        .bufferImageHeight = static_cast<uint32_t>(CeilDiv(extent.height, format.block_height) * format.block_height),
        .imageSubresource = {image.aspect, level, 0, is_3d ? 1 : extent.count},
        .imageOffset = {0, 0, 0},
        .imageExtent = {extent.width, extent.height, is_3d ? extent.count : 1},
    };
    if (image.aspect != kDepthAndStencil) return {region};
    VkBufferImageCopy stencil = region;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    stencil.imageSubresource.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    // The stencil plane starts where the depth plane of 4 bytes a texel ends: for 64x32 and one
    // layer, at byte 8192.
    stencil.bufferOffset = uint64_t{extent.width} * extent.height * extent.count * 4;
    return {region, stencil};
}

// The total for the layout that Regions describes, without padding. A 10x10 level of 4x4 blocks at
// 8 bytes is 3 * 3 * 8 = 72 bytes a layer; a 64x32 depth-and-stencil level is 2048 * 5 = 10240.
uint64_t ByteSize(const TextureImage& image, const Level& extent, const FormatInfo& format) {
    const uint64_t texels = uint64_t{extent.width} * extent.height * extent.count;
    if (image.aspect == kDepthAndStencil) return texels * (4 + 1);
    return CeilDiv(extent.width, format.block_width) * CeilDiv(extent.height, format.block_height) * format.bytes *
           extent.count;
}

void Record(ImageDownload& download, const std::vector<VkBufferImageCopy>& regions) {
    const Vulkan::vk::DeviceDispatch& dld = Vk().device->GetDispatchLoader();
    const Vulkan::vk::CommandBuffer cmd(download.cmd, dld);
    cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
               nullptr});
    AllMemoryBarrier(cmd);
    // The source layout must be the one the image is really in; MoveToGeneral puts cached images
    // in GENERAL.
    dld.vkCmdCopyImageToBuffer(download.cmd, *download.image->image, VK_IMAGE_LAYOUT_GENERAL, *download.buffer,
                               static_cast<uint32_t>(regions.size()), regions.data());
    AllMemoryBarrier(cmd);
    cmd.End();
}

void Submit(ImageDownload& download) {
    const Vulkan::vk::DeviceDispatch& dld = Vk().device->GetDispatchLoader();
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &download.cmd;
    // Vulkan requires that no two threads use a queue at once, so the submission holds the lock
    // for it.
    std::lock_guard lock(QueueLock());
    if (dld.vkQueueSubmit(*Vk().device->GetGraphicsQueue(), 1, &submit, *download.fence) != VK_SUCCESS) {
        Fatal("nvn: StartDownload: vkQueueSubmit failed");
    }
    // Set after the submission succeeded. The destructor relies on it: waiting on a fence that was
    // never submitted would not end.
    download.submitted = true;
}

// Waits without a practical time limit. The fence is never reset, so the wait in the destructor
// after one in Take returns at once.
void Wait(const Vulkan::vk::Fence& fence) {
    const VkFence handle = *fence;
    const VkResult result =
        Vk().device->GetDispatchLoader().vkWaitForFences(*Vk().device->GetLogical(), 1, &handle, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) Fatal("nvn: ImageDownload: vkWaitForFences failed");
}

} // namespace

std::unique_ptr<ImageDownload> StartDownload(const TextureState& state, uint32_t level) {
    std::shared_ptr<TextureImage> image = CachedImage(state);
    if (!image) return nullptr;
    const FormatInfo* format = FindFormat(state.builder.format);
    if (format == nullptr) Fatal("nvn: StartDownload: unknown format 0x%x", state.builder.format);
    // A level count of 0 means one level. The check below also keeps the shifts in LevelOf within
    // range.
    const uint32_t levels = std::max(state.builder.levels, 1u);
    if (level >= levels) Fatal("nvn: StartDownload of level %u of a %u-level texture", level, levels);
    const Level extent = LevelOf(*image, level);

    auto download = std::make_unique<ImageDownload>();
    // Holding a reference keeps the image alive if the cache evicts it during the copy. The local
    // pointer is empty from here on.
    download->image = std::move(image);
    download->size = ByteSize(*download->image, extent, *format);
    download->width = extent.width;
    download->height = extent.height;
    download->buffer = Vk().allocator->CreateBuffer(
        {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, download->size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
         VK_SHARING_MODE_EXCLUSIVE, 0, nullptr},
        Vulkan::MemoryUsage::Download);
    const Vulkan::vk::Device& device = Vk().device->GetLogical();
    // A pool of its own means that no other thread's recording has to be locked out; the command
    // buffer goes with it.
    download->pool = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                               VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                               Vk().device->GetGraphicsFamily()});
    auto buffers = download->pool.Allocate(1);
    if (!buffers) Fatal("nvn: StartDownload: no command buffer");
    download->cmd = (*buffers)[0];
    download->fence = device.CreateFence({VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0});
    Record(*download, Regions(*download->image, level, extent, *format));
    Submit(*download);
    return download;
}

std::vector<uint8_t> ImageDownload::Take() {
    if (!submitted) Fatal("nvn: ImageDownload: nothing was submitted");
    Wait(fence);
    // The mapped memory may not be coherent, so the CPU's view is refreshed after the fence and
    // before the read.
    buffer.Invalidate();
    const uint8_t* bytes = buffer.Mapped().data();
    if (bytes == nullptr) Fatal("nvn: ImageDownload: the host buffer is not mapped");
    // Copies exactly the computed size, and the result stays valid after the download is gone.
    return std::vector<uint8_t>(bytes, bytes + size);
}

ImageDownload::~ImageDownload() {
    // The copy may still read the image and write the buffer.
    if (submitted) Wait(fence);
}

std::vector<uint8_t> DownloadImage(const TextureState& state, uint32_t level) {
    const std::unique_ptr<ImageDownload> download = StartDownload(state, level);
    return download ? download->Take() : std::vector<uint8_t>{};
}

} // namespace rt::nvn

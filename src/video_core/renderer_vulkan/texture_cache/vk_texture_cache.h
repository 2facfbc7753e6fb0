// The Vulkan half of the emulated GPU's texture cache: the runtime that
// turns the cache's decisions into recorded Vulkan work, and the host
// images, image views, samplers and framebuffers the cache keeps in its
// slot vectors. Images live in VK_IMAGE_LAYOUT_GENERAL between operations;
// every recorded operation returns the images it touches to it.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "common/settings.h"
#include "common/slot_vector.h"
#include "shader_compiler/shader_info.h"
#include "video_core/engines/fermi_2d.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_staging_buffer_pool.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/image_base.h"
#include "video_core/texture_cache/image_swizzle.h"
#include "video_core/texture_cache/image_view_base.h"
#include "video_core/texture_cache/render_targets.h"
#include "video_core/textures/texture.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class BlitImageHelper;
class DescriptorPool;
class Device;
class Framebuffer;
class Image;
class ImageView;
class Scheduler;
class UpdateDescriptorQueue;

using VideoCommon::GPUVAddr;
using VideoCommon::ImageId;
using VideoCommon::VAddr;

// Temporary images whose recorded work may still be on the GPU: each is
// released once the GPU has passed the tick it was recorded in; at
// destruction the GPU is waited for when some are still in use.
class InFlightImages {
public:
    explicit InFlightImages(Scheduler& scheduler);
    ~InFlightImages();

    InFlightImages(const InFlightImages&) = delete;
    InFlightImages& operator=(const InFlightImages&) = delete;

    void Keep(std::shared_ptr<Image> image);
    [[nodiscard]] std::size_t Count() const noexcept { return images.size(); }

private:
    void ReleaseFinished();

    Scheduler& scheduler;
    std::deque<std::pair<u64, std::shared_ptr<Image>>> images;
};

class TextureCacheRuntime {
public:
    static constexpr std::size_t NUM_TEMPORARY_BUFFERS = 64;

    explicit TextureCacheRuntime(const Device& device, Scheduler& scheduler,
                                 MemoryAllocator& memory_allocator,
                                 StagingBufferPool& staging_buffer_pool,
                                 BlitImageHelper& blit_image_helper,
                                 RenderPassCache& render_pass_cache, DescriptorPool& descriptor_pool,
                                 UpdateDescriptorQueue& update_descriptor_queue);
    ~TextureCacheRuntime();

    TextureCacheRuntime(const TextureCacheRuntime&) = delete;
    TextureCacheRuntime& operator=(const TextureCacheRuntime&) = delete;

    // Submits and waits for the GPU.
    void Finish();

    StagingBufferRef UploadStagingBuffer(size_t size, bool deferred = false);
    StagingBufferRef DownloadStagingBuffer(size_t size, bool deferred = false);
    void FreeDeferredStagingBuffer(StagingBufferRef& ref);

    bool ShouldReinterpret(Image& dst, Image& src);

    // Copies between two images: direct when the formats have the same
    // bytes per block, otherwise the whole destination reinterpreted from
    // the source (the MSAA form for differing sample counts).
    void CopyImage(Image& dst, Image& src, std::span<const VideoCommon::ImageCopy> copies);
    void CopyImageMSAA(Image& dst, Image& src, std::span<const VideoCommon::ImageCopy> copies);
    // Copies the bytes of the regions through a temporary buffer, each
    // region in its own part of it; regions are cut to their images.
    void ReinterpretImage(Image& dst, Image& src, std::span<const VideoCommon::ImageCopy> copies);
    // The 2D engine's blit: a native blit or resolve, or a draw of the blit
    // image helper when transfer commands cannot do it.
    void BlitImage(Framebuffer* dst_framebuffer, ImageView& dst, ImageView& src,
                   const VideoCommon::Region2D& dst_region, const VideoCommon::Region2D& src_region,
                   Tegra::Engines::Fermi2D::Filter filter,
                   Tegra::Engines::Fermi2D::Operation operation);
    // Format conversions drawn into the framebuffer of dst_view.
    void ConvertImage(Framebuffer* framebuffer, ImageView& dst_view, ImageView& src_view);

    // Multisampled images take uploads only through the sample-count copy.
    bool CanUploadMSAA() const noexcept { return msaa_copy_pass.has_value(); }

    // A device-local buffer of the power-of-two size class of size, made
    // once per class and kept for later reinterpreting copies.
    VkBuffer GetTemporaryBuffer(size_t needed_size);

    void BarrierFeedbackLoop();

    void AccelerateImageUpload(Image& image, const StagingBufferRef& map,
                               std::span<const VideoCommon::SwizzleParameters> swizzles,
                               u32 z_start, u32 z_count);

    // Records the image's one move out of VK_IMAGE_LAYOUT_UNDEFINED.
    void TransitionImageLayout(Image& image);

    VkFormat GetSupportedFormat(VkFormat requested_format,
                                VkFormatFeatureFlags required_features) const;
    bool IsFormatDitherable(ZirerOvod::Surface::PixelFormat format);
    bool IsFormatScalable(ZirerOvod::Surface::PixelFormat format);

    u64 GetDeviceLocalMemory() const;
    u64 GetDeviceMemoryUsage() const;
    bool CanReportMemoryUsage() const;
    std::optional<u64> GetSamplerHeapBudget() const;

    void TickFrame() {}

    // The formats an image of this pixel format may be viewed in.
    std::span<const VkFormat> ViewFormats(ZirerOvod::Surface::PixelFormat format) const {
        return view_formats[static_cast<std::size_t>(format)];
    }

    bool HasAstcDecoderPass() const noexcept { return astc_decoder_pass.has_value(); }
    bool HasUnswizzle3DPass() const noexcept { return bl3d_unswizzle_pass.has_value(); }
    bool HasMsaaCopyPass() const noexcept { return msaa_copy_pass.has_value(); }

    const Device& device;
    Scheduler& scheduler;
    MemoryAllocator& memory_allocator;
    StagingBufferPool& staging_buffer_pool;
    BlitImageHelper& blit_image_helper;
    RenderPassCache& render_pass_cache;
    std::optional<ASTCDecoderPass> astc_decoder_pass;
    std::optional<BlockLinearUnswizzle3DPass> bl3d_unswizzle_pass;
    std::optional<MSAACopyPass> msaa_copy_pass;
    const Settings::ResolutionScalingInfo& resolution;
    std::array<std::vector<VkFormat>, ZirerOvod::Surface::NUM_PIXEL_FORMATS> view_formats;

private:
    void FillViewFormats();
    // Warns once per pair of formats that a conversion left its
    // destination unchanged.
    void WarnUnconverted(ZirerOvod::Surface::PixelFormat src, ZirerOvod::Surface::PixelFormat dst);

    std::array<vk::Buffer, NUM_TEMPORARY_BUFFERS> buffers;
    // Source format * NUM_PIXEL_FORMATS + destination format, per pair warned.
    std::vector<bool> warned_conversions;

public:
    // The single-sampled copies of multisampled downloads; released first.
    InFlightImages in_flight_images{scheduler};
};

class Image : public VideoCommon::ImageBase {
public:
    explicit Image(TextureCacheRuntime& runtime, const VideoCommon::ImageInfo& info,
                   GPUVAddr gpu_addr, VAddr cpu_addr);
    explicit Image(const VideoCommon::NullImageParams&);
    ~Image();

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    void UploadMemory(VkBuffer buffer, VkDeviceSize offset,
                      std::span<const VideoCommon::BufferImageCopy> copies);
    void UploadMemory(const StagingBufferRef& map,
                      std::span<const VideoCommon::BufferImageCopy> copies);

    // Buffer i receives the whole copy list at offsets[i].
    void DownloadMemory(std::span<VkBuffer> buffers, std::span<VkDeviceSize> offsets,
                        std::span<const VideoCommon::BufferImageCopy> copies);
    void DownloadMemory(VkBuffer buffer, VkDeviceSize offset,
                        std::span<const VideoCommon::BufferImageCopy> copies);
    void DownloadMemory(const StagingBufferRef& map,
                        std::span<const VideoCommon::BufferImageCopy> copies);

    // Switch to the copy at the scaled resolution and back; false when
    // scaling is off or the image is already in that state. The scaled copy
    // is made on first use and takes a filtered copy of the contents.
    bool ScaleUp(bool ignore = false);
    bool ScaleDown(bool ignore = false);

    // The storage view of one mip level, made on first use.
    VkImageView StorageImageView(s32 level);

    // Makes the unswizzle scratch buffer hold max_slices slices (at most
    // the depth) of the image's blocks.
    void AllocateComputeUnswizzleBuffer(u32 max_slices);

    // The current Vulkan image: the scaled one while the image is rescaled.
    [[nodiscard]] VkImage Handle() const noexcept {
        switch (active_image) {
        case Active::Unscaled:
            return *unscaled_image;
        case Active::Scaled:
            return *scaled_image;
        case Active::None:
            break;
        }
        return nullptr;
    }
    [[nodiscard]] VkImageUsageFlags UsageFlags() const noexcept {
        return active_image == Active::Scaled ? scaled_image.UsageFlags()
                                              : unscaled_image.UsageFlags();
    }
    [[nodiscard]] VkImageAspectFlags AspectMask() const noexcept { return aspect_mask; }
    [[nodiscard]] VkBuffer UnswizzleBuffer() const noexcept { return *unswizzle_buffer; }
    [[nodiscard]] VkDeviceSize UnswizzleBufferSize() const noexcept {
        return unswizzle_buffer_size;
    }
    [[nodiscard]] bool HasUnswizzleBuffer() const noexcept { return has_unswizzle_buffer; }
    [[nodiscard]] bool IsInitialized() const noexcept { return initialized; }
    void SetInitialized(bool value) noexcept { initialized = value; }
    [[nodiscard]] bool IsRescaled() const noexcept {
        return HasFlag(VideoCommon::ImageFlagBits::Rescaled);
    }

private:
    enum class Active : u8 { None, Unscaled, Scaled };

    // Multisampled colour transfers go through a single-sampled copy and
    // the sample-count copy pass.
    bool UsesMsaaTransfer(bool is_download) const;
    // A single-sampled image of this one's info, in shared ownership, its
    // Vulkan image made with `usage`.
    std::shared_ptr<Image> MakeSingleSampledCopy(VkImageUsageFlags usage);
    void UploadMsaa(VkBuffer buffer, VkDeviceSize offset,
                    std::span<const VideoCommon::BufferImageCopy> copies);
    void DownloadMsaa(std::span<VkBuffer> buffers, std::span<VkDeviceSize> offsets,
                      std::span<const VideoCommon::BufferImageCopy> copies);
    // The image-to-buffer copies of the direct download from `image`.
    void RecordDownload(VkImage image, std::span<VkBuffer> buffers,
                        std::span<VkDeviceSize> offsets,
                        std::span<const VideoCommon::BufferImageCopy> copies);
    // Whether vkCmdBlitImage can copy this image between the resolutions.
    [[nodiscard]] bool CanBlitScale() const;
    // The draw-based copy through the blit image helper; false (with the
    // unscaled image current) when the helper cannot draw this image.
    bool BlitScaleHelper(bool scale_up);
    // A 2D view of level 0, layer 0 of the scaled or the unscaled image.
    ImageView& HelperView(bool of_scaled);
    void MakeEagerAstcStorageViews();

    Scheduler* scheduler = nullptr;
    TextureCacheRuntime* runtime = nullptr;
    vk::Image unscaled_image;
    vk::Image scaled_image;
    vk::Buffer unswizzle_buffer;
    VkDeviceSize unswizzle_buffer_size = 0;
    bool has_unswizzle_buffer = false;
    Active active_image = Active::None;
    std::vector<vk::ImageView> level_storage_views;
    // The draw-based rescale: views of the scaled (up) and unscaled (down)
    // images and the framebuffers rendering into them, made on first use.
    std::unique_ptr<ImageView> scale_up_view;
    std::unique_ptr<ImageView> scale_down_view;
    std::unique_ptr<Framebuffer> scale_up_framebuffer;
    std::unique_ptr<Framebuffer> scale_down_framebuffer;
    VkImageAspectFlags aspect_mask = 0;
    bool initialized = false;
};

class ImageView : public VideoCommon::ImageViewBase {
public:
    explicit ImageView(TextureCacheRuntime& runtime, const VideoCommon::ImageViewInfo& info,
                       ImageId image_id, Image& image);
    explicit ImageView(TextureCacheRuntime& runtime, const VideoCommon::ImageViewInfo& info,
                       ImageId image_id, Image& image, const Common::SlotVector<Image>& slots);
    // The placeholder of a texture buffer: no Vulkan object.
    explicit ImageView(TextureCacheRuntime& runtime, const VideoCommon::ImageInfo& info,
                       const VideoCommon::ImageViewInfo& view_info, GPUVAddr gpu_addr);
    explicit ImageView(TextureCacheRuntime& runtime, const VideoCommon::NullImageViewParams&);
    ~ImageView();

    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;
    ImageView(ImageView&&) noexcept = default;
    ImageView& operator=(ImageView&&) noexcept = default;

    [[nodiscard]] VkImageView DepthView();
    [[nodiscard]] VkImageView StencilView();
    [[nodiscard]] VkImageView ColorView();
    [[nodiscard]] VkImageView StorageView(Shader::TextureType texture_type,
                                          Shader::ImageFormat image_format);

    // Whether the image behind the view is rescaled; only for views made
    // with the cache's image slots.
    [[nodiscard]] bool IsRescaled() const noexcept;

    [[nodiscard]] VkImageView Handle(Shader::TextureType texture_type) const noexcept {
        return *type_views[static_cast<std::size_t>(texture_type)];
    }
    [[nodiscard]] VkImageView RenderTarget() const noexcept { return render_target_view; }
    [[nodiscard]] VkImage ImageHandle() const noexcept { return viewed_image; }
    [[nodiscard]] VkSampleCountFlagBits Samples() const noexcept {
        return static_cast<VkSampleCountFlagBits>(sample_count);
    }
    [[nodiscard]] u32 BufferSize() const noexcept { return guest_buffer_size; }
    [[nodiscard]] bool SupportsDepthCompareOperations() const noexcept {
        return supports_depth_compare;
    }
    [[nodiscard]] bool UsesWidenedAstc() const noexcept { return uses_widened_astc; }

private:
    using TypeViews = std::array<vk::ImageView, Shader::NUM_TEXTURE_TYPES>;
    struct StorageViews {
        TypeViews signeds;
        TypeViews unsigneds;
    };

    void CreateTypeViews(const VkImageViewCreateInfo& create_info);
    void CreateNullViews(TextureCacheRuntime& runtime);
    [[nodiscard]] VkFormat ViewFormat() const;
    [[nodiscard]] vk::ImageView MakeView(VkFormat vk_format, VkImageAspectFlags aspect_mask,
                                         std::optional<Shader::TextureType> texture_type = {});

    const Device* device = nullptr;
    const Common::SlotVector<Image>* image_slots = nullptr;
    TypeViews type_views;
    std::optional<StorageViews> typed_storage_views;
    vk::ImageView typeless_storage_view;
    vk::ImageView depth_view;
    vk::ImageView stencil_view;
    vk::ImageView color_view;
    vk::Image fallback_image;
    VkImage viewed_image = nullptr;
    VkImageView render_target_view = nullptr;
    u32 sample_count = VK_SAMPLE_COUNT_1_BIT;
    u32 guest_buffer_size = 0;
    bool uses_widened_astc = false;
    bool supports_depth_compare = false;
};

class Sampler {
public:
    explicit Sampler(TextureCacheRuntime& runtime, const Tegra::Texture::TSCEntry& tsc);

    [[nodiscard]] VkSampler Handle() const noexcept { return *sampler; }
    [[nodiscard]] VkSampler HandleWithDefaultAnisotropy() const noexcept {
        return *sampler_default_anisotropy;
    }
    [[nodiscard]] bool HasAddedAnisotropy() const noexcept {
        return static_cast<bool>(sampler_default_anisotropy);
    }
    [[nodiscard]] VkSampler HandleWithForcePoint() const noexcept {
        return *sampler_force_point;
    }
    [[nodiscard]] bool HasForcePoint() const noexcept {
        return static_cast<bool>(sampler_force_point);
    }
    [[nodiscard]] VkSampler HandleWithoutCompare() const noexcept {
        return *sampler_no_compare;
    }

private:
    vk::Sampler sampler;
    vk::Sampler sampler_default_anisotropy;
    vk::Sampler sampler_force_point;
    vk::Sampler sampler_no_compare;
};

class Framebuffer {
public:
    static constexpr std::size_t MAX_IMAGES = 9;

    explicit Framebuffer(TextureCacheRuntime& runtime, std::span<ImageView*, 8> color_buffers,
                         ImageView* depth_buffer, const VideoCommon::RenderTargets& key);
    explicit Framebuffer(TextureCacheRuntime& runtime, ImageView* color_buffer,
                         ImageView* depth_buffer, VkExtent2D extent, bool is_rescaled);
    ~Framebuffer();

    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    Framebuffer(Framebuffer&&) noexcept = default;
    Framebuffer& operator=(Framebuffer&&) noexcept = default;

    void CreateFramebuffer(TextureCacheRuntime& runtime, std::span<ImageView*, 8> color_buffers,
                           ImageView* depth_buffer, bool is_rescaled = false);

    [[nodiscard]] VkFramebuffer Handle() const noexcept { return *framebuffer; }
    [[nodiscard]] VkRenderPass RenderPass() const noexcept { return render_pass; }
    [[nodiscard]] VkExtent2D RenderArea() const noexcept { return render_area; }
    [[nodiscard]] u32 Layers() const noexcept { return num_layers; }
    [[nodiscard]] VkSampleCountFlagBits Samples() const noexcept { return samples; }
    [[nodiscard]] u32 NumColorBuffers() const noexcept { return num_color_buffers; }
    // Colour attachments of the render pass's subpass: the highest used
    // slot plus one (empty slots in between are unused attachments).
    [[nodiscard]] u32 NumColorAttachments() const noexcept { return num_color_attachments; }
    [[nodiscard]] u32 NumImages() const noexcept { return num_images; }
    [[nodiscard]] const std::array<VkImage, MAX_IMAGES>& Images() const noexcept {
        return images;
    }
    [[nodiscard]] const std::array<VkImageSubresourceRange, MAX_IMAGES>& ImageRanges()
        const noexcept {
        return image_ranges;
    }
    // The entry of a colour slot in Images(); 0 for an empty slot.
    [[nodiscard]] size_t ColorSlotToImage(size_t slot) const noexcept {
        return color_slot_to_image[slot];
    }
    [[nodiscard]] bool HasAspectColorBit(size_t index) const noexcept {
        return (image_ranges.at(index).aspectMask & VK_IMAGE_ASPECT_COLOR_BIT) != 0;
    }
    [[nodiscard]] bool HasAspectDepthBit() const noexcept { return has_depth; }
    [[nodiscard]] bool HasAspectStencilBit() const noexcept { return has_stencil; }
    [[nodiscard]] bool IsRescaled() const noexcept { return is_rescaled; }

private:
    vk::Framebuffer framebuffer;
    VkRenderPass render_pass = nullptr;
    VkExtent2D render_area{};
    u32 num_layers = 1;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    u32 num_color_buffers = 0;
    u32 num_color_attachments = 0;
    u32 num_images = 0;
    std::array<VkImage, MAX_IMAGES> images{};
    std::array<VkImageSubresourceRange, MAX_IMAGES> image_ranges{};
    std::array<size_t, 8> color_slot_to_image{};
    bool has_depth = false;
    bool has_stencil = false;
    bool is_rescaled = false;
};

// The images created at one GPU address.
struct ImageAlloc {
    std::vector<ImageId> images;
};

// The types the generic texture cache is instantiated with.
struct TextureCacheParams {
    using Runtime = Vulkan::TextureCacheRuntime;
    using Image = Vulkan::Image;
    using ImageAlloc = Vulkan::ImageAlloc;
    using DeviceMemory = Tegra::MaxwellDeviceMemoryManager;
    using StagingBufferRef = Vulkan::StagingBufferRef;
    using ImageView = Vulkan::ImageView;
    using Sampler = Vulkan::Sampler;
    using Framebuffer = Vulkan::Framebuffer;
};

} // namespace Vulkan

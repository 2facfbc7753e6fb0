// The window's SMAA pass: edge detection, blending weights and
// neighbourhood blending over the presented image, into one of four
// per-frame output images that the display then letterboxes. One record of
// Vulkan objects serves one input extent and format; a change remakes it.
#include "nvn/present/smaa.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "nvn/objects/images.h"
#include "nvn/objects/render.h"
#include "nvn/vk_core.h"
#include "options.h"
#include "rt.h"
#include "video_core/renderer_vulkan/present/smaa_tables.h"
#include "video_core/renderer_vulkan/present/util.h"

namespace rt::nvn {
namespace {

// Records a three-pass anti-aliasing filter into the caller's command buffer and hands back the
// image holding the result. SmaaApply is the entry: RecordFor finds or rebuilds the single global
// record, Upload fills the lookup tables and prepares the images on its first use, then the chosen
// slot gets its input view, descriptor sets, cleared targets and passes. Pass 0 turns the input
// into edges, pass 1 turns edges and tables into weights, and pass 2 mixes input and weights into
// the output. One mutex covers the whole sequence.
constexpr u32 kSmaaSlots = 4;
constexpr u64 kAreaBytes = Vulkan::areaTexBytes.size();
// This is 180224 bytes. The search table starts right after the area table, at kAreaBytes, and the
// assertion below stops the build if the two no longer fit.
constexpr u64 kStagingBytes = 0x2C000; // area bytes, then search bytes
static_assert(kAreaBytes + Vulkan::searchTexBytes.size() <= kStagingBytes);

// What one frame in flight needs for itself, so that recording a new frame does not overwrite
// images or descriptors the GPU still reads for another. A slot may be reused only once the GPU
// has finished its previous use.
struct SmaaSlot {
    Vulkan::vk::Image edges;
    Vulkan::vk::Image blend;
    Vulkan::vk::Image output;
    Vulkan::vk::ImageView edges_view;
    Vulkan::vk::ImageView blend_view;
    Vulkan::vk::ImageView output_view;
    Vulkan::vk::ImageView input_view; // replaced on every use of the slot
    std::array<Vulkan::vk::Framebuffer, Vulkan::kSmaaPasses> framebuffers;
    // Allocated from the record's descriptor pool once and rewritten on every use, as the input
    // view changes.
    Vulkan::vk::DescriptorSets sets; // one per pass
};

// Members are released in reverse order: the slots' objects before the
// pool, pipelines and passes they came from.
struct Smaa {
    u32 width = 0;
    u32 height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    Vulkan::vk::Image area;
    Vulkan::vk::Image search;
    Vulkan::vk::ImageView area_view;
    Vulkan::vk::ImageView search_view;
    Vulkan::vk::Buffer staging;
    Vulkan::vk::Sampler sampler;
    std::array<Vulkan::vk::ShaderModule, Vulkan::kSmaaPasses> vertex_shaders;
    std::array<Vulkan::vk::ShaderModule, Vulkan::kSmaaPasses> fragment_shaders;
    std::array<Vulkan::vk::RenderPass, Vulkan::kSmaaPasses> passes;
    std::array<Vulkan::vk::DescriptorSetLayout, Vulkan::kSmaaPasses> set_layouts;
    std::array<Vulkan::vk::PipelineLayout, Vulkan::kSmaaPasses> pipeline_layouts;
    std::array<Vulkan::vk::Pipeline, Vulkan::kSmaaPasses> pipelines;
    Vulkan::vk::DescriptorPool descriptor_pool;
    std::array<SmaaSlot, kSmaaSlots> slots;
    // Set once the upload commands are recorded, not when the GPU has run them; later frames rely
    // on that first command buffer being submitted before theirs.
    bool uploaded = false;
};

// Guards g_smaa and everything in the record. RecordFor takes QueueLock() while holding it, so
// code that holds the queue lock must not call SmaaApply.
std::mutex g_mu;
// Replaced on a rebuild; left to the end of the process otherwise (the
// device it was made on outlives every static destructor's order).
Smaa* g_smaa = nullptr;

// The anti-aliased image: usable as the passes' target and as a blit source.
Vulkan::vk::Image MakeOutputImage(VkExtent2D extent, VkFormat format) {
    // The third pass needs the colour attachment usage, the clear in Upload needs the transfer
    // destination, and the display's blit needs the transfer source.
    const VkImageCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = format,
        .extent = {extent.width, extent.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    };
    return Vk().allocator->CreateImage(ci);
}

// A view of level 0, layer 0 of the game's image in its own format.
Vulkan::vk::ImageView MakeInputView(const TextureImage& input) {
    // The view does not own the image, so the input must stay alive until the GPU has finished the
    // frame that samples it.
    const VkImageViewCreateInfo ci{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = *input.image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = input.format,
        .components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY},
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
    };
    return Vk().device->GetLogical().CreateImageView(ci);
}

// Fills the per-pass arrays, index by index, from smaa.format, which must be set beforehand.
// Within the loop the render pass and pipeline layout come before the pipeline that is built from
// them.
void BuildPasses(Smaa& smaa) {
    const Vulkan::Device& device = *Vk().device;
    // Edges take two channels and blending weights four; the last pass writes in the input's own
    // format, which is why a format change needs a new record.
    const std::array<VkFormat, Vulkan::kSmaaPasses> targets{VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
                                                            smaa.format};
    // The bindings must match WriteSets: pass 0 samples the input, pass 1 the edges, area and
    // search tables, pass 2 the input and the weights.
    smaa.set_layouts[0] = Vulkan::CreateWrappedDescriptorSetLayout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    smaa.set_layouts[1] = Vulkan::CreateWrappedDescriptorSetLayout(
        device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                 VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    smaa.set_layouts[2] = Vulkan::CreateWrappedDescriptorSetLayout(
        device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    for (size_t pass = 0; pass < Vulkan::kSmaaPasses; ++pass) {
        smaa.vertex_shaders[pass] = Vulkan::CreateWrappedShaderModule(device, Vulkan::SmaaVertexShader(pass));
        smaa.fragment_shaders[pass] = Vulkan::CreateWrappedShaderModule(device, Vulkan::SmaaFragmentShader(pass));
        // Targets are kept in GENERAL, so an image written by one pass can be sampled by the next
        // with only a memory barrier between them.
        smaa.passes[pass] = Vulkan::CreateWrappedRenderPass(device, targets[pass], VK_IMAGE_LAYOUT_GENERAL);
        smaa.pipeline_layouts[pass] = Vulkan::CreateWrappedPipelineLayout(device, smaa.set_layouts[pass]);
        smaa.pipelines[pass] =
            Vulkan::CreateWrappedPipeline(device, smaa.passes[pass], smaa.pipeline_layouts[pass],
                                          {smaa.vertex_shaders[pass], smaa.fragment_shaders[pass]});
    }
}

// Needs the record's passes, set layouts and descriptor pool to exist already, so Build calls it
// last. The images have no defined contents or layout until Upload clears them.
void BuildSlot(Smaa& smaa, SmaaSlot& slot) {
    const Vulkan::Device& device = *Vk().device;
    Vulkan::MemoryAllocator& allocator = *Vk().allocator;
    const VkExtent2D extent{smaa.width, smaa.height};
    slot.edges = Vulkan::CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16_SFLOAT);
    slot.blend = Vulkan::CreateWrappedImage(allocator, extent, VK_FORMAT_R16G16B16A16_SFLOAT);
    slot.output = MakeOutputImage(extent, smaa.format);
    slot.edges_view = Vulkan::CreateWrappedImageView(device, slot.edges, VK_FORMAT_R16G16_SFLOAT);
    slot.blend_view = Vulkan::CreateWrappedImageView(device, slot.blend, VK_FORMAT_R16G16B16A16_SFLOAT);
    slot.output_view = Vulkan::CreateWrappedImageView(device, slot.output, smaa.format);
    slot.framebuffers[0] = Vulkan::CreateWrappedFramebuffer(device, smaa.passes[0], slot.edges_view, extent);
    slot.framebuffers[1] = Vulkan::CreateWrappedFramebuffer(device, smaa.passes[1], slot.blend_view, extent);
    slot.framebuffers[2] = Vulkan::CreateWrappedFramebuffer(device, smaa.passes[2], slot.output_view, extent);
    const std::array<VkDescriptorSetLayout, Vulkan::kSmaaPasses> layouts{*smaa.set_layouts[0], *smaa.set_layouts[1],
                                                                         *smaa.set_layouts[2]};
    slot.sets = Vulkan::CreateWrappedDescriptorSets(smaa.descriptor_pool, layouts);
}

// Every object of a record for this extent and format; a throw releases
// what was made.
std::unique_ptr<Smaa> Build(VkExtent2D extent, VkFormat format) {
    const Vulkan::Device& device = *Vk().device;
    Vulkan::MemoryAllocator& allocator = *Vk().allocator;
    auto smaa = std::make_unique<Smaa>();
    smaa->width = extent.width;
    smaa->height = extent.height;
    smaa->format = format;
    smaa->area = Vulkan::CreateWrappedImage(allocator, {Vulkan::kSmaaAreaWidth, Vulkan::kSmaaAreaHeight},
                                            VK_FORMAT_R8G8_UNORM);
    smaa->search = Vulkan::CreateWrappedImage(allocator, {Vulkan::kSmaaSearchWidth, Vulkan::kSmaaSearchHeight},
                                              VK_FORMAT_R8_UNORM);
    smaa->area_view = Vulkan::CreateWrappedImageView(device, smaa->area, VK_FORMAT_R8G8_UNORM);
    smaa->search_view = Vulkan::CreateWrappedImageView(device, smaa->search, VK_FORMAT_R8_UNORM);
    smaa->sampler = Vulkan::CreateWrappedSampler(device, VK_FILTER_LINEAR);
    BuildPasses(*smaa);
    // Each slot uses 1 + 3 + 2 = 6 image samplers in 3 sets, so four slots need 24 descriptors and
    // 12 sets. A new binding in BuildPasses must be counted here as well.
    smaa->descriptor_pool = Vulkan::CreateWrappedDescriptorPool(device, 6 * kSmaaSlots, 3 * kSmaaSlots,
                                                                {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    for (SmaaSlot& slot : smaa->slots) {
        BuildSlot(*smaa, slot);
    }
    Log("nvn: SMAA at %ux%u (format %d; RT_AA)", extent.width, extent.height, static_cast<int>(format));
    return smaa;
}

// Records the copy of one table from the staging buffer at the given byte offset. The old contents
// are discarded by coming from UNDEFINED, and the image ends in GENERAL for sampling.
void UploadTable(Vulkan::vk::CommandBuffer& cmd, const Smaa& smaa, VkImage image, u64 offset, u32 width, u32 height) {
    Vulkan::TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED);
    // A row length and image height of 0 mean the rows are tightly packed, as the table bytes are
    // copied in without padding.
    const VkBufferImageCopy region{
        .bufferOffset = offset,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageOffset = {0, 0, 0},
        .imageExtent = {width, height, 1},
    };
    cmd.CopyBufferToImage(*smaa.staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region);
    Vulkan::TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

// The record's first use: the lookup tables go up through the staging
// buffer (kept with the record until the GPU is done with it) and every
// slot image starts zeroed in GENERAL.
void Upload(Vulkan::vk::CommandBuffer& cmd, Smaa& smaa) {
    smaa.staging = Vulkan::CreateWrappedBuffer(*Vk().allocator, kStagingBytes, Vulkan::MemoryUsage::Upload);
    const std::span<u8> bytes = smaa.staging.Mapped();
    // Checked before the copies below, which would otherwise write past the mapped range.
    if (bytes.size() < kStagingBytes) Fatal("nvn: SMAA: the lookup-table staging buffer is not mapped");
    std::memcpy(bytes.data(), Vulkan::areaTexBytes.data(), Vulkan::areaTexBytes.size());
    std::memcpy(bytes.data() + kAreaBytes, Vulkan::searchTexBytes.data(), Vulkan::searchTexBytes.size());
    // Makes the written bytes visible to the GPU when the memory is not host-coherent.
    smaa.staging.Flush();
    UploadTable(cmd, smaa, *smaa.area, 0, Vulkan::kSmaaAreaWidth, Vulkan::kSmaaAreaHeight);
    UploadTable(cmd, smaa, *smaa.search, kAreaBytes, Vulkan::kSmaaSearchWidth, Vulkan::kSmaaSearchHeight);
    // All four slots are prepared at once, because uploaded is one flag for the whole record and a
    // slot first used later gets no other setup.
    for (SmaaSlot& slot : smaa.slots) {
        Vulkan::ClearColorImage(cmd, *slot.edges);
        Vulkan::ClearColorImage(cmd, *slot.blend);
        Vulkan::ClearColorImage(cmd, *slot.output);
    }
    FullBarrier(cmd);
    smaa.uploaded = true;
}

// Points the slot's three sets at its current images. The sets must not be in use by pending GPU
// work, since they are overwritten in place.
void WriteSets(Smaa& smaa, SmaaSlot& slot) {
    const VkSampler sampler = *smaa.sampler;
    std::vector<VkDescriptorImageInfo> images;
    // The descriptor writes refer to these entries by pointer, so the vector must not reallocate
    // while the six are added. Raise the number along with the writes.
    images.reserve(6);
    const std::array<VkWriteDescriptorSet, 6> writes{
        Vulkan::CreateWriteDescriptorSet(images, sampler, *slot.input_view, slot.sets[0], 0),
        Vulkan::CreateWriteDescriptorSet(images, sampler, *slot.edges_view, slot.sets[1], 0),
        Vulkan::CreateWriteDescriptorSet(images, sampler, *smaa.area_view, slot.sets[1], 1),
        Vulkan::CreateWriteDescriptorSet(images, sampler, *smaa.search_view, slot.sets[1], 2),
        Vulkan::CreateWriteDescriptorSet(images, sampler, *slot.input_view, slot.sets[2], 0),
        Vulkan::CreateWriteDescriptorSet(images, sampler, *slot.blend_view, slot.sets[2], 1),
    };
    Vk().device->GetLogical().UpdateDescriptorSets(writes, {});
}

// The edge pass writes only pixels on edges and every pass loads its
// target, so a slot's edges and weights start each frame zeroed: an edge
// of the frame this slot showed before must not blend the new one.
void ClearSlot(Vulkan::vk::CommandBuffer& cmd, const SmaaSlot& slot) {
    Vulkan::ClearColorImage(cmd, *slot.edges);
    Vulkan::ClearColorImage(cmd, *slot.blend);
    // Pass 0 loads the edges image and pass 1 the weights, so both clears have to finish and be
    // visible first.
    FullBarrier(cmd);
}

// Runs the passes in index order, each reading what earlier ones produced. Must be recorded
// outside any other render pass, since it begins its own.
void RecordPasses(Vulkan::vk::CommandBuffer& cmd, const Smaa& smaa, const SmaaSlot& slot) {
    const VkExtent2D extent{smaa.width, smaa.height};
    for (size_t pass = 0; pass < Vulkan::kSmaaPasses; ++pass) {
        Vulkan::BeginRenderPass(cmd, *smaa.passes[pass], *slot.framebuffers[pass], extent);
        cmd.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, *smaa.pipelines[pass]);
        const VkDescriptorSet set = slot.sets[pass];
        cmd.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, *smaa.pipeline_layouts[pass], 0, set, {});
        // No vertex buffer is bound: the vertex shader derives the three corners of a single
        // triangle from the vertex index.
        cmd.Draw(3, 1, 0, 0);
        cmd.EndRenderPass();
        // Lets the next pass sample what this one wrote; after the last pass it covers the
        // caller's read of the output.
        FullBarrier(cmd);
    }
}

// The record for this extent and format, remade (after the device has gone
// idle) when either changed.
Smaa& RecordFor(VkExtent2D extent, VkFormat format) {
    // Only one record is kept, so going from 1280x720 to 1920x1080 and back builds twice, each
    // time with a full wait for the GPU.
    if (g_smaa != nullptr && g_smaa->width == extent.width && g_smaa->height == extent.height &&
        g_smaa->format == format) {
        return *g_smaa;
    }
    if (g_smaa != nullptr) {
        // The wait needs every queue left alone by other threads. The lock ends with this block,
        // so the slower Build does not hold up submissions.
        std::lock_guard queue(QueueLock());
        Vk().device->GetDispatchLoader().vkDeviceWaitIdle(*Vk().device->GetLogical());
    }
    // Built before the old record is given up: if this throws, g_smaa still points at a complete
    // record. For a moment both records occupy memory.
    std::unique_ptr<Smaa> fresh = Build(extent, format);
    // Takes ownership of the previous record, or null on first use, and destroys it on return,
    // after the wait above has ended the GPU's use of it.
    const std::unique_ptr<Smaa> old(std::exchange(g_smaa, fresh.release()));
    return *g_smaa;
}

} // namespace

// The option is read on the first call and the answer kept, so later changes have no effect. Only
// the exact lower-case value "smaa" turns the filter on; an unset option leaves it off.
bool SmaaOn() {
    static const bool on = [] {
        const char* value = options::Get("RT_AA");
        return value != nullptr && std::strcmp(value, "smaa") == 0;
    }();
    return on;
}

// Only records commands; the result exists once the caller has submitted cmd. The returned image
// belongs to the slot: it is overwritten when the slot is next used and destroyed when the extent
// or format changes.
VkImage SmaaApply(Vulkan::vk::CommandBuffer cmd, u32 slot, const TextureImage& input, VkExtent2D extent) {
    if (slot >= kSmaaSlots) Fatal("nvn: SMAA: frame slot %u of %u", slot, kSmaaSlots);
    std::lock_guard lock(g_mu);
    Smaa& smaa = RecordFor(extent, input.format);
    // Has to come before ClearSlot and the passes, which expect the slot's images to be in GENERAL
    // already.
    if (!smaa.uploaded) Upload(cmd, smaa);
    SmaaSlot& target = smaa.slots[slot];
    // Assigning destroys the view from the slot's previous use, so the GPU must be done with that
    // frame by now.
    target.input_view = MakeInputView(input);
    WriteSets(smaa, target);
    ClearSlot(cmd, target);
    RecordPasses(cmd, smaa, target);
    return *target.output;
}

} // namespace rt::nvn

/*
 * Builds the list of descriptors one shader stage needs for a draw or dispatch, from the bound
 * state, the constant buffers and the texture pool. AddDescriptors runs the steps in a fixed
 * order, and since list entries carry no binding number, that order alone places them. Addresses
 * and handles are read from constant-buffer words; guest data the shader reads is served from ring
 * slices, and data it writes goes through ShaderWrite. Images at another scale than 4 are marked
 * in RescaleBits along the way. A binding that cannot be served throws NotYet, while an unmapped
 * upload ring stops the run.
 */
#include "nvn/commands/descriptors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "memory/memory.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/pipelines/cbuf_words.h"
#include "nvn/commands/census.h"
#include "nvn/objects/formats.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/objects/images.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/objects/render.h"
#include "nvn/objects/sampler.h"
#include "nvn/objects/texture_pool.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

// While a caller on this thread points this at a vector, ConstantBuffer appends the c0 slices it
// makes that are large enough. Null turns this off. The vector belongs to the caller and must
// outlive the calls.
thread_local std::vector<UploadRing::Slice>* t_c0_copies = nullptr;

namespace {

// The largest range bound for a constant buffer, and also the size used when the shader's own use
// is not known.
constexpr uint32_t kMaxCbufSize = 65536;
// The smallest c0 sizes noted in t_c0_copies, the first for compute and the second for the
// graphics stages. A smaller slice is still bound but not noted.
constexpr uint32_t kC0GroupCopyMin = 0x20C;
constexpr uint32_t kC0DrawCopyMin = 0x648;
// The low 20 bits of a handle index the texture pool and the bits above index the sampler pool:
// 0x00300012 is texture 0x12 with sampler 3.
constexpr uint32_t kHandleIndexMask = 0xFFFFF;

// The two flags let a message through once per run: exchange(true) returns false to just the first
// thread that gets there. The counter limits another message to four.
std::atomic<bool> g_told_past_range{false};
std::atomic<bool> g_told_written_scaled{false};
std::atomic<uint32_t> g_linear_logged{0};

const VkPhysicalDeviceLimits& Limits() { return Vk().device->GetLimits(); }

// Stage numbers above 5 are clamped to 5 before the lookup.
Shader::Stage ShaderStageOf(uint32_t stage) { return static_cast<Shader::Stage>(PipelineOrder(std::min(stage, 5u))); }

// A zero-filled slice of `size` bytes with `bytes` (at most `size`) at its start.
UploadRing::Slice CopiedSlice(Translator& t, const uint8_t* bytes, uint64_t count, uint64_t size, uint64_t alignment) {
    // The tail is cleared because ring memory may still hold older bytes: 40 bytes in a slice of
    // 64 leave 24 zeros. A source longer than the slice is cut to `size`.
    const UploadRing::Slice slice = t.upload->Allocate(size, alignment, 0);
    if (slice.pointer == nullptr) Fatal("nvn: descriptors: the upload ring is not mapped");
    const uint64_t copied = std::min(count, size);
    if (copied != 0) std::memcpy(slice.pointer, bytes, copied); // c1 of a stage without constants has no bytes
    std::memset(slice.pointer + copied, 0, size - copied);
    return slice;
}

// How much of a constant buffer to bind, rounded up to 16 bytes: a use of 0x14 bytes binds 0x20.
// An unrecorded use or one of 0 binds the full 64 KiB, because the shader may then read anywhere
// in it.
uint32_t UsedSize(const Shader::Info& info, uint32_t index) {
    const uint32_t used = index < info.cbuf_used_sizes.size() ? info.cbuf_used_sizes[index] : 0;
    if (used == 0) return kMaxCbufSize;
    return std::min((used + 15) & ~15u, kMaxCbufSize);
}

// Serves a uniform buffer bound by the game. It tries the cheaper window first and takes a
// snapshot if that refuses; a binding shorter than the shader's range takes a path of its own.
UploadRing::Slice UniformSlice(Translator& t, uint32_t stage, uint32_t binding, uint32_t size, uint64_t alignment) {
    const BufferBinding& bound = t.state.bindings[stage].uniform_buffers[binding];
    if (bound.address == 0) throw NotYet("a shader reading an unbound uniform buffer");
    // Reads no further than the binding, even if the shader's range is longer, so the pool check
    // covers just bytes that belong to it.
    const uint64_t read = std::min<uint64_t>(bound.size, size);
    RequireInPool(bound.address, read);
    const PhaseScope phase(kPhaseCbufs);
    ProbeRead(t, 0, bound.address, read);
    if (bound.size < size) {
        const PartTimer part(kPartUniformSmall);
        const UploadRing::Slice slice = t.upload->Allocate(size, alignment, 0);
        if (slice.pointer == nullptr) Fatal("nvn: descriptors: the upload ring is not mapped");
        // Clear first, then fill: the shader sees zeros past the end of the binding. With 100
        // bytes bound and 256 needed, the last 156 stay zero. In the other order the clear would
        // wipe the data.
        std::memset(slice.pointer, 0, size);
        FillAsGpuSees(t, bound.address, read, slice);
        return slice;
    }
    // A binding a window serves is a hit; the rest (the window's refusal
    // included) is the uniform part.
    PartTimer part(kPartUniform);
    UploadRing::Slice slice;
    if (UniformWindow(t, bound.address, size, alignment, slice)) {
        part.ChargeTo(kPartUniformHit);
        return slice;
    }
    return Snapshot(t, bound.address, size, alignment, 0, 0);
}

// Picks the source by index: c0 and c2 come from the translator's state, c1 from the constants
// stored with the program's code, and c3 upward from the game's uniform buffers, c3 being slot 0.
UploadRing::Slice ConstantBuffer(Translator& t, uint32_t stage, const ProgramStage& program, uint32_t index,
                                 uint32_t size) {
    const uint64_t alignment = Limits().minUniformBufferOffsetAlignment;
    // The c0, c1 and c2 slices count among the bytes the phase reads.
    if (index <= 2) ProfileReadBytes(size);
    if (index == 0 && stage == kComputeStage) {
        const PartTimer part(kPartC0);
        const auto c0 = ComputeC0(t.state);
        const UploadRing::Slice slice = CopiedSlice(t, c0.data(), c0.size(), size, alignment);
        // Noted after the copy, so the recorded slice already holds the final bytes.
        if (t_c0_copies != nullptr && size >= kC0GroupCopyMin) t_c0_copies->push_back(slice);
        return slice;
    }
    if (index == 0) {
        const PartTimer part(kPartC0);
        const UploadRing::Slice slice =
            CopiedSlice(t, t.state.graphics_c0.data(), t.state.graphics_c0.size(), size, alignment);
        if (t_c0_copies != nullptr && size >= kC0DrawCopyMin) t_c0_copies->push_back(slice);
        return slice;
    }
    if (index == 2) {
        const PartTimer part(kPartC2);
        const auto& c2 = t.state.c2[PipelineOrder(std::min(stage, 5u))];
        return CopiedSlice(t, c2.data(), c2.size(), size, alignment);
    }
    if (index == 1) {
        const PartTimer part(kPartC1);
        // The program may hold fewer constant bytes than the shader's range, so the read stops at
        // constant_size and CopiedSlice fills the rest with zeros.
        std::vector<uint8_t> bytes(std::min<uint64_t>(size, program.constant_size));
        g_mem.Read(program.code + program.constant_offset, bytes.data(), bytes.size());
        return CopiedSlice(t, bytes.data(), bytes.size(), size, alignment);
    }
    // Indices 0 to 2 have returned above, so the subtraction cannot wrap below zero.
    if (index - 3 >= kUniformBufferSlots) throw NotYet("a constant buffer above c20");
    return UniformSlice(t, stage, index - 3, size, alignment);
}

void AddConstantBuffers(Translator& t, uint32_t stage, const ProgramStage& program, const Shader::Info& info,
                        DescriptorList& list) {
    for (const Shader::CbufDescriptor& descriptor : info.cbuf_descriptors) {
        // An array of constant buffers becomes one entry per index, each with its own size. The
        // bound range is that size, the same value the slice was requested with.
        for (uint32_t i = descriptor.index; i < descriptor.index + descriptor.count; ++i) {
            const uint32_t size = UsedSize(info, i);
            const UploadRing::Slice slice = ConstantBuffer(t, stage, program, i, size);
            list.emplace_back(VkDescriptorBufferInfo{slice.buffer, slice.offset, size});
        }
    }
}

// The shader finds a storage buffer through a 16-byte entry in a constant buffer: address low
// word, address high word, then size. With cbuf_offset 0x110, element 2 has its address at 0x130
// and 0x134 and its size at 0x138.
void AddStorageBuffers(Translator& t, uint32_t stage, const Shader::Info& info, DescriptorList& list) {
    const uint64_t alignment = Limits().minStorageBufferOffsetAlignment;
    for (const Shader::StorageDescriptor& descriptor : info.storage_descriptors) {
        for (uint32_t k = 0; k < descriptor.count; ++k) {
            const uint32_t at = descriptor.cbuf_offset + 16 * k;
            const uint64_t address = CbufWord(t.state, stage, descriptor.cbuf_index, at) |
                                     uint64_t{CbufWord(t.state, stage, descriptor.cbuf_index, at + 4)} << 32;
            const uint32_t size = CbufWord(t.state, stage, descriptor.cbuf_index, at + 8);
            if (address == 0 || size == 0) throw NotYet("an unbound storage buffer");
            RequireInPool(address, size);
            const PhaseScope phase(kPhaseStorage);
            UploadRing::Slice slice;
            // A buffer the shader writes goes through ShaderWrite, which is told the stage and the
            // kind of write. A snapshot would do for reading alone, since nothing in this path
            // carries changes to it back to the guest.
            if (descriptor.is_written) {
                slice = ShaderWrite(t, address, size, alignment, static_cast<uint8_t>(stage), kWriteFromStorageBuffer);
            } else {
                ProbeRead(t, 4, address, size);
                slice = Snapshot(t, address, size, alignment, 0, 0);
            }
            list.emplace_back(VkDescriptorBufferInfo{slice.buffer, slice.offset, size});
        }
    }
}

// A texture handle may be split over two constant-buffer words, each shifted into place and joined
// with OR: texture 0x12 and sampler 3 shifted by 20 give 0x300012.
template <typename Descriptor>
uint32_t Handle(const Translator& t, uint32_t stage, const Descriptor& d) {
    uint32_t handle = CbufWord(t.state, stage, d.cbuf_index, d.cbuf_offset) << d.cbuf_shift;
    if (d.has_second_word) {
        handle |= CbufWord(t.state, stage, d.second_cbuf_index, d.second_cbuf_offset) << d.second_cbuf_shift;
    }
    return handle;
}

// Sampled texel buffers come before image buffers in the list. Typeless tells TexelBuffer that the
// shader declares no format, so the texture's own is used.
void AddTexelBuffers(Translator& t, uint32_t stage, const Shader::Info& info, DescriptorList& list) {
    for (const Shader::TextureBufferDescriptor& descriptor : info.texture_buffer_descriptors) {
        if (descriptor.count != 1) throw NotYet("texture buffer arrays");
        const uint32_t handle = Handle(t, stage, descriptor);
        list.emplace_back(TexelBuffer(t, handle & kHandleIndexMask, false, stage, Shader::ImageFormat::Typeless));
    }
    for (const Shader::ImageBufferDescriptor& descriptor : info.image_buffer_descriptors) {
        if (descriptor.count != 1) throw NotYet("image buffer arrays");
        const uint32_t handle = CbufWord(t.state, stage, descriptor.cbuf_index, descriptor.cbuf_offset);
        list.emplace_back(TexelBuffer(t, handle & kHandleIndexMask, descriptor.is_written, stage, descriptor.format));
    }
}

void TellPastRange(const char* kind) {
    // Textures and images share one flag, so the first message of either kind silences both.
    if (!g_told_past_range.exchange(true)) {
        Log("resolution: a scaled %s is bound past its stage's range: read as unscaled", kind);
    }
}

// Recorded commands will refer to the image, so the translator takes a reference before the local
// pointer goes away.
std::shared_ptr<TextureImage> HeldImage(Translator& t, const TexturePoolSlot& entry) {
    std::shared_ptr<TextureImage> image = ImageFor(entry.state, t.cmd);
    t.Hold(image);
    return image;
}

void AddTextures(Translator& t, uint32_t stage, const Shader::Info& info, DescriptorList& list, RescaleBits& bits) {
    const PhaseScope phase(kPhaseTextures);
    const RescaleRange range = RescaleRangeOf(ShaderStageOf(stage));
    // Counts the stage's textures from 0 for the rescale bits. It is not the position in the list,
    // which already holds the buffers.
    uint32_t binding = 0;
    for (const Shader::TextureDescriptor& descriptor : info.texture_descriptors) {
        if (descriptor.count != 1) throw NotYet("texture arrays");
        if (descriptor.is_multisample) throw NotYet("multisample textures");
        const uint32_t handle = Handle(t, stage, descriptor);
        const auto entry = TexturePoolEntry(t.state.texture_pool, handle & kHandleIndexMask);
        if (!entry) throw NotYet("a texture handle naming no registered texture");
        const std::shared_ptr<TextureImage> image = HeldImage(t, *entry);
        const uint32_t flags = entry->state.builder.flags;
        // Linear textures without the aligned flag get their texels from guest memory here.
        // Inserting the image into the reuse set limits this to one upload for as long as it stays
        // in the set; the insert comes last in the condition so that other textures are not
        // entered.
        if ((flags & kTextureFlagLinear) != 0 && (flags & kTextureFlagLinearAligned) == 0 &&
            ReuseOf(t).linear_uploads.insert(image.get()).second) {
            UploadLinear(t, entry->state, *image);
        }
        VkImageView view = VK_NULL_HANDLE;
        {
            const PartTimer part(kPartView);
            view = SampledView(*image, entry->state, entry->view, ViewType(descriptor.type));
        }
        NoteImageUse(entry->state, ImageUse::sampled, 0);
        // Scales are in quarters, so any value but 4 has to be noted for the shader.
        if (image->scale != 4) bits.Note(range, false, binding, true);
        const VkSampler sampler = SamplerFor(t.state.sampler_pool, handle >> 20);
        list.emplace_back(VkDescriptorImageInfo{sampler, view, VK_IMAGE_LAYOUT_GENERAL});
        ++binding;
    }
}

void AddImages(Translator& t, uint32_t stage, const Shader::Info& info, DescriptorList& list, RescaleBits& bits) {
    const PhaseScope phase(kPhaseImages);
    const RescaleRange range = RescaleRangeOf(ShaderStageOf(stage));
    uint32_t binding = 0;
    for (const Shader::ImageDescriptor& descriptor : info.image_descriptors) {
        if (descriptor.count != 1) throw NotYet("image arrays");
        const uint32_t handle = CbufWord(t.state, stage, descriptor.cbuf_index, descriptor.cbuf_offset);
        const auto entry = TexturePoolEntry(t.state.texture_pool, handle & kHandleIndexMask);
        if (!entry) throw NotYet("an image handle naming no registered image");
        const std::shared_ptr<TextureImage> image = HeldImage(t, *entry);
        // The image must have been made with storage use, otherwise a storage view of it would be
        // invalid.
        if (!image->storage) throw NotYet("storage images of a format the device cannot store to");
        const VkImageView view = StorageView(*image, entry->state, entry->view, ViewType(descriptor.type));
        NoteImageUse(entry->state, ImageUse::storage, 0);
        if (image->scale != 4) {
            bits.Note(range, true, binding, true);
            if (descriptor.is_written && !g_told_written_scaled.exchange(true)) {
                Log("resolution: a scaled image is bound as a written storage image: its writes are not scaled");
            }
        }
        // A storage image is read and written without a sampler, so that field stays null.
        list.emplace_back(VkDescriptorImageInfo{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL});
        ++binding;
    }
}

// The Vulkan format and element size an image buffer declares; none for
// typeless.
std::pair<VkFormat, uint32_t> DeclaredFormat(Shader::ImageFormat format) {
    // Formats not listed give an element size of 0, so the format must be compared with
    // VK_FORMAT_UNDEFINED before anything is divided by the size, as TexelBuffer does.
    switch (format) {
    case Shader::ImageFormat::R8_UINT: return {VK_FORMAT_R8_UINT, 1};
    case Shader::ImageFormat::R8_SINT: return {VK_FORMAT_R8_SINT, 1};
    case Shader::ImageFormat::R16_UINT: return {VK_FORMAT_R16_UINT, 2};
    case Shader::ImageFormat::R16_SINT: return {VK_FORMAT_R16_SINT, 2};
    case Shader::ImageFormat::R32_UINT: return {VK_FORMAT_R32_UINT, 4};
    case Shader::ImageFormat::R32G32_UINT: return {VK_FORMAT_R32G32_UINT, 8};
    case Shader::ImageFormat::R32G32B32A32_UINT: return {VK_FORMAT_R32G32B32A32_UINT, 16};
    default: return {VK_FORMAT_UNDEFINED, 0};
    }
}

} // namespace

// Sets the bit of one scaled binding. Texture bits start at 0 and image bits at 128: an image_base
// of 8 and binding 3 give bit 139, which is bit 11 of word 4. A binding at or past the stage's
// count is dropped, because its bit could belong to another stage.
void RescaleBits::Note(const RescaleRange& range, bool image, uint32_t binding, bool scaled) {
    if (!scaled) return;
    const uint32_t count = image ? range.image_count : range.texture_count;
    if (binding >= count) {
        TellPastRange(image ? "image" : "texture");
        return;
    }
    const uint32_t bit = image ? 128 + range.image_base + binding : range.texture_base + binding;
    words[bit / 32] |= 1u << (bit % 32);
}

VkImageViewType ViewType(Shader::TextureType type) {
    switch (type) {
    case Shader::TextureType::Tex1D: return VK_IMAGE_VIEW_TYPE_1D;
    case Shader::TextureType::Tex1DArray: return VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case Shader::TextureType::Tex2D: return VK_IMAGE_VIEW_TYPE_2D;
    case Shader::TextureType::Tex2DArray: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case Shader::TextureType::Tex3D: return VK_IMAGE_VIEW_TYPE_3D;
    case Shader::TextureType::TexCube: return VK_IMAGE_VIEW_TYPE_CUBE;
    case Shader::TextureType::TexCubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    // A rectangle texture is viewed as plain 2D, as Vulkan has no view type for it. Buffer
    // textures are bound through TexelBuffer instead.
    case Shader::TextureType::Tex2DRect: return VK_IMAGE_VIEW_TYPE_2D;
    default: throw NotYet("buffer textures");
    }
}

// Copies a linear 2D texture from guest memory into its image. The image must be in GENERAL and
// use the texture's unscaled size, because the region is given in texels of the texture.
void UploadLinear(Translator& t, const TextureState& texture, const TextureImage& image) {
    const TextureBuilder& builder = texture.builder;
    const FormatInfo* format = FindFormat(builder.format);
    // A height of 0 would make the size below wrap around.
    if (format == nullptr || format->block_width != 1 || builder.stride < 1 ||
        builder.stride % format->bytes != 0 || builder.height == 0) {
        throw NotYet("a linear texture of this format or stride");
    }
    if (builder.target != kTarget2D || builder.levels > 1) throw NotYet("linear textures other than 2D with one level");
    const uint64_t stride = static_cast<uint64_t>(builder.stride);
    // The last row counts just its texels, not the full stride: 4 rows of stride 256 with 50
    // texels of 4 bytes make 3 * 256 + 200 = 968 bytes. A full last row could reach past the end
    // of the pool.
    const uint64_t size = (builder.height - 1) * stride + uint64_t{builder.width} * format->bytes;
    RequireInPool(texture.address, size);
    const UploadRing::Slice slice = t.upload->Allocate(size, 16, 0);
    if (slice.pointer == nullptr) Fatal("nvn: a linear texture: the upload ring is not mapped");
    FillAsGpuSees(t, texture.address, size, slice);
    // Vulkan forbids this copy inside a render pass, so an open one is ended before the command is
    // recorded.
    EndOpenPass(t.cmd);
    // The row length is in texels, 256 / 4 = 64 in the same example, which is why the stride had
    // to be a multiple of the texel size. An image height of 0 means rows follow each other
    // without extra ones.
    const VkBufferImageCopy region{slice.offset,
                                   static_cast<uint32_t>(stride / format->bytes),
                                   0,
                                   {image.aspect, 0, 0, 1},
                                   {0, 0, 0},
                                   {builder.width, builder.height, 1}};
    Vk().device->GetDispatchLoader().vkCmdCopyBufferToImage(*t.cmd, slice.buffer, *image.image,
                                                            VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    // The shader that samples the image must see the finished upload.
    FullBarrier(t.cmd);
    if (g_linear_logged.fetch_add(1) < 4) {
        Log("nvn: linear texture %ux%u format 0x%x (stride %d) uploaded from guest memory", builder.width,
            builder.height, builder.format, builder.stride);
    }
}

// Makes a texel buffer view of a buffer texture in the pool. The format is the texture's own
// unless the shader declares a different one, which then wins.
VkBufferView TexelBuffer(Translator& t, uint32_t index, bool written, uint32_t stage, Shader::ImageFormat declared) {
    // The lock guards the set of format pairs already reported, so each pair is logged once even
    // when several threads translate.
    static std::mutex mu;
    static std::set<std::pair<uint32_t, uint32_t>> told;
    const auto entry = TexturePoolEntry(t.state.texture_pool, index);
    if (!entry) throw NotYet("a buffer-texture handle naming no registered texture");
    if (entry->state.builder.target != kTargetBuffer) {
        throw NotYet("a buffer-texture binding of a texture that is no buffer texture");
    }
    const uint32_t nvn_format = entry->state.builder.format;
    const FormatInfo* info = FindFormat(nvn_format);
    VkFormat format = VulkanFormat(nvn_format);
    if (info == nullptr || format == VK_FORMAT_UNDEFINED) {
        throw NotYet("a buffer texture of a format without a Vulkan format");
    }
    uint64_t size = uint64_t{info->bytes} * entry->state.builder.width;
    const auto [declared_format, element] = DeclaredFormat(declared);
    if (declared_format != VK_FORMAT_UNDEFINED && declared_format != format) {
        {
            const std::lock_guard lock(mu);
            if (told.insert({static_cast<uint32_t>(declared_format), static_cast<uint32_t>(format)}).second) {
                Log("nvn: an image buffer the shader declares as Vulkan format %d over a buffer texture of format %d "
                    "(NVN 0x%x): viewed as the declared format",
                    static_cast<int>(declared_format), static_cast<int>(format), nvn_format);
            }
        }
        format = declared_format;
        // The view must cover whole elements of the new format: 50 bytes seen as 16-byte elements
        // shrink to 48.
        size -= size % element;
    }
    // Asked for the final format, after the declared one may have replaced the texture's, and for
    // the use at hand: storage for writing, uniform for reading.
    const VkFormatFeatureFlags features =
        Vk().device->GetPhysical().GetFormatProperties(format).bufferFeatures;
    const VkFormatFeatureFlags wanted =
        written ? VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT : VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT;
    if ((features & wanted) == 0) throw NotYet("a buffer texture of a format the device cannot use as a texel buffer");
    static const uint64_t align = std::max<uint64_t>(16, Limits().minTexelBufferOffsetAlignment);
    const uint64_t address = entry->state.address;
    RequireInPool(address, size);
    if (written) {
        UploadRing* ring = nullptr;
        // ShaderWrite chooses the ring and returns it through the last argument. The view has to
        // be made on that ring, since the slice lies in its buffer.
        const UploadRing::Slice slice =
            ShaderWrite(t, address, size, align, static_cast<uint8_t>(stage), kWriteFromBufferTexture, &ring);
        return ring->TexelView(slice, size, format);
    }
    const PhaseScope phase(kPhaseTexel);
    ProbeRead(t, 3, address, size);
    const UploadRing::Slice slice = Snapshot(t, address, size, align, 0, 0);
    return t.upload->TexelView(slice, size, format);
}

// The order of these calls is the order of the list and must match the layout the pipeline was
// built with. Any step may throw NotYet after earlier ones have added entries, so the caller must
// not use the list after an exception.
void AddDescriptors(Translator& t, uint32_t stage, const ProgramStage& program, const Shader::Info& info,
                    DescriptorList& list, RescaleBits& bits) {
    AddConstantBuffers(t, stage, program, info, list);
    AddStorageBuffers(t, stage, info, list);
    AddTexelBuffers(t, stage, info, list);
    AddTextures(t, stage, info, list, bits);
    AddImages(t, stage, info, list, bits);
}

} // namespace rt::nvn

// Stand-ins for what a pipeline's per-draw and per-dispatch configuration
// talks to: the guest (registers, constant-buffer bindings, GPU memory,
// the launch description), a buffer cache and a texture cache that log
// their calls. The buffer cache writes the descriptors of what it was
// asked to bind, with the handles it is given, in template order.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/common_types.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_configure.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/types.h"

namespace ConfigureFakes {

// One image-view lookup. The caller fills index and blacklist, then FillImageViews writes id into
// the same element, so id means nothing before that call.
struct Request {
    u32 index = 0;
    bool blacklist = false;
    VideoCommon::ImageViewId id{};
};

struct Guest {
    std::array<u32, 0x1000> registers{};
    // Five stages of 18 slots. ConstBuffer checks the slot but not the stage, so a stage of 5 or
    // more would index past the array.
    std::array<std::array<Vulkan::GuestConstBuffer, 18>, 5> cbufs{};
    // Sparse words keyed by their exact address: a value stored at 0x1000 is not found by a read
    // at 0x1002. Read returns 0 for an absent address and adds no entry.
    std::map<u64, u32> memory;
    Tegra::Engines::KeplerCompute::LaunchParams launch{};

    u32 Register(u32 word) const { return word < registers.size() ? registers[word] : 0; }
    Vulkan::GuestConstBuffer ConstBuffer(std::size_t stage, u32 index) const {
        return index < cbufs[stage].size() ? cbufs[stage][index] : Vulkan::GuestConstBuffer{};
    }
    u32 Read(u64 gpu_addr) const {
        const auto it = memory.find(gpu_addr);
        return it == memory.end() ? 0 : it->second;
    }
    // Returns a reference, so a test can edit launch between two dispatches and the next reader
    // sees the change.
    const Tegra::Engines::KeplerCompute::LaunchParams& Launch() const { return launch; }
};

class Log {
public:
    bool enabled = true;
    std::vector<std::string> lines;

    // Turning the log off skips the formatting and the allocation, but the caller's arguments are
    // still evaluated.
    template <typename... Args>
    void Add(fmt::format_string<Args...> format, Args&&... args) {
        if (enabled) {
            lines.push_back(fmt::format(format, std::forward<Args>(args)...));
        }
    }
};

// Binding happens in two steps. The Unbind and Bind calls only reset and raise a count per stage,
// and the BindHost calls then turn those counts into descriptors in the queue. The counts survive
// BindHost, so a second draw that skips Unbind would add its buffers to those of the first.
class BufferCache {
public:
    explicit BufferCache(Vulkan::UpdateDescriptorQueue& queue_) : queue{queue_} {}

    VkBuffer storage_buffer = VK_NULL_HANDLE;
    VkBufferView texel_view = VK_NULL_HANDLE;
    // A one-shot flag set by the test: PostCopyBarrierIfUploaded counts one barrier and clears it,
    // so calling it again adds nothing until the flag is set anew.
    bool uploaded = false;
    int barriers = 0;
    Log log;

    void SetUniformBuffersState(const std::array<u32, 5>&, const void*) {
        log.Add("SetUniformBuffersState");
    }
    void SetComputeUniformBufferState(u32 mask, const void*) {
        log.Add("SetComputeUniformBufferState {}", mask);
    }
    void UnbindGraphicsStorageBuffers(std::size_t stage) { storage[stage] = 0; }
    void BindGraphicsStorageBuffer(std::size_t stage, std::size_t slot, u32 cbuf_index,
                                   u32 cbuf_offset, bool is_written) {
        log.Add("BindGraphicsStorageBuffer {} {} {} {:#x} {}", stage, slot, cbuf_index,
                cbuf_offset, is_written);
        // Counts calls, not distinct slots: binding slot 0 twice gives two descriptors.
        ++storage[stage];
    }
    void UnbindGraphicsTextureBuffers(std::size_t stage) { texel[stage] = 0; }
    void BindGraphicsTextureBuffer(std::size_t stage, std::size_t slot, u64 gpu_addr, u32 size,
                                   ZirerOvod::Surface::PixelFormat format, bool is_written,
                                   bool is_image) {
        log.Add("BindGraphicsTextureBuffer {} {} {:#x} {} {} {} {}", stage, slot, gpu_addr, size,
                static_cast<u32>(format), is_written, is_image);
        ++texel[stage];
    }
    // Compute uses entry 5 of both count arrays, after the graphics stages 0 to 4, so graphics and
    // compute counts never mix.
    void UnbindComputeStorageBuffers() { storage[5] = 0; }
    void BindComputeStorageBuffer(std::size_t slot, u32 cbuf_index, u32 cbuf_offset,
                                  bool is_written) {
        log.Add("BindComputeStorageBuffer {} {} {:#x} {}", slot, cbuf_index, cbuf_offset,
                is_written);
        ++storage[5];
    }
    void UnbindComputeTextureBuffers() { texel[5] = 0; }
    void BindComputeTextureBuffer(std::size_t slot, u64 gpu_addr, u32 size,
                                  ZirerOvod::Surface::PixelFormat format, bool is_written,
                                  bool is_image) {
        log.Add("BindComputeTextureBuffer {} {:#x} {} {} {} {}", slot, gpu_addr, size,
                static_cast<u32>(format), is_written, is_image);
        ++texel[5];
    }
    void UpdateGraphicsBuffers(bool is_indexed) { log.Add("UpdateGraphicsBuffers {}", is_indexed); }
    void BindHostGeometryBuffers(bool is_indexed) {
        log.Add("BindHostGeometryBuffers {}", is_indexed);
    }
    void UpdateComputeBuffers() { log.Add("UpdateComputeBuffers"); }
    void BindHostStageBuffers(std::size_t stage) {
        log.Add("BindHostStageBuffers {}", stage);
        WriteDescriptors(stage);
    }
    void BindHostComputeBuffers() {
        log.Add("BindHostComputeBuffers");
        WriteDescriptors(5);
    }
    void PostCopyBarrierIfUploaded() {
        if (uploaded) {
            ++barriers;
            uploaded = false;
        }
    }

private:
    // Groups by kind, whatever the order of the Bind calls: storage, texel, storage comes out as
    // two AddBuffer calls and then one AddTexelBuffer. Changing the order of the loops would put
    // handles under the wrong kind of binding.
    void WriteDescriptors(std::size_t slot) {
        for (u32 index = 0; index < storage[slot]; ++index) {
            queue.AddBuffer(storage_buffer, 0, VK_WHOLE_SIZE);
        }
        for (u32 index = 0; index < texel[slot]; ++index) {
            queue.AddTexelBuffer(texel_view);
        }
    }

    // Not owned: the queue has to outlive this cache.
    Vulkan::UpdateDescriptorQueue& queue;
    std::array<u32, 6> storage{};
    std::array<u32, 6> texel{};
};

struct View {
    VideoCommon::ImageId image_id{};
    u64 gpu_addr = 0;
    u32 buffer_size = 0;
    ZirerOvod::Surface::PixelFormat format = ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM;
    VkImageView handle = VK_NULL_HANDLE;
    VkImageView storage = VK_NULL_HANDLE;
    // The defaults claim support for both features, so a test has to clear a flag to get a view
    // that refuses one.
    bool anisotropy = true;
    bool depth_compare = true;
    bool rescaled = false;

    bool SupportsAnisotropy() const { return anisotropy; }
    bool SupportsDepthCompareOperations() const { return depth_compare; }
    // The texture type is ignored: a view has a single sampled handle, and likewise a single
    // storage handle for every type and format.
    VkImageView Handle(Shader::TextureType) const { return handle; }
    VkImageView StorageView(Shader::TextureType, Shader::ImageFormat) const { return storage; }
    u32 BufferSize() const { return buffer_size; }
};

// Giving the four handles different values lets a test tell from the written descriptor which
// variant was asked for.
struct Sampler {
    VkSampler main = VK_NULL_HANDLE;
    VkSampler default_anisotropy = VK_NULL_HANDLE;
    VkSampler force_point = VK_NULL_HANDLE;
    VkSampler without_compare = VK_NULL_HANDLE;

    VkSampler Handle() const { return main; }
    VkSampler HandleWithDefaultAnisotropy() const { return default_anisotropy; }
    VkSampler HandleWithForcePoint() const { return force_point; }
    VkSampler HandleWithoutCompare() const { return without_compare; }
};

// Views and samplers are found by their guest index (view 0 is the null
// view); an index past the tables resolves to entry 0.
class TextureCache {
public:
    // Needs at least one entry before a lookup, and so does samplers: bad indices fall back to 0,
    // and the getters index without a check.
    std::vector<View> views;
    std::vector<Sampler> samplers;
    // Image ids in call order, duplicates kept. Unlike the log, this is recorded even when logging
    // is off.
    std::vector<u32> modified;
    Log log;

    void SynchronizeDescriptors(bool compute) { log.Add("SynchronizeDescriptors {}", compute); }
    VideoCommon::SamplerId GetSamplerId(u32 index, bool compute) {
        // Logs the index as it was asked for, before the fallback. With three samplers, index 2
        // stays 2 and index 3 becomes 0, yet the log shows 0x3.
        log.Add("GetSamplerId {:#x} {}", index, compute);
        return VideoCommon::SamplerId{index < samplers.size() ? index : 0};
    }
    // Resolves the requests in place and logs them as one line. Indices 1 and 0x10, the second
    // with its blacklist flag set, give "FillImageViews false true: 0x1 0x10w" for a graphics call
    // with blacklist on.
    void FillImageViews(std::span<Request> requests, bool compute, bool blacklist) {
        std::string text;
        for (Request& request : requests) {
            request.id = VideoCommon::ImageViewId{request.index < views.size() ? request.index : 0};
            if (log.enabled) {
                text += fmt::format(" {:#x}{}", request.index, request.blacklist ? "w" : "");
            }
        }
        log.Add("FillImageViews {} {}:{}", compute, blacklist, text);
    }
    const View& GetImageView(VideoCommon::ImageViewId id) const { return views[id.index]; }
    const Sampler& GetSampler(VideoCommon::SamplerId id) const { return samplers[id.index]; }
    bool IsRescaling(const View& view) const { return view.rescaled; }
    bool IsRescaling() const { return false; }
    void MarkModification(VideoCommon::ImageId id) { modified.push_back(id.index); }
    void UpdateRenderTargets(bool is_clear) { log.Add("UpdateRenderTargets {}", is_clear); }
    void CheckFeedbackLoop(std::span<const Request> requests) {
        log.Add("CheckFeedbackLoop {}", requests.size());
    }
    // There is no framebuffer here, so a caller must not dereference the result.
    Vulkan::Framebuffer* GetFramebuffer() const { return nullptr; }
};

} // namespace ConfigureFakes

// Ties the cache to its request type. It stands outside ConfigureFakes because a specialization
// must be declared in a namespace that encloses the primary template.
template <>
struct Vulkan::TextureCacheRequest<ConfigureFakes::TextureCache> {
    using type = ConfigureFakes::Request;
};

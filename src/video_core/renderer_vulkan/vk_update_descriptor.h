// The ring of descriptor-template payloads the renderer's pipelines fill:
// one region per frame in flight, from which each draw takes the entries
// it writes.
#pragma once

#include <array>
#include <memory>

#include "common/common_types.h"
#include "video_core/vulkan_common/vulkan.h"

namespace Vulkan {

class Device;
class Scheduler;

// One entry of a template's flat array (every template entry here has a
// stride of 24 bytes).
union DescriptorUpdateEntry {
    DescriptorUpdateEntry() : image{} {}
    DescriptorUpdateEntry(VkDescriptorImageInfo image_) : image{image_} {}
    DescriptorUpdateEntry(VkDescriptorBufferInfo buffer_) : buffer{buffer_} {}
    DescriptorUpdateEntry(VkBufferView texel_buffer_) : texel_buffer{texel_buffer_} {}

    VkDescriptorImageInfo image;
    VkDescriptorBufferInfo buffer;
    VkBufferView texel_buffer;
};
static_assert(sizeof(DescriptorUpdateEntry) == 24);

class UpdateDescriptorQueue final {
public:
    static constexpr std::size_t FRAMES_IN_FLIGHT = 8;
    static constexpr std::size_t FRAME_PAYLOAD_SIZE = 0x20000;
    static constexpr std::size_t PAYLOAD_SIZE = FRAME_PAYLOAD_SIZE * FRAMES_IN_FLIGHT;
    static constexpr std::size_t DEFAULT_RESERVE = 1024;

    explicit UpdateDescriptorQueue(const Device& device);
    ~UpdateDescriptorQueue();

    void TickFrame();

    // Makes room for `reserve` entries (0: 1,024) and starts a new upload.
    // Returns false, with nothing started, for a reservation a frame cannot
    // hold; the caller must then write nothing.
    [[nodiscard]] bool Acquire(Scheduler& scheduler, std::size_t reserve = 0);

    const DescriptorUpdateEntry* UpdateData() const noexcept { return upload_start; }

    void AddSampledImage(VkImageView image_view, VkSampler sampler) {
        *(payload_cursor++) = VkDescriptorImageInfo{
            .sampler = sampler,
            .imageView = image_view,
            .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
        };
    }
    void AddImage(VkImageView image_view) {
        *(payload_cursor++) = VkDescriptorImageInfo{
            .sampler = VK_NULL_HANDLE,
            .imageView = image_view,
            .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
        };
    }
    void AddBuffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size) {
        *(payload_cursor++) = VkDescriptorBufferInfo{
            .buffer = buffer,
            .offset = offset,
            .range = size,
        };
    }
    void AddTexelBuffer(VkBufferView texel_buffer) { *(payload_cursor++) = texel_buffer; }

    // Where the current frame's region begins, and entries used in it.
    std::size_t FrameIndex() const noexcept { return frame_index; }
    std::size_t UsedInFrame() const noexcept {
        return static_cast<std::size_t>(payload_cursor - payload_start);
    }
    const DescriptorUpdateEntry* FrameStart() const noexcept { return payload_start; }
    const DescriptorUpdateEntry* PayloadBegin() const noexcept { return payload.get(); }

private:
    std::size_t frame_index = 0;
    DescriptorUpdateEntry* payload_cursor = nullptr;
    DescriptorUpdateEntry* payload_start = nullptr;
    const DescriptorUpdateEntry* upload_start = nullptr;
    // 24 MiB: held on the heap so the queue can live anywhere.
    std::unique_ptr<DescriptorUpdateEntry[]> payload;
};

} // namespace Vulkan

// Bump allocation in host-visible buffers of at least 4 MiB, and
// descriptor sets from fixed-size pools that move on when one is full.
#include "nvn/commands/rings.h"

#include <algorithm>

#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Short-lived buffer slices and descriptor sets are handed out by moving a cursor over a list of
// buffers or pools, and a new one is created only when the cursor runs off the end. Nothing is
// given back piece by piece: Reset returns the cursor to the start and keeps the Vulkan objects
// for reuse, so it must wait until the GPU is done with them. UploadRing tracks the fill level
// itself, while DescriptorArena learns from Vulkan's result that a pool is full. Neither takes a
// lock, so callers must not share one between threads without their own.
constexpr uint64_t kMinBufferSize = 4194304;
constexpr VkBufferUsageFlags kRingUsage = 0x1ff; // transfer, texel, uniform, storage, index, vertex, indirect
constexpr uint32_t kSetsPerPool = 256;

// x rounded up to a multiple of `alignment`; stops the run when the result
// does not fit 64 bits.
uint64_t RoundUp(uint64_t x, uint64_t alignment) {
    // An alignment of 0 counts as 1, which keeps the remainder below from dividing by zero.
    const uint64_t a = std::max<uint64_t>(alignment, 1);
    const uint64_t rest = x % a;
    if (rest == 0) return x;
    // The limit is tested by subtraction, so the test itself cannot wrap. For x = 13 and a = 8,
    // rest is 5 and the result 16.
    if (x > UINT64_MAX - (a - rest)) Fatal("nvn: upload ring offset 0x%llx at alignment %llu", (unsigned long long)x, (unsigned long long)a);
    return x + (a - rest);
}

// Testing `at` first keeps capacity - at from wrapping below zero.
bool Fits(uint64_t at, uint64_t size, uint64_t capacity) { return at <= capacity && size <= capacity - at; }

Vulkan::vk::DescriptorPool MakePool() {
    // These counts are totals for the whole pool, not per set: 8192 samplers over 256 sets average
    // 32 each. A pool can therefore run out of one type before it has given 256 sets.
    static const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 6144},       {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4096},
        {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 2048}, {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 2048},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8192}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2048},
    };
    // Without the free-descriptor-set flag, sets cannot be freed singly, only by resetting the
    // pool.
    return Vk().device->GetLogical().CreateDescriptorPool({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .maxSets = kSetsPerPool,
        .poolSizeCount = static_cast<uint32_t>(std::size(sizes)),
        .pPoolSizes = sizes,
    });
}

PFN_vkResetDescriptorPool ResetPoolFunction() {
    // Looked up once, on the first call, and kept for the rest of the process.
    static const auto reset = reinterpret_cast<PFN_vkResetDescriptorPool>(
        Vk().dld.vkGetDeviceProcAddr(*Vk().device->GetLogical(), "vkResetDescriptorPool"));
    if (reset == nullptr) Fatal("nvn: the Vulkan device has no vkResetDescriptorPool");
    return reset;
}

} // namespace

UploadRing::Slice UploadRing::Allocate(uint64_t size, uint64_t alignment, uint64_t min_offset) {
    // Both candidates for `at` are multiples of the alignment, so the larger one is too.
    const uint64_t lowest = RoundUp(min_offset, alignment);
    // Space left in a buffer that was too full is not tried again until Reset.
    for (; current < buffers.size(); ++current, offset = 0) {
        const uint64_t at = std::max(RoundUp(offset, alignment), lowest);
        if (Fits(at, size, capacities[current])) {
            offset = at + size;
            uint8_t* const base = buffers[current].Mapped().data();
            return {*buffers[current], at, base != nullptr ? base + at : nullptr};
        }
    }
    if (size > UINT64_MAX - lowest) Fatal("nvn: an upload of 0x%llx bytes", static_cast<unsigned long long>(size));
    // A large request gets a buffer of its own size: 5 MiB at lowest = 256 makes 5243136 bytes.
    const uint64_t capacity = std::max(kMinBufferSize, lowest + size);
    buffers.push_back(Vk().allocator->CreateBuffer(
        {
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = capacity,
            .usage = kRingUsage,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        usage));
    // Kept index for index with `buffers`; the search above relies on it.
    capacities.push_back(capacity);
    current = buffers.size() - 1;
    offset = lowest + size;
    uint8_t* const base = buffers[current].Mapped().data();
    return {*buffers[current], lowest, base != nullptr ? base + lowest : nullptr};
}

void UploadRing::Reset() {
    current = 0;
    offset = 0;
    // Views are dropped only here, since recorded work may still use them; between resets the map
    // can grow past 4096.
    if (texel_views.size() > 4096) texel_views.clear();
}

void UploadRing::Invalidate() {
    // Buffers after `current` have given out nothing since the reset. The second test covers a
    // ring that has no buffer yet.
    for (uint64_t i = 0; i <= current && i < buffers.size(); ++i) buffers[i].Invalidate();
}

VkBufferView UploadRing::TexelView(const Slice& slice, uint64_t size, VkFormat format) {
    // A new key inserts an empty view, filled in below. After a reset the same slice finds its old
    // view, which still fits because the buffer stays.
    Vulkan::vk::BufferView& view = texel_views[{slice.buffer, slice.offset, size, format}];
    if (!view) {
        view = Vk().device->GetLogical().CreateBufferView({
            .sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .buffer = slice.buffer,
            .format = format,
            .offset = slice.offset,
            .range = size,
        });
    }
    return *view;
}

VkDescriptorSet DescriptorArena::Allocate(VkDescriptorSetLayout layout) {
    const Vulkan::vk::DeviceDispatch& dld = Vk().device->GetDispatchLoader();
    while (true) {
        const bool fresh = current == pools.size();
        if (fresh) pools.push_back(MakePool());
        const VkDescriptorSetAllocateInfo info{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
            .pNext = nullptr,
            .descriptorPool = *pools[current],
            .descriptorSetCount = 1,
            .pSetLayouts = &layout,
        };
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult result = dld.vkAllocateDescriptorSets(*Vk().device->GetLogical(), &info, &set);
        if (result == VK_SUCCESS) return set;
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            Fatal("nvn: vkAllocateDescriptorSets: VkResult %d", static_cast<int>(result));
        }
        // Moving on from a new pool that refuses its first set would create pools forever.
        if (fresh) Fatal("nvn: a descriptor set larger than a whole descriptor pool");
        ++current;
    }
}

void DescriptorArena::Reset() {
    const PFN_vkResetDescriptorPool reset = ResetPoolFunction();
    // Every set handed out from these pools becomes invalid here.
    for (uint64_t i = 0; i <= current && i < pools.size(); ++i) reset(*Vk().device->GetLogical(), *pools[i], 0);
    current = 0;
}

} // namespace rt::nvn

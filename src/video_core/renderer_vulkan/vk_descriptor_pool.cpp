/*
 * Hands out descriptor sets from Vulkan pools that are grouped into banks by how many descriptors
 * of each type a set may need. A layout's counts are first reduced to a bank description, which
 * finds or creates a bank, and the resulting allocator keeps a pointer to that bank. Committing
 * picks a set index through the resource pool base, and new sets are drawn in groups from the
 * bank's newest pool, with another pool opened when it runs out. Allocators of different layouts
 * may share one bank, while the sets themselves belong to a single allocator.
 */
#include <cstdlib>
#include <mutex>

#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/vk_master_semaphore.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

// Sets are allocated, and recycled, in groups of this many.
constexpr std::size_t SETS_GROW_RATE = 16;
// Banks whose scores differ by less than this are shared.
constexpr s32 SCORE_THRESHOLD = 3;

// The info sizes each pool of the bank. New sets come only from the last pool; earlier ones stay
// in the list because sets allocated from them are still in use.
struct DescriptorBank {
    DescriptorBankInfo info;
    std::vector<vk::DescriptorPool> pools;
};

bool DescriptorBankInfo::IsSuperset(const DescriptorBankInfo& subset) const noexcept {
    return uniform_buffers >= subset.uniform_buffers && storage_buffers >= subset.storage_buffers &&
           texture_buffers >= subset.texture_buffers && image_buffers >= subset.image_buffers &&
           textures >= subset.textures && images >= subset.images;
}

template <typename Descriptors>
static u32 Accumulate(const Descriptors& descriptors) {
    u32 count = 0;
    for (const auto& descriptor : descriptors) {
        count += descriptor.count;
    }
    return count;
}

// Adds up the stages of one pipeline, counting descriptors rather than bindings: a texture array
// of 4 adds 4 to both the textures and the score.
DescriptorBankInfo MakeBankInfo(std::span<const Shader::Info> infos) {
    DescriptorBankInfo bank;
    for (const Shader::Info& info : infos) {
        bank.uniform_buffers += Accumulate(info.cbuf_descriptors);
        bank.storage_buffers += Accumulate(info.storage_descriptors);
        bank.texture_buffers += Accumulate(info.texture_buffer_descriptors);
        bank.image_buffers += Accumulate(info.image_buffer_descriptors);
        bank.textures += Accumulate(info.texture_descriptors);
        bank.images += Accumulate(info.image_descriptors);
    }
    bank.score = static_cast<s32>(bank.uniform_buffers + bank.storage_buffers +
                                  bank.texture_buffers + bank.image_buffers + bank.textures +
                                  bank.images);
    return bank;
}

// Sizes the pool so that its full number of sets fits even if each uses all of the bank's counts:
// 2 storage buffers at 64 sets per pool give 128 descriptors. Types with a zero count are left out
// because Vulkan requires a positive descriptor count.
static void AllocatePool(const Device& device, DescriptorBank& bank) {
    std::vector<VkDescriptorPoolSize> pool_sizes;
    const u32 sets_per_pool = device.GetMaxDescriptorSetsPerPool();
    const auto add = [&](VkDescriptorType type, u32 count) {
        if (count > 0) {
            pool_sizes.push_back({.type = type, .descriptorCount = count * sets_per_pool});
        }
    };
    const DescriptorBankInfo& info = bank.info;
    add(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, info.uniform_buffers);
    add(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, info.storage_buffers);
    add(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, info.texture_buffers);
    add(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, info.image_buffers);
    add(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, info.textures);
    add(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, info.images);
    bank.pools.push_back(device.GetLogical().CreateDescriptorPool({
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0, // sets are never freed one by one
        .maxSets = sets_per_pool,
        .poolSizeCount = static_cast<u32>(pool_sizes.size()),
        .pPoolSizes = pool_sizes.data(),
    }));
}

DescriptorAllocator::DescriptorAllocator(const Device& device_,
                                         MasterSemaphore& master_semaphore_,
                                         DescriptorBank& bank_, VkDescriptorSetLayout layout_)
    : ResourcePool(master_semaphore_, SETS_GROW_RATE), device{&device_}, bank{&bank_},
      layout{layout_} {}

VkDescriptorSet DescriptorAllocator::Commit() {
    const std::size_t index = CommitResource();
    // Splits the flat index into group and position, so index 35 is sets[2][3]. This relies on
    // each group holding exactly SETS_GROW_RATE sets.
    return sets[index / SETS_GROW_RATE][index % SETS_GROW_RATE];
}

void DescriptorAllocator::Allocate(std::size_t begin, std::size_t end) {
    sets.push_back(AllocateDescriptors(end - begin));
}

vk::DescriptorSets DescriptorAllocator::AllocateDescriptors(std::size_t count) {
    // Vulkan takes one layout handle per set, so the same handle is repeated `count` times.
    const std::vector<VkDescriptorSetLayout> layouts(count, layout);
    VkDescriptorSetAllocateInfo allocate_info{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .pNext = nullptr,
        .descriptorPool = *bank->pools.back(),
        .descriptorSetCount = static_cast<u32>(count),
        .pSetLayouts = layouts.data(),
    };
    std::optional<vk::DescriptorSets> new_sets = bank->pools.back().Allocate(allocate_info);
    if (!new_sets) {
        // The newest pool is exhausted: open another one once.
        AllocatePool(*device, *bank);
        // The request still names the exhausted pool and has to be pointed at the new one before
        // the retry.
        allocate_info.descriptorPool = *bank->pools.back();
        new_sets = bank->pools.back().Allocate(allocate_info);
        // A fresh pool that cannot supply the group would fail again, so the error goes to the
        // caller instead of looping.
        if (!new_sets) {
            throw vk::Exception(VK_ERROR_OUT_OF_POOL_MEMORY);
        }
    }
    return std::move(*new_sets);
}

DescriptorPool::DescriptorPool(const Device& device_, Scheduler& scheduler)
    : device{device_}, master_semaphore{scheduler.GetMasterSemaphore()} {}

// Defined here because destroying the bank pointers needs the complete DescriptorBank type, which
// the header only declares.
DescriptorPool::~DescriptorPool() = default;

DescriptorAllocator DescriptorPool::Allocator(VkDescriptorSetLayout layout,
                                              std::span<const Shader::Info> infos) {
    return Allocator(layout, MakeBankInfo(infos));
}

DescriptorAllocator DescriptorPool::Allocator(VkDescriptorSetLayout layout,
                                              const Shader::Info& info) {
    return Allocator(layout, MakeBankInfo(std::span(&info, 1)));
}

DescriptorAllocator DescriptorPool::Allocator(VkDescriptorSetLayout layout,
                                              const DescriptorBankInfo& info) {
    // The allocator stores the bank's address. Banks are held through unique_ptr, so that address
    // survives growth of the vector.
    return DescriptorAllocator(device, master_semaphore, Bank(info), layout);
}

DescriptorBank& DescriptorPool::Bank(const DescriptorBankInfo& reqs) {
    {
        std::shared_lock read_lock{banks_mutex};
        for (std::size_t index = 0; index < bank_infos.size(); ++index) {
            const DescriptorBankInfo& bank = bank_infos[index];
            // A covering bank never has the lower score, so in effect it may exceed the request by
            // at most 2 descriptors per set. For a score of 4, a covering bank of 6 is shared but
            // one of 7 is passed over, which limits wasted pool space.
            if (std::abs(bank.score - reqs.score) < SCORE_THRESHOLD && bank.IsSuperset(reqs)) {
                return *banks[index];
            }
        }
    }
    std::unique_lock write_lock{banks_mutex};
    // Both vectors grow together under the exclusive lock, since the search uses one index for the
    // two.
    bank_infos.push_back(reqs);
    auto& bank = *banks.emplace_back(std::make_unique<DescriptorBank>());
    bank.info = reqs;
    AllocatePool(device, bank);
    return bank;
}

std::size_t DescriptorPool::NumBanks() const {
    std::shared_lock read_lock{banks_mutex};
    return banks.size();
}

} // namespace Vulkan

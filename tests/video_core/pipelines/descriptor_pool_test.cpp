/*
 * Tests how Vulkan::DescriptorPool shares banks, sizes its pools and recycles sets, by putting two
 * spies in front of the driver. SpyCreatePool records the size of a new pool and starts its count
 * of free sets; ExhaustedAllocate draws on that count and refuses once it runs out. The fixture
 * tests call MakeSpiedDevice first, since it resets the records, installs the spies and builds the
 * scheduler and pool. The spies keep their state in globals because a Vulkan entry point carries
 * no user pointer.
 */
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "../vulkan_scheduler/renderer_fixture.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"

namespace {

using Vulkan::DescriptorBankInfo;

// Fills in the score as the sum of the six counts, so Info(3, 0, 0, 0, 4, 2) has score 9. The cast
// is needed because braces do not allow narrowing from u32 to s32.
DescriptorBankInfo Info(u32 uniform_buffers, u32 storage_buffers, u32 texture_buffers,
                        u32 image_buffers, u32 textures, u32 images) {
    return {uniform_buffers,
            storage_buffers,
            texture_buffers,
            image_buffers,
            textures,
            images,
            static_cast<s32>(uniform_buffers + storage_buffers + texture_buffers + image_buffers +
                             textures + images)};
}

std::vector<u32> g_pool_max_sets;
// The driver's own function, which the spy calls through. It has to be set before the first pool
// is created, or the spy would call a null pointer.
PFN_vkCreateDescriptorPool g_real_create_pool = nullptr;
bool g_pools_exhausted = false;
// Includes refused calls. MakeSpiedDevice leaves it alone, so a test that checks it zeroes it
// first.
std::size_t g_allocate_calls = 0;
// Sets left per pool: lavapipe hands out sets beyond maxSets, a strict
// driver answers VK_ERROR_OUT_OF_POOL_MEMORY, which the spy does for it.
std::map<VkDescriptorPool, u32> g_sets_left;
PFN_vkAllocateDescriptorSets g_real_allocate = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL SpyCreatePool(VkDevice device, const VkDescriptorPoolCreateInfo* ci,
                                             const VkAllocationCallbacks* allocator,
                                             VkDescriptorPool* pool) {
    g_pool_max_sets.push_back(ci->maxSets);
    const VkResult result = g_real_create_pool(device, ci, allocator, pool);
    // Done after the real call, as the handle does not exist earlier. Assigning rather than
    // inserting also restarts the count when the driver reuses the handle of a destroyed pool.
    g_sets_left[*pool] = ci->maxSets;
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL ExhaustedAllocate(VkDevice device,
                                                 const VkDescriptorSetAllocateInfo* ai,
                                                 VkDescriptorSet* sets) {
    ++g_allocate_calls;
    // A pool that never passed through SpyCreatePool gets a fresh entry of 0 and is refused.
    u32& left = g_sets_left[ai->descriptorPool];
    // A refusal takes nothing from the count. With 64 sets and groups of 16 the count goes 48, 32,
    // 16, 0, and the fifth group is refused.
    if (g_pools_exhausted || left < ai->descriptorSetCount) {
        return VK_ERROR_OUT_OF_POOL_MEMORY;
    }
    left -= ai->descriptorSetCount;
    return g_real_allocate(device, ai, sets);
}

class DescriptorPoolTest : public VkBench::RendererTest {
protected:
    // The overrides and the reported driver have to be in place before MakeDevice. The real
    // functions are looked up through the instance afterwards, but before the pool under test can
    // call the spies.
    void MakeSpiedDevice(std::optional<VkDriverId> driver = std::nullopt) {
        g_pool_max_sets.clear();
        g_pools_exhausted = false;
        g_sets_left.clear();
        interposer->Override("vkCreateDescriptorPool", &SpyCreatePool);
        interposer->Override("vkAllocateDescriptorSets", &ExhaustedAllocate);
        if (driver) {
            interposer->ReportDriver(*driver, "AMD proprietary");
        }
        MakeDevice();
        g_real_create_pool = reinterpret_cast<PFN_vkCreateDescriptorPool>(
            interposer->Real(*instance, "vkCreateDescriptorPool"));
        g_real_allocate = reinterpret_cast<PFN_vkAllocateDescriptorSets>(
            interposer->Real(*instance, "vkAllocateDescriptorSets"));
        scheduler.emplace(*device, state_tracker);
        pool.emplace(*device, *scheduler);
        layout = device->GetLogical().CreateDescriptorSetLayout({
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .bindingCount = 1,
            .pBindings = &UNIFORM_BINDING,
        });
    }

    // Releases in reverse order of creation, and before the base class tears down, because the
    // members would otherwise live on until the fixture's destructor. The pool was built on the
    // scheduler, so it goes first.
    void TearDown() override {
        layout.reset();
        pool.reset();
        scheduler.reset();
        RendererTest::TearDown();
    }

    static constexpr VkDescriptorSetLayoutBinding UNIFORM_BINDING{
        .binding = 0,
        .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
        .descriptorCount = 1,
        .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT,
        .pImmutableSamplers = nullptr,
    };

    // Declared before the scheduler that is built on it, so it is also destroyed later.
    Vulkan::StateTracker state_tracker;
    std::optional<Vulkan::Scheduler> scheduler;
    std::optional<Vulkan::DescriptorPool> pool;
    Vulkan::vk::DescriptorSetLayout layout;
};

// The sums use the count of each descriptor, not the number of entries: three uniform buffers over
// two stages, one texture entry of 4 and one image entry of 2 give score 9. The superset check
// goes kind by kind, so 3 textures do not cover 4 even though 9 images make the total larger.
TEST(DescriptorBankInfoTest, MakeBankInfoSumsElementCounts) {
    std::array<Shader::Info, 2> infos{};
    infos[0].cbuf_descriptors.push_back({.index = 0, .count = 1});
    infos[0].cbuf_descriptors.push_back({.index = 3, .count = 1});
    infos[1].cbuf_descriptors.push_back({.index = 1, .count = 1});
    infos[1].texture_descriptors.push_back({});
    infos[1].texture_descriptors.back().count = 4;
    infos[1].image_descriptors.push_back({});
    infos[1].image_descriptors.back().count = 2;
    const DescriptorBankInfo bank = Vulkan::MakeBankInfo(infos);
    EXPECT_EQ(bank.uniform_buffers, 3u);
    EXPECT_EQ(bank.textures, 4u);
    EXPECT_EQ(bank.images, 2u);
    EXPECT_EQ(bank.storage_buffers, 0u);
    EXPECT_EQ(bank.score, 9);
    EXPECT_TRUE(Info(3, 0, 0, 0, 4, 2).IsSuperset(bank));
    EXPECT_FALSE(Info(3, 0, 0, 0, 3, 9).IsSuperset(bank));
}

// A bank serves a request if it covers each kind and its score is at most 2 higher. In the last
// case the zero request differs by 3 from the first bank and by 2 from the second, so it goes to
// bank 1.
TEST_F(DescriptorPoolTest, BanksAreSharedByScoreAndSuperset) {
    MakeSpiedDevice();
    struct Case {
        std::vector<DescriptorBankInfo> requests;
        std::vector<std::size_t> bank_of_request; // index of the bank that serves each
    };
    const Case cases[] = {
        // {1,0,0,0,1,0} is served by the bank of {1,0,0,0,2,0}; not the
        // reverse, which does not cover two textures.
        {{Info(1, 0, 0, 0, 2, 0), Info(1, 0, 0, 0, 1, 0)}, {0, 0}},
        {{Info(1, 0, 0, 0, 1, 0), Info(1, 0, 0, 0, 2, 0)}, {0, 1}},
        // Score 10 is not served by a superset of score 13, but is by one
        // of score 12.
        {{Info(13, 0, 0, 0, 0, 0), Info(10, 0, 0, 0, 0, 0)}, {0, 1}},
        {{Info(12, 0, 0, 0, 0, 0), Info(10, 0, 0, 0, 0, 0)}, {0, 0}},
        // All zero: the first bank whose score is at most 2.
        {{Info(0, 0, 0, 0, 3, 0), Info(0, 2, 0, 0, 0, 0), Info(0, 0, 0, 0, 0, 0)}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        // A new pool for each case, so that banks left by an earlier case cannot serve this one.
        Vulkan::DescriptorPool fresh(*device, *scheduler);
        std::vector<Vulkan::DescriptorBank*> banks;
        std::vector<Vulkan::DescriptorBank*> served;
        for (const DescriptorBankInfo& request : c.requests) {
            const std::size_t before = fresh.NumBanks();
            Vulkan::DescriptorBank* bank = &fresh.Bank(request);
            // A higher count means the request opened a bank. That gives banks in order of
            // creation, which is what bank_of_request indexes.
            if (fresh.NumBanks() != before) {
                banks.push_back(bank);
            }
            served.push_back(bank);
        }
        for (std::size_t i = 0; i < served.size(); ++i) {
            EXPECT_EQ(served[i], banks.at(c.bank_of_request[i])) << i;
        }
    }
}

TEST_F(DescriptorPoolTest, SetsPerPoolFollowTheDriver) {
    MakeSpiedDevice();
    // Asking for an allocator is enough to create the first pool; no set is committed.
    pool->Allocator(*layout, Info(1, 0, 0, 0, 0, 0));
    ASSERT_EQ(g_pool_max_sets.size(), 1u);
    EXPECT_EQ(g_pool_max_sets[0], 64u);
}

TEST_F(DescriptorPoolTest, SetsPerPoolOnAmd) {
    MakeSpiedDevice(VK_DRIVER_ID_AMD_PROPRIETARY);
    pool->Allocator(*layout, Info(1, 0, 0, 0, 0, 0));
    ASSERT_EQ(g_pool_max_sets.size(), 1u);
    EXPECT_EQ(g_pool_max_sets[0], 96u);
}

TEST_F(DescriptorPoolTest, SetsGrowBySixteenAndReturnOnceTheTickPasses) {
    MakeSpiedDevice();
    auto allocator = pool->Allocator(*layout, Info(1, 0, 0, 0, 0, 0));
    g_allocate_calls = 0;
    std::vector<VkDescriptorSet> first;
    for (int i = 0; i < 17; ++i) {
        first.push_back(allocator.Commit());
    }
    // The 17th commit grew the allocator to 32 sets: two allocations.
    EXPECT_EQ(g_allocate_calls, 2u);
    for (int i = 17; i < 32; ++i) {
        first.push_back(allocator.Commit());
    }
    EXPECT_EQ(g_allocate_calls, 2u);
    // Putting the handles in a set drops duplicates, so a size of 32 proves that no set was handed
    // out twice while in use.
    EXPECT_EQ(std::set<VkDescriptorSet>(first.begin(), first.end()).size(), 32u);

    // The GPU passes the stamped tick: the same sets return in order.
    ASSERT_TRUE(scheduler->Finish());
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(allocator.Commit(), first[i]) << i;
    }
    EXPECT_EQ(g_allocate_calls, 2u);
    EXPECT_EQ(g_pool_max_sets.size(), 1u);

    // Past 64 sets the bank's pool is full: the fifth group opens a new pool.
    for (int i = 0; i < 33; ++i) {
        // The loop above put all 32 sets back in use, so these commits need new ones. Two groups
        // bring the pool to 64, and the 33rd commit asks for the group that no longer fits.
        allocator.Commit();
    }
    EXPECT_EQ(g_pool_max_sets.size(), 2u);
    ASSERT_TRUE(scheduler->Finish());
}

TEST_F(DescriptorPoolTest, ExhaustedNewPoolThrows) {
    MakeSpiedDevice();
    auto allocator = pool->Allocator(*layout, Info(1, 0, 0, 0, 0, 0));
    // Set only after the allocator has its first pool, so that the refusal hits the commit. The
    // commit then tries a new pool, is refused again and throws.
    g_pools_exhausted = true;
    try {
        allocator.Commit();
        ADD_FAILURE() << "no exception";
    } catch (const Vulkan::vk::Exception& exception) {
        EXPECT_EQ(exception.GetResult(), VK_ERROR_OUT_OF_POOL_MEMORY);
    }
    // The exhausted pool was answered by one new pool.
    EXPECT_EQ(g_pool_max_sets.size(), 2u);
}

} // namespace

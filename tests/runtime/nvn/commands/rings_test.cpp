// The upload ring, the descriptor arena and image downloads on lavapipe
// with the validation layers (children: the core is made once per
// process). The arena's pools are made to run out by an entry of the
// layer device's dispatch table that answers as a driver with exact pool
// accounting does.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "../bench.h"
#include "../gpu.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/images.h"
#include "nvn/commands/rings.h"

namespace {

using namespace rt::nvn;
using nvn_test::InChild;
using nvn_test::Recording;
using nvn_test::Texture;

// Guest address given to the textures below. The tests can share it because each one makes its
// texture in a child process of its own.
constexpr uint64_t kA = 0x10000000;

class Rings : public nvn_test::LayerOnLavapipe {};

// A request above 4 MiB gets a buffer of its own size, and smaller ones share buffers of 4 MiB.
// The 6 MiB request fills its buffer, so the next allocation opens a second one at offset 0.
TEST_F(Rings, BumpAllocationInBuffersOfAtLeastFourMiB) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        UploadRing ring;
        const auto big = ring.Allocate(6 * 1048576, 16, 0);
        const auto small = ring.Allocate(16, 16, 0);
        std::fprintf(stderr, "buffers %zu: %llu %llu; offsets %llu %llu; second %d mapped %d\n", ring.buffers.size(),
                     static_cast<unsigned long long>(ring.capacities.at(0)),
                     static_cast<unsigned long long>(ring.capacities.at(1)),
                     static_cast<unsigned long long>(big.offset), static_cast<unsigned long long>(small.offset),
                     small.buffer == *ring.buffers[1], big.pointer != nullptr);

        UploadRing packed;
        const auto a = packed.Allocate(100, 16, 0);
        // The first allocation ends at 100, and rounding up to the alignment of 16 puts this one
        // at 112 in the same buffer.
        const auto b = packed.Allocate(100, 16, 0);
        // The third argument is the lowest offset allowed. The free space starts at 212, the floor
        // raises that to 1000, and aligning to 256 gives 1024.
        const auto floor = packed.Allocate(8, 256, 1000);
        std::memset(b.pointer, 0xab, 100);
        // Reset keeps the buffer and starts again at offset 0, so the next allocation reuses the
        // memory of `a` and the buffer count stays 1.
        packed.Reset();
        const auto again = packed.Allocate(100, 16, 0);
        std::fprintf(stderr, "offsets %llu %llu same %d floor %llu; after reset %llu in buffer 0 %d of %zu\n",
                     static_cast<unsigned long long>(a.offset), static_cast<unsigned long long>(b.offset),
                     a.buffer == b.buffer, static_cast<unsigned long long>(floor.offset),
                     static_cast<unsigned long long>(again.offset), again.buffer == *packed.buffers[0],
                     packed.buffers.size());
        const VkBufferView view = packed.TexelView(again, 64, VK_FORMAT_R32_UINT);
        // The same allocation, size and format must give back the same view handle and not create
        // another view.
        std::fprintf(stderr, "texel view reused %d\n", view == packed.TexelView(again, 64, VK_FORMAT_R32_UINT));
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("buffers 2: 6291456 4194304; offsets 0 0; second 1 mapped 1")) << run.Text();
    EXPECT_TRUE(run.Has("offsets 0 112 same 1 floor 1024; after reset 0 in buffer 0 1 of 1")) << run.Text();
    EXPECT_TRUE(run.Has("texel view reused 1")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Sets allocated per pool; a pool holds 256, and the layout below none.
std::map<VkDescriptorPool, uint32_t> g_sets;
// The layout refused by every pool, a new one included. It stays null until the test sets it, so
// ordinary layouts are refused only by the count.
VkDescriptorSetLayout g_too_large = VK_NULL_HANDLE;
PFN_vkAllocateDescriptorSets g_real_allocate = nullptr;

// Stands in for the driver's allocation and refuses the 257th set of a pool, whatever the real
// driver would accept. It looks at the first layout and counts one set per call, so it suits
// callers that allocate sets one at a time. A pool not seen before starts at 0, since the map
// inserts a zero entry.
VKAPI_ATTR VkResult VKAPI_CALL CountedAllocate(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                               VkDescriptorSet* sets) {
    if (info->pSetLayouts[0] == g_too_large || g_sets[info->descriptorPool] == 256) return VK_ERROR_OUT_OF_POOL_MEMORY;
    ++g_sets[info->descriptorPool];
    return g_real_allocate(device, info, sets);
}

// Makes a layout with a single binding at 0. The returned object owns the Vulkan handle, so it
// must outlive the allocations that use it.
Vulkan::vk::DescriptorSetLayout Layout(VkDescriptorType type, uint32_t count) {
    const VkDescriptorSetLayoutBinding binding{0, type, count, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    return Vk().device->GetLogical().CreateDescriptorSetLayout(
        {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0, 1, &binding});
}

// The core must exist first, since its device owns the table that is patched. The real entry is
// saved before it is replaced because CountedAllocate calls it. Call this once per process: a
// second call would save CountedAllocate as the real entry, and it would then call itself without
// end.
void CountPools() {
    nvn_test::ValidatedCore();
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader());
    g_real_allocate = dispatch.vkAllocateDescriptorSets;
    dispatch.vkAllocateDescriptorSets = &CountedAllocate;
}

// The set collects the handles, so 257 distinct ones show that the move to a second pool does not
// hand out a set twice. After a reset the arena returns to pool 0 and keeps both pools.
TEST_F(Rings, DescriptorArenaMovesToANewPoolWhenOneIsFull) {
    const auto run = InChild([] {
        CountPools();
        const auto layout = Layout(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1);
        DescriptorArena arena;
        std::set<VkDescriptorSet> sets;
        for (int i = 0; i < 256; ++i) sets.insert(arena.Allocate(*layout));
        std::fprintf(stderr, "256 sets: pools %zu\n", arena.pools.size());
        sets.insert(arena.Allocate(*layout));
        std::fprintf(stderr, "257: pools %zu current %llu distinct %zu\n", arena.pools.size(),
                     static_cast<unsigned long long>(arena.current), sets.size());
        arena.Reset();
        g_sets.clear(); // reset pools hold nothing again
        arena.Allocate(*layout);
        std::fprintf(stderr, "after reset: pools %zu current %llu\n", arena.pools.size(),
                     static_cast<unsigned long long>(arena.current));
        // The arena answers a refusal by trying another pool, but no pool takes this layout, so it
        // must stop instead of adding pools forever. The validation report is printed beforehand
        // because this allocation ends the process.
        const auto storage = Layout(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3000);
        g_too_large = *storage;
        nvn_test::ReportValidation();
        arena.Allocate(*storage);
    });
    EXPECT_EQ(run.code, 70) << run.Text();
    EXPECT_TRUE(run.Has("256 sets: pools 1")) << run.Text();
    EXPECT_TRUE(run.Has("257: pools 2 current 1 distinct 257")) << run.Text();
    EXPECT_TRUE(run.Has("after reset: pools 2 current 0")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: a descriptor set larger than a whole descriptor pool")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Nothing has used the texture here, so there is no image to read: DownloadImage gives an empty
// vector and StartDownload a null result.
TEST_F(Rings, DownloadsOfUnusedTexturesAreEmpty) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const TextureState texture = Texture(kA, kTarget2D, 37, 64, 64);
        std::fprintf(stderr, "bytes %zu started %d\n", DownloadImage(texture, 0).size(),
                     StartDownload(texture, 0) != nullptr);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("bytes 0 started 0")) << run.Text();
}

// The download has the size of the scaled image, not of the guest texture. 960 x 540 doubles to
// 1920 x 1080, which is 2073600 texels or 8294400 bytes.
TEST_F(Rings, ADownloadOfAScaledTargetHoldsItsClearColour) {
    const auto run = InChild([] {
        nvn_test::At1440p();
        nvn_test::ValidatedCore();
        const TextureState texture = Texture(kA, kTarget2D, 37, 960, 540);
        {
            Recording r;
            VkClearValue value{};
            value.color.float32[0] = 1.0f;
            value.color.float32[2] = 0.2f;
            value.color.float32[3] = 1.0f;
            ClearTarget(r.translator, nvn_test::Target(texture), false, VK_IMAGE_ASPECT_COLOR_BIT, value);
            r.Submit();
        }
        const std::vector<uint8_t> bytes = DownloadImage(texture, 0);
        size_t cleared = 0;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            // Blue was cleared to 0.2, and 0.2 * 255 = 51.
            cleared += bytes[i] == 255 && bytes[i + 1] == 0 && bytes[i + 2] == 51 && bytes[i + 3] == 255;
        }
        std::fprintf(stderr, "bytes %zu cleared texels %zu\n", bytes.size(), cleared);
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("bytes 8294400 cleared texels 2073600")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Both aspects come back in one vector, one after the other: 2048 floats (8192 bytes) of depth,
// then 2048 stencil bytes, 10240 in all. Unless the size is exactly that, the loop is skipped and
// the counts print as 0.
TEST_F(Rings, ADepthAndStencilDownloadCopiesEachAspect) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const TextureState texture = Texture(kA, kTarget2D, 54, 64, 32);
        {
            Recording r;
            VkClearValue value{};
            value.depthStencil = {0.5f, 7};
            ClearTarget(r.translator, nvn_test::Target(texture), true,
                        VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, value);
            r.Submit();
        }
        const std::vector<uint8_t> bytes = DownloadImage(texture, 0);
        const size_t texels = 64 * 32;
        size_t depth = 0;
        size_t stencil = 0;
        for (size_t i = 0; i < texels && bytes.size() == texels * 5; ++i) {
            float value = 0;
            std::memcpy(&value, bytes.data() + 4 * i, 4);
            depth += value == 0.5f;
            stencil += bytes[4 * texels + i] == 7;
        }
        std::fprintf(stderr, "bytes %zu depth %zu stencil %zu\n", bytes.size(), depth, stencil);
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("bytes 10240 depth 2048 stencil 2048")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

} // namespace

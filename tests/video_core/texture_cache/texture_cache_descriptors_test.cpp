// Descriptor tables over the fake host side with the engines' real
// register files: mirrors sized from the guest's pool limits, samplers and
// views shared per descriptor, the sampler budget and the feedback check.
#include <gtest/gtest.h>

#include "fake_texture_cache.h"
#include "log_capture.h"

namespace FakeTextureCache::DescriptorTests {

using Regs = Tegra::Engines::Maxwell3D::Regs;
using Tegra::Engines::KeplerCompute;
using Tegra::Texture::TICEntry;
using Tegra::Texture::TSCEntry;
using ZirerOvod::Surface::PixelFormat;

constexpr GPUVAddr kTexturePool = kGpuBase + 0x10000;
constexpr GPUVAddr kSamplerPool = kGpuBase + 0x20000;
constexpr GPUVAddr kTextures = kGpuBase + 0x100000; // image data

// Writes each pool's high word, low word and limit, for the 3D or the compute engine, with the
// same register numbers for both. The limit is the highest valid index, not a count. The cache's
// mirrors change at the following SynchronizeDescriptors.
void SetPools(EngineFixture& f, bool compute, u32 texture_limit, u32 sampler_limit) {
    const auto write = [&](u32 reg, u32 value) { compute ? f.WriteCompute(reg, value) : f.Write3D(reg, value); };
    write(Regs::TexturePool, static_cast<u32>(kTexturePool >> 32));
    write(Regs::TexturePool + 1, static_cast<u32>(kTexturePool));
    write(Regs::TexturePool + 2, texture_limit);
    write(Regs::SamplerPool, static_cast<u32>(kSamplerPool >> 32));
    write(Regs::SamplerPool + 1, static_cast<u32>(kSamplerPool));
    write(Regs::SamplerPool + 2, sampler_limit);
}

// Different seeds give different descriptors, which is how tests tell samplers apart by raw[0].
// The constant in raw[1] keeps even seed 0 from being the all-zero descriptor that resolves to the
// null sampler.
TSCEntry Tsc(u32 seed) {
    TSCEntry tsc{};
    tsc.raw[0] = seed;
    tsc.raw[1] = 0x10;
    return tsc;
}

// A 64x64 RGBA8 block-linear 2D texture at addr.
TICEntry Tic(GPUVAddr addr) {
    TICEntry tic{};
    tic.format = Tegra::Texture::TextureFormat::A8R8G8B8;
    tic.r_type = Tegra::Texture::ComponentType::UNORM;
    tic.g_type = Tegra::Texture::ComponentType::UNORM;
    tic.b_type = Tegra::Texture::ComponentType::UNORM;
    tic.a_type = Tegra::Texture::ComponentType::UNORM;
    tic.header_version = Tegra::Texture::TICHeaderVersion::BlockLinear;
    tic.texture_type = Tegra::Texture::TextureType::Texture2D;
    tic.width_minus_one = 63;
    tic.height_minus_one = 63;
    tic.normalized_coords = true;
    tic.address_low = static_cast<u32>(addr);
    tic.address_high = static_cast<u32>(addr >> 32);
    return tic;
}

template <typename Descriptor>
void Put(Fixture& f, GPUVAddr pool, u32 index, const Descriptor& descriptor) {
    // index is widened first, so the byte offset is computed in 64 bits. The write goes to guest
    // memory alone, and the cache sees it when the index is next looked up.
    f.world.gmmu->WriteBlockUnsafe(pool + u64{index} * sizeof(descriptor), &descriptor, sizeof(descriptor));
}

bool Logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::count(lines, line) > 0;
}

// Limit 0 still allows index 0. Index 1 holds a usable descriptor too, so its null result comes
// from the limit and not from its contents.
TEST(TextureCacheDescriptors, IndicesAboveTheLimitGiveTheNullSampler) {
    EngineFixture f;
    SetPools(f, false, 0, 0);
    f.cache->SynchronizeDescriptors(false);
    Put(f, kSamplerPool, 0, Tsc(1));
    Put(f, kSamplerPool, 1, Tsc(2));
    LogCapture::Take();
    EXPECT_NE(f.cache->GetSamplerId(0, false), SamplerId{0});
    EXPECT_EQ(f.cache->GetSamplerId(1, false), SamplerId{0});
    EXPECT_TRUE(Logged(LogCapture::Take(), "Debug: Invalid sampler index=1"));
    EXPECT_EQ(f.cache->GetSampler(1, false), &f.cache->sampler_slots[SamplerId{0}]);
}

struct MirrorCase {
    u32 limit;
    size_t entries;
    u32 last_valid; // the highest index looked up
};

class MirrorSizes : public ::testing::TestWithParam<MirrorCase> {};

// The size moves in steps of 524288 plus one entry: limit 524287 gives 524289, limit 524288
// already gives 1048577, and 0xFFFFFFFF stays at that cap.
TEST_P(MirrorSizes, FollowTheLimitInStepsUpToTheCap) {
    const MirrorCase& c = GetParam();
    EngineFixture f;
    SetPools(f, false, c.limit, c.limit);
    f.cache->SynchronizeDescriptors(false);
    EXPECT_EQ(f.cache->channel_state->tsc_table_3d.descriptors.size(), c.entries);
    EXPECT_EQ(f.cache->channel_state->tic_table_3d.descriptors.size(), c.entries);
    // One bit per entry in 64-bit words, rounded up: 524289 entries need 524288 / 64 + 1 = 8193
    // words.
    EXPECT_EQ(f.cache->channel_state->tsc_table_3d.read_bits.size(), (c.entries - 1) / 64 + 1);
    LogCapture::Take();
    EXPECT_EQ(f.cache->GetSamplerId(c.last_valid, false), SamplerId{0}); // unmapped zeros: null, quietly
    EXPECT_EQ(f.cache->VisitImageView(c.last_valid, false), NULL_IMAGE_VIEW_ID);
    EXPECT_TRUE(LogCapture::Take().empty());
    // The mirror being large enough does not make an index valid. With limit 524287, index 524288
    // fits in the 524289 entries and is refused all the same, this time with a log line.
    EXPECT_EQ(f.cache->GetSamplerId(c.last_valid + 1, false), SamplerId{0});
    EXPECT_EQ(f.cache->VisitImageView(c.last_valid + 1, false), NULL_IMAGE_VIEW_ID);
    const auto lines = LogCapture::Take();
    EXPECT_TRUE(Logged(lines, fmt::format("Debug: Invalid sampler index={}", c.last_valid + 1)));
    EXPECT_TRUE(Logged(lines, fmt::format("Debug: Invalid image view index={}", c.last_valid + 1)));
}

INSTANTIATE_TEST_SUITE_P(TextureCache, MirrorSizes,
                         ::testing::Values(MirrorCase{524287, 524289, 524287}, MirrorCase{524288, 1048577, 524288},
                                           MirrorCase{0xFFFFFFFF, 1048577, 1048575}));

TEST(TextureCacheDescriptors, UnchangedRegistersChangeNothingAndAnUnsyncedMirrorIsNull) {
    EngineFixture f;
    LogCapture::Take();
    // Before the first synchronization the lookups give null without logging, unlike an index
    // above the limit.
    EXPECT_EQ(f.cache->GetSamplerId(0, false), SamplerId{0});
    EXPECT_EQ(f.cache->VisitImageView(0, true), NULL_IMAGE_VIEW_ID);
    EXPECT_TRUE(LogCapture::Take().empty());
    SetPools(f, false, 10, 10);
    f.cache->SynchronizeDescriptors(false);
    // The serial stands for the descriptor state: it stays put when the registers are unchanged
    // and goes up by one when the sampler limit changes. CheckFeedbackLoop relies on it to reuse
    // its answer.
    const u64 serial = f.cache->descriptor_serial;
    f.cache->SynchronizeDescriptors(false);
    EXPECT_EQ(f.cache->descriptor_serial, serial);
    // Samplers indexed with the texture index: the texture limit sizes both.
    f.Write3D(Regs::SamplerPool + 2, 700000);
    f.cache->SynchronizeDescriptors(false);
    EXPECT_EQ(f.cache->descriptor_serial, serial + 1);
    EXPECT_EQ(f.cache->channel_state->tsc_table_3d.limit, 700000u);
    // With this binding the sampler table takes its limit from the texture pool, 10, while the
    // sampler pool register still holds 700000.
    f.Write3D(Regs::SamplerBinding, 1);
    f.cache->SynchronizeDescriptors(false);
    EXPECT_EQ(f.cache->channel_state->tsc_table_3d.limit, 10u);
}

TEST(TextureCacheDescriptors, EqualDescriptorsShareOneSamplerAndOneView) {
    EngineFixture f;
    SetPools(f, false, 100, 100);
    SetPools(f, true, 100, 100);
    f.cache->SynchronizeDescriptors(false);
    f.cache->SynchronizeDescriptors(true);
    Put(f, kSamplerPool, 3, Tsc(7));
    Put(f, kSamplerPool, 9, Tsc(7));
    Put(f, kTexturePool, 4, Tic(kTextures));
    Put(f, kTexturePool, 8, Tic(kTextures));
    // Indexes 3 and 9, and index 3 of the compute table, hold the same bytes, so one sampler
    // serves all three. The count of 2 is the null sampler plus this one.
    const SamplerId sampler = f.cache->GetSamplerId(3, false);
    EXPECT_NE(sampler, SamplerId{0});
    EXPECT_EQ(f.cache->GetSamplerId(9, false), sampler);
    EXPECT_EQ(f.cache->GetSamplerId(3, true), sampler);
    EXPECT_EQ(f.cache->sampler_slots.size(), 2u);

    const ImageViewId view = f.cache->VisitImageView(4, false);
    EXPECT_NE(view, NULL_IMAGE_VIEW_ID);
    EXPECT_EQ(f.cache->VisitImageView(8, false), view);
    EXPECT_EQ(f.cache->VisitImageView(4, true), view);
    EXPECT_EQ(f.cache->VisitImageView(4, false), view); // unchanged: from the slot cache
    EXPECT_EQ(f.cache->view_slots.size(), 2u);
    EXPECT_TRUE(f.cache->view_slots[view].HasFlag(ImageViewFlagBits::Strong));
    EXPECT_TRUE(f.cache->image_slots[f.cache->view_slots[view].image_id].HasFlag(ImageFlagBits::Trusted));
    EXPECT_EQ(&f.cache->GetImageView(8u), &f.cache->view_slots[view]);

    // A descriptor rewritten in place is read again; one made invalid
    // resolves to the null view and stays cached as such.
    Put(f, kSamplerPool, 3, Tsc(8));
    EXPECT_NE(f.cache->GetSamplerId(3, false), sampler);
    Put(f, kTexturePool, 4, TICEntry{});
    EXPECT_EQ(f.cache->VisitImageView(4, false), NULL_IMAGE_VIEW_ID);
    // Null is stored as an answer too, so an unchanged invalid descriptor is answered from the
    // cached id.
    EXPECT_EQ(f.cache->channel_state->view_id_cache.at(4), NULL_IMAGE_VIEW_ID);
    EXPECT_EQ(f.cache->VisitImageView(4, false), NULL_IMAGE_VIEW_ID);
}

TEST(TextureCacheDescriptors, ReachingTheSamplerBudgetTrimsIdleSamplersOnceAFrame) {
    EngineFixture f;
    f.runtime.sampler_budget = 2048;
    SetPools(f, false, 10, 10);
    f.cache->SynchronizeDescriptors(false);
    // Index 0 keeps one sampler in use; 2045 more are idle.
    Put(f, kSamplerPool, 0, Tsc(1));
    const SamplerId in_use = f.cache->GetSamplerId(0, false);
    // 2045 idle samplers, the one in use and the null sampler make 2047, one short of the budget.
    for (u32 seed = 2; seed <= 2046; ++seed) {
        void(f.cache->FindSampler(Tsc(seed), false));
    }
    EXPECT_EQ(f.cache->sampler_slots.size(), 2047u);
    LogCapture::Take();

    Put(f, kSamplerPool, 1, Tsc(5000)); // the creation that reaches the budget
    const SamplerId newest = f.cache->GetSamplerId(1, false);
    // The 2048th sampler sets off the trim: 1024 go and 1024 stay. Those named by a table, in_use
    // and newest, must be among the survivors, or their ids would point at other descriptors.
    EXPECT_EQ(f.cache->sampler_slots.size(), 1024u);
    EXPECT_EQ(f.cache->sampler_slots[newest].raw[0], 5000u);
    EXPECT_EQ(f.cache->sampler_slots[in_use].raw[0], 1u);
    const auto lines = LogCapture::Take();
    EXPECT_TRUE(
        Logged(lines, "Warning: Sampler cache exceeded 2048 entries on this driver; reclaimed 1024 inactive samplers"));
    // Reclaimed samplers outlive the work that may still use them.
    EXPECT_EQ(LiveCounter<Sampler>::live, 2048);

    // Reaching the budget again in the same frame does not trim.
    for (u32 seed = 6000; seed < 6000 + 1024; ++seed) {
        void(f.cache->FindSampler(Tsc(seed), false));
    }
    EXPECT_EQ(f.cache->sampler_slots.size(), 2048u);
    EXPECT_TRUE(LogCapture::Take().empty());
    // New frames release the retired samplers and allow trimming again. Without the release, 2048
    // in slots and 1024 retired would count as 3072 live.
    for (int tick = 0; tick < 8; ++tick) {
        f.cache->TickFrame();
    }
    EXPECT_EQ(LiveCounter<Sampler>::live, 2048);
    void(f.cache->FindSampler(Tsc(9000), false));
    EXPECT_LE(f.cache->sampler_slots.size(), 1024u);
    EXPECT_EQ(LogCapture::Take().size(), 1u);
}

// Render targets from the registers: colour target 0 and a depth target.
void BindTargets(EngineFixture& f, GPUVAddr color, GPUVAddr depth) {
    f.SetColorCount(1);
    f.SetColorTarget(0, color, 64, 64);
    f.SetDepthTarget(depth, 64, 64);
    f.cache->UpdateRenderTargets(false);
}

TEST(TextureCacheDescriptors, SamplingTheDepthTargetsImageThroughAnotherViewRaisesTheBarrier) {
    EngineFixture f;
    const GPUVAddr color = kGpuBase + 0x100000;
    const GPUVAddr depth = kGpuBase + 0x200000;
    BindTargets(f, color, depth);
    // Bit 0 is colour target 0 and bit 8 the depth target, matching the indexes into
    // bound_target_images.
    ASSERT_EQ(f.cache->bound_target_mask, 0x101u);
    const ImageId depth_image = f.cache->bound_target_images[8];
    const ImageId color_image = f.cache->bound_target_images[0];
    const ImageViewId depth_view = f.cache->render_targets.depth_buffer_id;
    const ImageViewId other_depth_view = f.cache->FindOrEmplaceImageView(
        depth_image, ImageViewInfo(ImageViewType::e2D, PixelFormat::R32_FLOAT, {.base = {}, .extent = {1, 1}}));
    const ImageViewId color_sample = f.cache->FindOrEmplaceImageView(
        color_image, ImageViewInfo(ImageViewType::e2D, PixelFormat::R32_UINT, {.base = {}, .extent = {1, 1}}));

    // Counts the barriers from one check. The serial is raised because an unchanged one would
    // bring back the previous answer without looking at the views.
    const auto check = [&](ImageViewId sampled) {
        std::array<ImageViewInOut, 2> views{ImageViewInOut{.id = ImageViewId{}}, ImageViewInOut{.id = sampled}};
        ++f.cache->descriptor_serial; // a new descriptor state each time
        const int before = f.runtime.feedback_barriers;
        f.cache->CheckFeedbackLoop(views);
        return f.runtime.feedback_barriers - before;
    };
    // Sampling the bound depth view itself raises nothing, nor does the colour image through
    // another view; another view of the depth image does.
    EXPECT_EQ(check(depth_view), 0);
    EXPECT_EQ(check(color_sample), 0);
    EXPECT_EQ(check(other_depth_view), 1);
    // Unchanged serials reuse the answer, whatever the list.
    const std::array<ImageViewInOut, 1> none{};
    // The last answer was to raise a barrier, so even an empty list raises one more: 1 + 1 = 2.
    f.cache->CheckFeedbackLoop(none);
    EXPECT_EQ(f.runtime.feedback_barriers, 2);
}

TEST(TextureCacheDescriptors, ABlacklistedRescaledImageIsScaledDownInASecondPass) {
    EngineFixture f;
    // This setting is global, so it is put back as soon as the last FillImageViews is done and
    // later tests do not inherit it.
    Settings::values.resolution_info.active = true;
    SetPools(f, false, 10, 10);
    f.cache->SynchronizeDescriptors(false);
    Put(f, kTexturePool, 2, Tic(kTextures));
    std::array<ImageViewInOut, 1> views{ImageViewInOut{.index = 2, .blacklist = true}};
    f.cache->FillImageViews(views, false, true);
    const ImageId image = f.cache->view_slots[views[0].id].image_id;
    // The first fill has created the image; flag and rating are then set by hand to look like an
    // image that was scaled up, which the second fill must undo for a blacklisted view.
    f.cache->image_slots[image].flags |= ImageFlagBits::Rescaled;
    f.cache->image_slots[image].rescale_rating = 3;
    f.cache->FillImageViews(views, false, true);
    Settings::values.resolution_info.active = false;
    EXPECT_FALSE(f.cache->image_slots[image].HasFlag(ImageFlagBits::Rescaled));
    EXPECT_EQ(f.cache->image_slots[image].rescale_rating, 0u);
    // The scaled image's views were remade: the answer names a live view.
    EXPECT_EQ(f.cache->view_slots[views[0].id].image_id, image);
    EXPECT_FALSE(f.cache->images_deleted);
}

} // namespace FakeTextureCache::DescriptorTests

// Sampler builders, samplers and sampler pools, the Vulkan create info of a
// descriptor in every branch, and the sampler cache on lavapipe with the
// validation layers (each in a child: the Vulkan core is made once per
// process).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "lavapipe_checks.h"
#include "hle/hle.h"
#include "memory/memory.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/objects/sampler.h"
#include "nvn/vk_core.h"
#include "../recording.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::Read;
using rt::nvn::MakeSamplerInfo;
using rt::nvn::SamplerDescriptor;

class Samplers : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // Gives a builder as an application would make it. The device is a parameter so that the cache
    // test can make two builders that differ in nothing else.
    static uint64_t DefaultBuilder(uint64_t device = 0) {
        const uint64_t builder = Alloc(64);
        Call("nvnSamplerBuilderSetDevice", {builder, device});
        Call("nvnSamplerBuilderSetDefaults", {builder});
        return builder;
    }

    // Puts a memory pool together by hand, without the layer's own calls: a host object, tied to
    // its guest address by the header. The storage is rounded up to whole pages but the size stays
    // exact, so 319 has 0x1000 bytes behind it and still counts as 319 in the check of the pool's
    // size.
    static uint64_t PoolOfSize(uint64_t size) {
        auto* object = new rt::nvn::MemoryPool;
        object->address = Alloc(256);
        object->storage = Alloc((size + 0xfff) & ~uint64_t{0xfff}, 0x1000);
        object->size = size;
        rt::nvn::PutHeader(object->address, rt::nvn::Type::memoryPool, object);
        return object->address;
    }

    // A descriptor takes 32 bytes, and one more is added as room: 4 samplers get 4 * 32 + 32 = 160
    // bytes. The spare part also keeps the memory pool from being empty when the count is 0.
    static uint64_t SamplerPool(int32_t count) {
        const uint64_t pool = Alloc(64);
        Call("nvnSamplerPoolInitialize", {pool, PoolOfSize(32 * uint64_t(count) + 32), 0, uint64_t(count)});
        return pool;
    }
};

TEST_F(Samplers, BuilderDefaultsAndFields) {
    const uint64_t builder = Alloc(64);
    // Filled with 0xee first, so a field that the defaults fail to write shows up instead of
    // passing as zero.
    nvn_test::PutBytes(builder, std::vector<uint8_t>(48, 0xee));
    Call("nvnSamplerBuilderSetDevice", {builder, 0xd0d0});
    Call("nvnSamplerBuilderSetDefaults", {builder});
    // Little-endian, one nibble per setting: byte 44 holds wrap S and T (1, 1), byte 45 wrap R and
    // reduction (1, 0), byte 46 min and mag (1, 1), byte 47 compare mode and function (0, 2).
    EXPECT_EQ(Read<uint32_t>(builder + 44), 0x20110111u);
    // The device was set before the defaults and must survive them.
    EXPECT_EQ(Read<uint64_t>(builder), 0xd0d0u);
    EXPECT_EQ(Read<float>(builder + 12), 1000.0f);
    EXPECT_EQ(Read<float>(builder + 20), 1.0f);
    for (uint64_t at = 28; at < 44; at += 4) EXPECT_EQ(Read<uint32_t>(builder + at), 0u) << at;

    Call("nvnSamplerBuilderSetWrapMode", {builder, 2, 3, 4});
    Call("nvnSamplerBuilderSetReductionFilter", {builder, 15});
    Call("nvnSamplerBuilderSetMinMagFilter", {builder, 5, 1});
    Call("nvnSamplerBuilderSetCompare", {builder, 1, 7});
    // The low nibble comes first in each byte: S 2 and T 3 give 0x32, R 4 and reduction 15 give
    // 0xf4, min 5 and mag 1 give 0x15, mode 1 and function 7 give 0x71.
    EXPECT_EQ(Read<uint32_t>(builder + 44), 0x7115f432u);
    // Floating-point arguments go in a list of their own, apart from the integer ones.
    Call("nvnSamplerBuilderSetLodBias", {builder}, {2.5f});
    EXPECT_EQ(Read<float>(builder + 16), 2.5f);
    const uint64_t out = Alloc(16);
    Call("nvnSamplerBuilderGetWrapMode", {builder, out, out + 4, out + 8});
    EXPECT_EQ(Read<uint32_t>(out + 8), 4u);
    EXPECT_EQ(Call("nvnSamplerBuilderGetReductionFilter", {builder}), 15u);

    const uint64_t colour = Alloc(16);
    // Only the last of the four components is set, so a copy that stops short is noticed. Written
    // as an integer and read through the plain getter, it must keep its bits.
    nvn_test::Write<uint32_t>(colour + 12, 0xabcd);
    Call("nvnSamplerBuilderSetBorderColorui", {builder, colour});
    Call("nvnSamplerBuilderGetBorderColor", {builder, out});
    EXPECT_EQ(Read<uint32_t>(out + 12), 0xabcdu);

    const uint64_t sampler = Alloc(64);
    ASSERT_EQ(Call("nvnSamplerInitialize", {sampler, builder}), 1u);
    Call("nvnSamplerBuilderSetDefaults", {builder}); // the sampler keeps its copy
    Call("nvnSamplerGetMinMagFilter", {sampler, out, out + 4});
    EXPECT_EQ(Read<uint32_t>(out), 5u);
    EXPECT_EQ(Call("nvnSamplerGetReductionFilter", {sampler}), 15u);
    Call("nvnSamplerFinalize", {sampler});
}

// Four threads read a sampler (its getters and a pool registration) while
// a fifth initialises it again and again: every reader copies the fields
// under the samplers' lock, so none reads an object freed meanwhile
// (AddressSanitizer), and every answer is one of the builders'.
TEST_F(Samplers, ReadersAndInitialisationOnOtherThreads) {
    const auto run = InChild([] {
        const uint64_t sampler = Alloc(64);
        const uint64_t builders[2] = {DefaultBuilder(), DefaultBuilder()};
        // The builders differ in their filters, 1/1 against 2/2, so a reader may see 1 or 2 and
        // anything else is a torn or stale read.
        Call("nvnSamplerBuilderSetMinMagFilter", {builders[1], 2, 2});
        Call("nvnSamplerInitialize", {sampler, builders[0]});
        const uint64_t pool = SamplerPool(4);
        // Looked up once, before the threads start; the readers then call these guest addresses
        // directly, each with its own context.
        const uint64_t min_mag = rt::nvn::Lookup("nvnSamplerGetMinMagFilter");
        const uint64_t border = rt::nvn::Lookup("nvnSamplerGetBorderColor");
        const uint64_t reg = rt::nvn::Lookup("nvnSamplerPoolRegisterSampler");
        uint64_t outs[4];
        // One buffer per thread, so a reader never sees another's answer: the filters go to bytes
        // 0 and 4, the border colour to 16 and up.
        for (uint64_t& out : outs) out = Alloc(32);
        std::atomic<bool> done{false};
        std::atomic<uint64_t> reads{0}, odd{0};
        std::vector<std::thread> readers;
        for (uint64_t t = 0; t < 4; ++t) {
            readers.emplace_back([&, t] {
                // Each thread calls with a register record of its own.
                auto context = std::make_unique<GuestContext>(*nvn_test::Context());
                while (!done) {
                    rt::hle::CallGuestFp(context.get(), min_mag, {sampler, outs[t], outs[t] + 4}, {}, nullptr);
                    const uint32_t min = Read<uint32_t>(outs[t]);
                    odd += min != 1 && min != 2;
                    rt::hle::CallGuestFp(context.get(), border, {sampler, outs[t] + 16}, {}, nullptr);
                    // Thread t registers under id t, 0 to 3 in a pool of 4, so the threads share
                    // the sampler but not a pool entry.
                    rt::hle::CallGuestFp(context.get(), reg, {pool, t, sampler}, {}, nullptr);
                    ++reads;
                }
            });
        }
        // Until the readers have read a while beside it as well: a fast
        // build's 2000 initialisations can end before a reader starts.
        for (int i = 0; i < 2000 || reads.load() < 100; ++i) {
            // Alternates between the two builders, so the filters change with each call while the
            // readers run.
            Call("nvnSamplerInitialize", {sampler, builders[i % 2]});
        }
        // Set only after the last initialisation. The threads hold references to the locals here,
        // so they must be joined before the lambda returns.
        done = true;
        for (auto& reader : readers) reader.join();
        // The number of reads varies from run to run, so only whether there were any is printed.
        std::fprintf(stderr, "reads %d, odd answers %llu\n", reads.load() > 0,
                     static_cast<unsigned long long>(odd.load()));
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("reads 1, odd answers 0")) << run.Text();
}

TEST_F(Samplers, EnumValuesMustFitTheirFields) {
    const uint64_t builder = DefaultBuilder();
    // Each setting has four bits. 16 is 0x10 and would spill into its neighbour, so the setter
    // stops instead of cutting the value off; 15 is the largest that fits.
    const auto run = InChild([&] { Call("nvnSamplerBuilderSetWrapMode", {builder, 1, 16, 1}); });
    EXPECT_EQ(run.code, 70);
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: nvnSamplerBuilderSetWrapMode: value 16 is no NVN enum value the layer knows"))
        << run.Text();
    const auto compare = InChild([&] { Call("nvnSamplerBuilderSetCompare", {builder, 0x10, 1}); });
    EXPECT_TRUE(compare.Has("[rt] FATAL: nvn: nvnSamplerBuilderSetCompare: value 16 is no NVN enum value the layer "
                            "knows"))
        << compare.Text();
    Call("nvnSamplerBuilderSetWrapMode", {builder, 15, 15, 15}); // just inside
    EXPECT_EQ(Read<uint8_t>(builder + 44), 0xffu);
}

// The same settings that nvnSamplerBuilderSetDefaults writes, for tests that need no guest memory:
// the four packed bytes 11 01 11 20 are the word 0x20110111 of the builder test.
SamplerDescriptor Defaults() {
    SamplerDescriptor d{};
    d.max_lod = 1000.0f;
    d.max_anisotropy = 1.0f;
    d.wrap_st = 0x11;
    d.wrap_r_reduce = 0x01;
    d.min_mag = 0x11;
    d.compare = 0x20;
    return d;
}

TEST(SamplerInfo, EveryBranch) {
    SamplerDescriptor d = Defaults();
    // The two flags say whether the device offers anisotropy and custom border colours.
    auto s = MakeSamplerInfo(d, true, true);
    // A maximum of 0.25 still rounds to level 0, yet lets the level of detail rise above 0, so the
    // minification filter stays in use.
    EXPECT_EQ(s.info.maxLod, 0.25f); // filter 1: no mipmaps
    EXPECT_EQ(s.info.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(s.info.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(s.Chained().pNext, nullptr);
    EXPECT_EQ(s.info.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
    // Min 5 in the low nibble, mag 1 in the high one: mipmaps are now used and the descriptor's
    // own maximum of 1000 comes through.
    d.min_mag = 0x15;
    s = MakeSamplerInfo(d, true, true);
    EXPECT_EQ(s.info.maxLod, 1000.0f);
    EXPECT_EQ(s.info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);

    d = Defaults();
    d.wrap_st = 0x15; // S 5
    // Raw bits that match none of Vulkan's fixed border colours, so only a custom colour can carry
    // them. Without that feature the border falls back to transparent black.
    d.border[0] = 0x42;
    s = MakeSamplerInfo(d, true, false);
    EXPECT_EQ(s.info.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    EXPECT_EQ(s.info.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
    EXPECT_EQ(s.Chained().pNext, nullptr);
    s = MakeSamplerInfo(d, true, true);
    EXPECT_EQ(s.info.borderColor, VK_BORDER_COLOR_FLOAT_CUSTOM_EXT);
    // The chain points into s itself, so Chained() has to be called on the object that is finally
    // used, and its result is valid only while that object lives.
    EXPECT_EQ(s.Chained().pNext, &s.border);
    EXPECT_EQ(s.border.format, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(s.border.customBorderColor.uint32[0], 0x42u);

    struct Aniso {
        float value;
        bool feature;
        VkBool32 enable;
        float max;
    };
    // Without the feature anisotropy is off whatever the value. With it, 16 turns it on, while 0.5
    // and NaN leave it off and give a maximum of 1, so that no NaN gets to Vulkan.
    for (const Aniso& a : {Aniso{16.0f, false, VK_FALSE, 16.0f}, Aniso{16.0f, true, VK_TRUE, 16.0f},
                           Aniso{0.5f, true, VK_FALSE, 1.0f}, Aniso{NAN, true, VK_FALSE, 1.0f}}) {
        d = Defaults();
        d.max_anisotropy = a.value;
        s = MakeSamplerInfo(d, a.feature, true);
        EXPECT_EQ(s.info.anisotropyEnable, a.enable) << a.value;
        EXPECT_EQ(s.info.maxAnisotropy, a.max) << a.value;
    }

    d = Defaults();
    // Mode in the low nibble, function in the high one. Functions 0 and 9 must still give valid
    // operations, never and always. With mode 0, as in 0x20, the function does not matter.
    d.compare = 0x01; // mode 1, function 0
    s = MakeSamplerInfo(d, true, true);
    EXPECT_EQ(s.info.compareEnable, VK_TRUE);
    EXPECT_EQ(s.info.compareOp, VK_COMPARE_OP_NEVER);
    d.compare = 0x91;
    EXPECT_EQ(MakeSamplerInfo(d, true, true).info.compareOp, VK_COMPARE_OP_ALWAYS);
    d.compare = 0x20;
    EXPECT_EQ(MakeSamplerInfo(d, true, true).info.compareEnable, VK_FALSE);
}

// Every vkCreateSampler of the layer's device, with its create info.
std::vector<VkSamplerCreateInfo> g_created;
// The device's own function, set by CaptureSamplers; the wrapper must not run before that.
PFN_vkCreateSampler g_real_create = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL CapturedCreateSampler(VkDevice device, const VkSamplerCreateInfo* info,
                                                     const VkAllocationCallbacks* allocator, VkSampler* sampler) {
    // A shallow copy: pNext still points into the caller's object, which may be gone later, so the
    // tests only compare it with null. It is stored before the real call, so failed creations
    // count too.
    g_created.push_back(*info);
    return g_real_create(device, info, allocator, sampler);
}

// The layer's core on lavapipe with validation, its vkCreateSampler captured.
void CaptureSamplers() {
    // The environment has to be ready before Vk() is first used below, because the core is made
    // once and would not notice a later change.
    setenv("RT_VK_VALIDATION", "1", 1);
    unsetenv("RT_VK_DEVICE");
    // Drops what was logged earlier, so ReportValidation tells only of this test.
    VkBench::ClearCapturedLines();
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    g_real_create = dispatch.vkCreateSampler;
    dispatch.vkCreateSampler = &CapturedCreateSampler;
}

// Prints each warning or worse with a fixed prefix. The parent counts the lines with that prefix
// and expects none.
void ReportValidation() {
    for (const auto& line : VkBench::CapturedLines()) {
        if (line.level >= Common::Log::Level::Warning) std::fprintf(stderr, "reported: %s\n", line.message.c_str());
    }
}

class SamplerCache : public Samplers {
protected:
    void SetUp() override {
        Samplers::SetUp();
        SKIP_WITHOUT_LAVAPIPE();
    }
};

TEST_F(SamplerCache, IdenticalBuildersShareOneVulkanSampler) {
    const auto run = InChild([] {
        CaptureSamplers();
        const uint64_t first = SamplerPool(4);
        const uint64_t second = SamplerPool(4);
        // The two registrations differ in pool, id, device and route, one from a builder and one
        // through a sampler object. The same handle must come back for both, made by a single
        // vkCreateSampler.
        Call("nvnSamplerPoolRegisterSamplerBuilder", {first, 1, DefaultBuilder(0x1111)});
        const uint64_t sampler = Alloc(64);
        Call("nvnSamplerInitialize", {sampler, DefaultBuilder(0x2222)});
        Call("nvnSamplerPoolRegisterSampler", {second, 3, sampler});
        const VkSampler a = rt::nvn::SamplerFor(first, 1);
        const VkSampler b = rt::nvn::SamplerFor(second, 3);
        std::fprintf(stderr, "same %d creates %zu\n", a == b, g_created.size());
        const auto& info = g_created.at(0);
        std::fprintf(stderr, "min %d mag %d maxLod %g border %d next %d\n", info.minFilter, info.magFilter,
                     double(info.maxLod), info.borderColor, info.pNext != nullptr);
        // Index 4 of 4 and index 0, never registered: the default stands in,
        // told once; with the device bytes cleared it is a new key.
        rt::nvn::SamplerFor(first, 4);
        rt::nvn::SamplerFor(second, 0);
        std::fprintf(stderr, "creates %zu\n", g_created.size());
        ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("same 1 creates 1")) << run.Text();
    // Read as Vulkan values: filter 1 is linear, border 0 is transparent black, and no custom
    // colour is chained.
    EXPECT_TRUE(run.Has("min 1 mag 1 maxLod 0.25 border 0 next 0")) << run.Text();
    // Both lookups lack a sampler, but only the first is told. They share one default, so the
    // creations go from 1 to 2 and not to 3.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: a draw names unregistered sampler"), 1u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: a draw names unregistered sampler 4: a default sampler stands in")) << run.Text();
    EXPECT_TRUE(run.Has("creates 2")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(SamplerCache, EveryBranchIsValidOnTheDevice) {
    const auto run = InChild([] {
        CaptureSamplers();
        const uint64_t pool = SamplerPool(8);
        const uint64_t builder = DefaultBuilder();
        // S with mode 5 needs the border colour, and the red of 1.0 set below makes it a custom
        // one. With anisotropy and compare set as well, one sampler takes the optional branches
        // together.
        Call("nvnSamplerBuilderSetWrapMode", {builder, 5, 4, 1});
        const uint64_t colour = Alloc(16);
        nvn_test::Write<float>(colour, 1.0f);
        Call("nvnSamplerBuilderSetBorderColor", {builder, colour});
        Call("nvnSamplerBuilderSetMaxAnisotropy", {builder}, {16.0f});
        Call("nvnSamplerBuilderSetMinMagFilter", {builder, 5, 0});
        Call("nvnSamplerBuilderSetCompare", {builder, 1, 0});
        Call("nvnSamplerPoolRegisterSamplerBuilder", {pool, 0, builder});
        rt::nvn::SamplerFor(pool, 0);
        const auto& info = g_created.at(0);
        std::fprintf(stderr, "border %d aniso %d compare %d op %d\n", info.borderColor, info.anisotropyEnable,
                     info.compareEnable, info.compareOp);
        // The branches the device does not take, made on it directly.
        SamplerDescriptor d = rt::nvn::SamplerDescriptor{};
        // The builder's guest memory has the layout of the descriptor, so it can be read straight
        // into one.
        rt::g_mem.Read(builder, &d, sizeof d);
        for (const bool aniso : {false, true}) {
            for (const bool border : {false, true}) {
                // These creations pass through the replaced function too: one from the pool and 2
                // * 2 here give the 5 expected.
                auto s = MakeSamplerInfo(d, aniso, border);
                auto made = rt::nvn::Vk().device->GetLogical().CreateSampler(s.Chained());
            }
        }
        std::fprintf(stderr, "creates %zu\n", g_created.size());
        ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    // 1000287003 is VK_BORDER_COLOR_FLOAT_CUSTOM_EXT, and op 0 is VK_COMPARE_OP_NEVER.
    EXPECT_TRUE(run.Has("border 1000287003 aniso 1 compare 1 op 0")) << run.Text();
    EXPECT_TRUE(run.Has("creates 5")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(SamplerCache, PoolsAndDescriptorsVulkanCannotTake) {
    struct Case {
        uint32_t min, mag, reduction, wrap;
        const char* fatal;
    };
    // The values fit in four bits, so the builder can hold them, but the first four rows have no
    // Vulkan counterpart in the layer. The last row, min 5 with wrap R mode 7, must go through.
    const std::vector<Case> cases = {
        {6, 0, 0, 1, "[rt] FATAL: nvn: sampler filters 6/0"},
        {1, 2, 0, 1, "[rt] FATAL: nvn: sampler filters 1/2"},
        {1, 1, 1, 1, "[rt] FATAL: nvn: sampler reduction filter 1 is not implemented yet"},
        {1, 1, 0, 8, "[rt] FATAL: nvn: sampler wrap mode 8"},
        {5, 1, 0, 7, nullptr},
    };
    // A refused descriptor ends its process, and the core is made once in each, so every row has
    // its own child.
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            CaptureSamplers();
            const uint64_t builder = DefaultBuilder();
            Call("nvnSamplerBuilderSetMinMagFilter", {builder, c.min, c.mag});
            Call("nvnSamplerBuilderSetReductionFilter", {builder, c.reduction});
            Call("nvnSamplerBuilderSetWrapMode", {builder, 1, 1, c.wrap});
            const uint64_t pool = SamplerPool(1);
            Call("nvnSamplerPoolRegisterSamplerBuilder", {pool, 0, builder});
            rt::nvn::SamplerFor(pool, 0);
        });
        if (c.fatal != nullptr) {
            EXPECT_TRUE(run.Has(c.fatal)) << run.Text();
        } else {
            EXPECT_EQ(run.code, 0) << run.Text();
        }
    }
    // The memory was never initialised as a pool. That stops the draw, unlike a missing entry in a
    // real pool, for which a default stands in.
    const auto none = InChild([] { rt::nvn::SamplerFor(Alloc(64), 7); });
    EXPECT_TRUE(none.Has("[rt] FATAL: nvn: a draw samples with sampler 7, but no sampler pool is set")) << none.Text();
    const auto empty = InChild([] {
        CaptureSamplers();
        const uint64_t pool = SamplerPool(0);
        // With no entries, ids 0 and 1 are both outside, and both get the one default sampler.
        // Registering is stricter: the same id 0 ends the process, so the count is printed before
        // that call.
        rt::nvn::SamplerFor(pool, 0);
        rt::nvn::SamplerFor(pool, 1);
        std::fprintf(stderr, "creates %zu\n", g_created.size());
        Call("nvnSamplerPoolRegisterSamplerBuilder", {pool, 0, DefaultBuilder()});
    });
    EXPECT_TRUE(empty.Has("creates 1")) << empty.Text();
    EXPECT_TRUE(empty.Has("[rt] FATAL: nvn: sampler id 0 outside its pool (0 entries)")) << empty.Text();
    const auto fit = InChild([] {
        // 10 descriptors of 32 bytes need 320 bytes, one more than the 319 (0x13f) given.
        Call("nvnSamplerPoolInitialize", {Alloc(64), PoolOfSize(319), 0, 10});
    });
    EXPECT_TRUE(fit.Has("[rt] FATAL: nvn: nvnSamplerPoolInitialize: 10 descriptors at 0x0 do not fit the memory pool "
                        "(0x13f bytes)"))
        << fit.Text();
}

} // namespace

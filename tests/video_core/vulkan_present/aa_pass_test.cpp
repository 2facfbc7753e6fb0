// The FXAA and SMAA passes on lavapipe: flat frames pass unchanged, FXAA
// agrees with a CPU FXAA written from the filter's steps, SMAA finds no
// edges on a flat frame and forgets the edges of earlier frames.
#include <algorithm>
#include <cmath>
#include <random>

#include "pass_fixture.h"
#include "video_core/renderer_vulkan/present/fxaa.h"
#include "video_core/renderer_vulkan/present/smaa.h"

namespace aa_pass_test {

using namespace Vulkan;
using present_pass_fixture::Picture;
using present_pass_fixture::Pixel;
using present_pass_fixture::RoundToHalf;
using VkBench::Interposer;

constexpr VkExtent2D kExtent{48, 32};

Picture Flat(Pixel colour) {
    Picture picture{kExtent, {}};
    picture.pixels.assign(size_t{kExtent.width} * kExtent.height, colour);
    return picture;
}

// The source as the GPU holds it: every channel a half.
Picture AsHalves(Picture picture) {
    for (Pixel& pixel : picture.pixels) {
        for (float& channel : pixel) channel = RoundToHalf(channel);
    }
    return picture;
}

// ---- FXAA on the CPU ---------------------------------------------------------

struct Vec3 {
    float r, g, b;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Vec3 operator*(Vec3 a, float s) { return {a.r * s, a.g * s, a.b * s}; }

// A linear, clamp-to-edge sample at normalised (u, v), with a texel offset.
Vec3 Bilinear(const Picture& picture, float u, float v, int dx = 0, int dy = 0) {
    const float x = u * static_cast<float>(picture.extent.width) - 0.5f + static_cast<float>(dx);
    const float y = v * static_cast<float>(picture.extent.height) - 0.5f + static_cast<float>(dy);
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto texel = [&](float tx, float ty) {
        const u32 cx = static_cast<u32>(std::clamp(tx, 0.0f, static_cast<float>(picture.extent.width - 1)));
        const u32 cy = static_cast<u32>(std::clamp(ty, 0.0f, static_cast<float>(picture.extent.height - 1)));
        const Pixel& p = picture.At(cx, cy);
        return Vec3{p[0], p[1], p[2]};
    };
    return (texel(x0, y0) * ((1 - fx) * (1 - fy)) + texel(x0 + 1, y0) * (fx * (1 - fy))) +
           (texel(x0, y0 + 1) * ((1 - fx) * fy) + texel(x0 + 1, y0 + 1) * (fx * fy));
}

float Luma(Vec3 c) {
    return c.r * 0.299f + c.g * 0.587f + c.b * 0.114f;
}

// Both candidates and which one the filter takes; `close` when the choice
// hangs on a luma within rounding of the range's ends.
struct FxaaResult {
    Vec3 a, b, chosen;
    bool close;
};

FxaaResult CpuFxaa(const Picture& picture, u32 px, u32 py) {
    const float w = static_cast<float>(picture.extent.width), h = static_cast<float>(picture.extent.height);
    const float u = (static_cast<float>(px) + 0.5f) / w, v = (static_cast<float>(py) + 0.5f) / h;
    const float zu = u - 0.5f / w, zv = v - 0.5f / h;
    const Vec3 nw = Bilinear(picture, zu, zv), ne = Bilinear(picture, zu, zv, 1, 0);
    const Vec3 sw = Bilinear(picture, zu, zv, 0, 1), se = Bilinear(picture, zu, zv, 1, 1);
    const Vec3 m = Bilinear(picture, u, v);
    const float l_nw = Luma(nw), l_ne = Luma(ne), l_sw = Luma(sw), l_se = Luma(se), l_m = Luma(m);
    const float l_min = std::min({l_m, l_nw, l_ne, l_sw, l_se});
    const float l_max = std::max({l_m, l_nw, l_ne, l_sw, l_se});
    float dir_x = -((l_nw + l_ne) - (l_sw + l_se));
    float dir_y = (l_nw + l_sw) - (l_ne + l_se);
    const float reduce = std::max((l_nw + l_ne + l_sw + l_se) * 0.03125f, 0.0078125f);
    const float rcp_min = 1.0f / (std::min(std::fabs(dir_x), std::fabs(dir_y)) + reduce);
    dir_x = std::clamp(dir_x * rcp_min, -8.0f, 8.0f) / w;
    dir_y = std::clamp(dir_y * rcp_min, -8.0f, 8.0f) / h;
    const Vec3 a = (Bilinear(picture, u - dir_x / 6, v - dir_y / 6) + Bilinear(picture, u + dir_x / 6, v + dir_y / 6)) * 0.5f;
    const Vec3 b = a * 0.5f + (Bilinear(picture, u - dir_x / 2, v - dir_y / 2) + Bilinear(picture, u + dir_x / 2, v + dir_y / 2)) * 0.25f;
    const float l_b = Luma(b);
    const bool take_a = l_b < l_min || l_b > l_max;
    const bool close = std::fabs(l_b - l_min) < 1e-3f || std::fabs(l_b - l_max) < 1e-3f;
    return {a, b, take_a ? a : b, close};
}

bool Near(const Pixel& gpu, Vec3 cpu, float tolerance) {
    return std::fabs(gpu[0] - cpu.r) <= tolerance && std::fabs(gpu[1] - cpu.g) <= tolerance &&
           std::fabs(gpu[2] - cpu.b) <= tolerance;
}

class AntiAliasPass : public present_pass_fixture::PassTest {
protected:
    // Runs the pass on the uploaded source for a slot and reads the result.
    Picture Run(Vulkan::AntiAliasPass& pass, size_t slot = 0) {
        VkImage image = *source;
        VkImageView view = *source_view;
        pass.Draw(*device, *scheduler, slot, &image, &view);
        return Read(view, kExtent);
    }
};

TEST_F(AntiAliasPass, FlatFramesPassUnchanged) {
    const Picture flat = Flat({0.25f, 0.5f, 0.75f, 0.5f});
    Upload(flat);
    FXAA fxaa(*device, Allocator(), 2, kExtent);
    SMAA smaa(*device, Allocator(), 2, kExtent);
    for (Vulkan::AntiAliasPass* pass : std::initializer_list<Vulkan::AntiAliasPass*>{&fxaa, &smaa}) {
        const Picture out = Run(*pass);
        EXPECT_EQ(out.pixels, AsHalves(flat).pixels);
    }
}

TEST_F(AntiAliasPass, FxaaMatchesTheCpuFilterAndKeepsAlpha) {
    // A chart of edges at several angles and contrasts, alpha varying.
    Picture chart{kExtent, {}};
    chart.pixels.resize(size_t{kExtent.width} * kExtent.height);
    std::mt19937 random(121);
    for (u32 y = 0; y < kExtent.height; ++y) {
        for (u32 x = 0; x < kExtent.width; ++x) {
            const bool steep = static_cast<float>(x) > 2.5f * static_cast<float>(y) - 10.0f;
            const bool shallow = static_cast<float>(y) > 0.3f * static_cast<float>(x) + 12.0f;
            const float r = steep ? 0.9f : 0.1f;
            const float g = shallow ? 0.8f : 0.2f;
            const float b = (x / 8 + y / 8) % 2 ? 0.6f : 0.3f;
            chart.At(x, y) = {r, g, b, static_cast<float>(random() % 256) / 255.0f};
        }
    }
    Upload(chart);
    const Picture source_halves = AsHalves(chart);
    FXAA fxaa(*device, Allocator(), 1, kExtent);
    const Picture out = Run(fxaa);
    int changed = 0;
    for (u32 y = 0; y < kExtent.height; ++y) {
        for (u32 x = 0; x < kExtent.width; ++x) {
            const FxaaResult cpu = CpuFxaa(source_halves, x, y);
            const Pixel& gpu = out.At(x, y);
            const float tolerance = 1.0f / 1024.0f;
            const bool matches = Near(gpu, cpu.chosen, tolerance) ||
                                 (cpu.close && (Near(gpu, cpu.a, tolerance) || Near(gpu, cpu.b, tolerance)));
            EXPECT_TRUE(matches) << "at " << x << "," << y << ": gpu " << gpu[0] << " " << gpu[1] << " " << gpu[2]
                                 << ", cpu " << cpu.chosen.r << " " << cpu.chosen.g << " " << cpu.chosen.b;
            // Sampled at the texel centre: lavapipe's filter weights leave a trace
            // of the neighbours, well below the tolerance.
            EXPECT_NEAR(gpu[3], source_halves.At(x, y)[3], tolerance) << "alpha at " << x << "," << y;
            const Pixel& in = source_halves.At(x, y);
            changed += std::fabs(gpu[0] - in[0]) > 0.01f || std::fabs(gpu[1] - in[1]) > 0.01f;
        }
    }
    EXPECT_GT(changed, 40); // the chart's edges were filtered
}

// A slot whose last frame had edges shows none of them on a frame without:
// the edges and weights of each frame start cleared.
TEST_F(AntiAliasPass, SmaaForgetsTheEdgesOfEarlierFrames) {
    SMAA smaa(*device, Allocator(), 1, kExtent);
    Picture edged = Flat({0.0f, 0.0f, 0.0f, 1.0f});
    for (u32 y = 0; y < kExtent.height; ++y) {
        for (u32 x = 0; x < kExtent.width; ++x) {
            if (static_cast<float>(x) > 0.6f * static_cast<float>(y) + 10.0f) edged.At(x, y) = {1.0f, 1.0f, 1.0f, 1.0f};
        }
    }
    Upload(edged);
    const Picture smoothed = Run(smaa);
    EXPECT_NE(smoothed.pixels, edged.pixels); // the staircase was blended
    // Gentle gradients: no step reaches the edge threshold, but mixing
    // across an old edge would change them.
    Picture smooth{kExtent, {}};
    for (u32 y = 0; y < kExtent.height; ++y) {
        for (u32 x = 0; x < kExtent.width; ++x) {
            smooth.pixels.push_back({0.5f + 0.45f * std::sin(0.1f * static_cast<float>(x)),
                                     0.5f + 0.45f * std::cos(0.1f * static_cast<float>(y)), 0.5f, 1.0f});
        }
    }
    Upload(smooth);
    const Picture out = Run(smaa);
    const Picture expected = AsHalves(smooth);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            // The copy samples texel centres through a linear sampler:
            // lavapipe leaves at most a unit in the last place.
            EXPECT_NEAR(out.pixels[i][c], expected.pixels[i][c], 1.0f / 1024.0f) << "pixel " << i;
        }
    }
}

// The views of SMAA's edges images (the pass's only two-channel images),
// seen as the device makes them.
std::vector<VkImageView> g_edges_views;

VKAPI_ATTR VkResult VKAPI_CALL SeeEdgesView(VkDevice device, const VkImageViewCreateInfo* ci,
                                            const VkAllocationCallbacks* allocator, VkImageView* view) {
    const auto real = reinterpret_cast<PFN_vkCreateImageView>(
        Interposer::Current().Real(Interposer::Current().LastInstance(), "vkCreateImageView"));
    const VkResult result = real(device, ci, allocator, view);
    if (result == VK_SUCCESS && ci->format == VK_FORMAT_R16G16_SFLOAT) g_edges_views.push_back(*view);
    return result;
}

class SmaaEdges : public AntiAliasPass {
protected:
    void Interpose() override {
        g_edges_views.clear();
        interposer->Override("vkCreateImageView", &SeeEdgesView);
    }
    // The edges the last pass on the slot found, as (left, top, 0, 1).
    Picture Edges(size_t slot) { return Read(g_edges_views.at(slot), kExtent); }
};

// The edge pass writes only where it finds edges: on a flat frame the
// edges image keeps its cleared (0, 0), also after a frame with edges.
TEST_F(SmaaEdges, AFlatFrameLeavesTheEdgesAtZero) {
    const Picture no_edges = Flat({0.0f, 0.0f, 0.0f, 1.0f});
    SMAA smaa(*device, Allocator(), 1, kExtent);
    ASSERT_EQ(g_edges_views.size(), 1u);
    const Picture flat = Flat({0.25f, 0.5f, 0.75f, 0.5f});
    Upload(flat);
    EXPECT_EQ(Run(smaa).pixels, AsHalves(flat).pixels);
    EXPECT_EQ(Edges(0).pixels, no_edges.pixels) << "the first frame";

    Picture edged = Flat({0.0f, 0.0f, 0.0f, 1.0f});
    for (u32 y = 0; y < kExtent.height; ++y) {
        for (u32 x = kExtent.width / 2; x < kExtent.width; ++x) edged.At(x, y) = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    Upload(edged);
    Run(smaa);
    const Picture found = Edges(0);
    EXPECT_EQ(found.At(kExtent.width / 2, 5), (Pixel{1.0f, 0.0f, 0.0f, 1.0f})) << "a left edge at the step";
    EXPECT_EQ(found.At(5, 5), (Pixel{0.0f, 0.0f, 0.0f, 1.0f}));

    Upload(flat);
    EXPECT_EQ(Run(smaa).pixels, AsHalves(flat).pixels);
    EXPECT_EQ(Edges(0).pixels, no_edges.pixels) << "a flat frame after one with edges";
}

} // namespace aa_pass_test

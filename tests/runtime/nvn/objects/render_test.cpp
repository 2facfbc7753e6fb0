// Render passes and render targets on lavapipe with the validation layers
// (children: the core and the counters are made once per process): one
// pass for consecutive draws, unused slots, depth alone, mixed scales,
// scissored clears of scaled targets, framebuffers of remade images and
// the occlusion counter paused around pass boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bench.h"
#include "../gpu.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/images.h"
#include "nvn/objects/render.h"

namespace {

using namespace rt::nvn;
using nvn_test::InChild;
using nvn_test::Recording;
using nvn_test::Target;
using nvn_test::Texture;

// Guest address of the first texture. A second one in the same test lies beyond its end: 64x64
// texels of 4 bytes take 0x4000 bytes, and the next texture starts at kA + 0x10000.
constexpr uint64_t kA = 0x10000000;

// The layer device's pass calls as they are recorded, with the counter's
// pauses and resumes in between.
std::vector<std::string> g_events;
// The device's own entry points, saved by LogPasses before it replaces them. The wrappers below
// call through these, so they must not be installed while these are null.
PFN_vkCmdBeginRenderPass g_real_begin = nullptr;
PFN_vkCmdEndRenderPass g_real_end = nullptr;
PFN_vkCreateRenderPass g_real_create_pass = nullptr;
PFN_vkCreateFramebuffer g_real_create_framebuffer = nullptr;

VKAPI_ATTR void VKAPI_CALL LoggedBegin(VkCommandBuffer cmd, const VkRenderPassBeginInfo* info,
                                       VkSubpassContents contents) {
    g_events.push_back("begin");
    g_real_begin(cmd, info, contents);
}

VKAPI_ATTR void VKAPI_CALL LoggedEnd(VkCommandBuffer cmd) {
    g_events.push_back("end");
    g_real_end(cmd);
}

VKAPI_ATTR VkResult VKAPI_CALL LoggedCreatePass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkRenderPass* pass) {
    const VkSubpassDescription& subpass = info->pSubpasses[0];
    // Describes the first subpass only. The text lists one reference per colour slot, so a gap in
    // the slots stays visible.
    std::string text = "pass " + std::to_string(info->attachmentCount) + " attachments, colour refs";
    for (uint32_t i = 0; i < subpass.colorAttachmentCount; ++i) {
        // The cast turns VK_ATTACHMENT_UNUSED, which is all ones, into -1.
        text += " " + std::to_string(static_cast<int32_t>(subpass.pColorAttachments[i].attachment));
    }
    text += subpass.pDepthStencilAttachment != nullptr ? ", depth" : "";
    std::fprintf(stderr, "%s\n", text.c_str());
    return g_real_create_pass(device, info, allocator, pass);
}

VKAPI_ATTR VkResult VKAPI_CALL LoggedCreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkFramebuffer* fb) {
    std::fprintf(stderr, "framebuffer %u attachments %ux%ux%u\n", info->attachmentCount, info->width, info->height,
                 info->layers);
    return g_real_create_framebuffer(device, info, allocator, fb);
}

// Makes the core first, since the table to patch belongs to its device. Call it once per process:
// a second call would save the wrappers as the real functions, and each would then call itself
// without end. It comes before the first BindTargets so that the creation of passes and
// framebuffers is logged too.
void LogPasses() {
    nvn_test::ValidatedCore();
    // The loader hands out its table as const. The cast reaches the same table through which the
    // layer records, so a changed entry takes effect for the layer's own calls.
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader());
    g_real_begin = dispatch.vkCmdBeginRenderPass;
    g_real_end = dispatch.vkCmdEndRenderPass;
    g_real_create_pass = dispatch.vkCreateRenderPass;
    g_real_create_framebuffer = dispatch.vkCreateFramebuffer;
    dispatch.vkCmdBeginRenderPass = &LoggedBegin;
    dispatch.vkCmdEndRenderPass = &LoggedEnd;
    dispatch.vkCreateRenderPass = &LoggedCreatePass;
    dispatch.vkCreateFramebuffer = &LoggedCreateFramebuffer;
}

std::string Events() {
    std::string text;
    for (const std::string& event : g_events) text += (text.empty() ? "" : " ") + event;
    return text;
}

// Covers the whole target and passes no clear values, so it suits only passes that load their
// attachments without clearing. The same set gives the same pass, framebuffer and area each time,
// which is what lets consecutive draws share a pass.
VkRenderPassBeginInfo BeginOf(const TargetSet& set) {
    return {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO, nullptr, set.pass, set.framebuffer,
            {{0, 0}, {set.width, set.height}}, 0, nullptr};
}

// Each test body runs in a child, so the replaced table entries and g_events of one test do not
// reach the next.
class RenderPasses : public nvn_test::LayerOnLavapipe {};

TEST_F(RenderPasses, ConsecutiveDrawsShareAPassThatACopyEnds) {
    const auto run = InChild([] {
        LogPasses();
        Recording r;
        r.state->colour_target_count = 1;
        r.state->colour_targets[0] = Target(Texture(kA, kTarget2D, 37, 64, 64));
        const TargetSet set = BindTargets(r.translator);
        BeginDrawPass(r.translator.cmd, BeginOf(set));
        // The same begin info while its pass is open records nothing, so the log still holds a
        // single begin.
        BeginDrawPass(r.translator.cmd, BeginOf(set));
        std::fprintf(stderr, "two draws: %s open %d\n", Events().c_str(), PassOpen(r.translator.cmd));
        EndOpenPass(r.translator.cmd); // what a copy does first
        // The info is unchanged, but no pass is open any more, so this one has to begin again.
        BeginDrawPass(r.translator.cmd, BeginOf(set));
        std::fprintf(stderr, "with a copy between: %s; %ux%u count %u format %d scale %u\n", Events().c_str(),
                     set.width, set.height, set.count, set.formats[0], set.scale);
        // The last pass is still open here. It must be ended before the command buffer is, or the
        // validation layer would report it and the count of reported lines would not be 0.
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("two draws: begin open 1")) << run.Text();
    // Scale counts in quarters: 4 leaves 64x64 as it is, while 8 in the scissor tests below
    // doubles 1280x720 to 2560x1440.
    EXPECT_TRUE(run.Has("with a copy between: begin end begin; 64x64 count 1 format 37 scale 4")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(RenderPasses, UnboundSlotsDepthAloneAndNoTargets) {
    const auto run = InChild([] {
        LogPasses();
        Recording r;
        r.state->colour_target_count = 2;
        // Slot 0 stays unbound. It keeps its place in the subpass as an unused reference, and slot
        // 1 takes attachment 0: hence one attachment with the references -1 and 0, and the formats
        // 0 (undefined) and 37.
        r.state->colour_targets[1] = Target(Texture(kA, kTarget2D, 37, 64, 64));
        const TargetSet slot1 = BindTargets(r.translator);
        BeginDrawPass(r.translator.cmd, BeginOf(slot1));
        std::fprintf(stderr, "slot 1 formats %d %d\n", slot1.formats[0], slot1.formats[1]);

        r.state->colour_target_count = 0;
        // The depth-only set must not inherit slot 1 from the set before.
        r.state->colour_targets = {};
        r.state->depth_target_bound = true;
        r.state->depth_target = Target(Texture(kA + 0x10000, kTarget2D, 52, 32, 16));
        const TargetSet depth = BindTargets(r.translator);
        BeginDrawPass(r.translator.cmd, BeginOf(depth));
        std::fprintf(stderr, "depth alone: depth %d count %u %ux%u\n", depth.depth, depth.count, depth.width,
                     depth.height);
        // Submitted and reported before the last BindTargets, because that call ends the process
        // and nothing after it would run.
        r.Submit();
        nvn_test::ReportValidation();
        r.state->depth_target_bound = false;
        BindTargets(r.translator);
    });
    EXPECT_EQ(run.code, 70) << run.Text();
    EXPECT_TRUE(run.Has("pass 1 attachments, colour refs -1 0")) << run.Text();
    EXPECT_TRUE(run.Has("framebuffer 1 attachments 64x64x1")) << run.Text();
    EXPECT_TRUE(run.Has("slot 1 formats 0 37")) << run.Text();
    EXPECT_TRUE(run.Has("pass 1 attachments, colour refs, depth")) << run.Text();
    // 126 is VK_FORMAT_D32_SFLOAT, the Vulkan format that texture format 52 turns into here.
    EXPECT_TRUE(run.Has("depth alone: depth 126 count 0 32x16")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: a draw without render targets is not implemented yet")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(RenderPasses, TargetsOfDifferentScalesAreNotYetDrawn) {
    const auto run = InChild([] {
        nvn_test::At1440p();
        nvn_test::ValidatedCore();
        Recording r;
        r.state->colour_target_count = 1;
        // The two textures differ enough in size to get different scales at this resolution, and
        // one framebuffer cannot hold both.
        r.state->colour_targets[0] = Target(Texture(kA, kTarget2D, 37, 1920, 1080));
        r.state->depth_target_bound = true;
        r.state->depth_target = Target(Texture(kA + 0x1000000, kTarget2D, 52, 256, 256));
        // This case throws instead of ending the process, so the child goes on and exits with 0.
        // The submit after the catch shows that the failed bind left the recording in a state that
        // validation accepts.
        try {
            BindTargets(r.translator);
            std::fprintf(stderr, "bound\n");
        } catch (const NotYet& not_yet) {
            std::fprintf(stderr, "not yet: %s\n", not_yet.what());
        }
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("not yet: render targets of different scales (RT_RES)")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Clears a 1280x720 target at scale 8 to one colour, then with scissor 0
// set to another; the box the second clear changed, from a download.
void ClearScissored(Scissor scissor) {
    nvn_test::At1440p();
    nvn_test::ValidatedCore();
    const TextureState texture = Texture(kA, kTarget2D, 37, 1280, 720);
    {
        // The recording is submitted and gone before the download below reads the image.
        Recording r;
        VkClearValue value{};
        // No scissor is set yet, so this clears the whole target to zero. The green bytes start at
        // 0, and whatever is 255 later came from the second clear.
        ClearTarget(r.translator, Target(texture), false, VK_IMAGE_ASPECT_COLOR_BIT, value);
        r.state->scissor_set[0] = true;
        r.state->scissors[0] = scissor;
        // Component 1 is green, which is byte 1 of each 4-byte pixel. The scan below looks at that
        // byte alone.
        value.color.float32[1] = 1.0f;
        ClearTarget(r.translator, Target(texture), false, VK_IMAGE_ASPECT_COLOR_BIT, value);
        r.Submit();
    }
    const std::vector<uint8_t> bytes = DownloadImage(texture, 0);
    // The box starts inside out, with the minimum at the far corner and the maximum at 0, so the
    // first changed pixel sets all four sides. With no changed pixel it is printed just like this.
    uint32_t x0 = 2560, y0 = 1440, x1 = 0, y1 = 0;
    size_t changed = 0;
    for (uint32_t y = 0; y < 1440; ++y) {
        // The size is tested in the loop condition: a download of any other size skips the pixels
        // and prints 0 changed instead of reading past the vector's end.
        for (uint32_t x = 0; x < 2560 && bytes.size() == 2560 * 1440 * 4; ++x) {
            if (bytes[(size_t{y} * 2560 + x) * 4 + 1] != 255) continue;
            ++changed;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            // One past the pixel, so the right and bottom sides are exclusive and x1 - x0 is the
            // width.
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    std::fprintf(stderr, "changed %zu in (%u, %u)-(%u, %u)\n", changed, x0, y0, x1, y1);
    nvn_test::ReportValidation();
}

TEST_F(RenderPasses, ScissoredClearsOfScaledTargetsChangeTheScaledBox) {
    // The scissor is x, y, width, height in unscaled pixels. At twice the size x runs from 100 * 2
    // = 200 to (100 + 200) * 2 = 600, y likewise, and 400 * 400 = 160000 pixels change.
    const auto run = InChild([] { ClearScissored({100, 100, 200, 200}); });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("changed 160000 in (200, 200)-(600, 600)")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();

    // x + width past 2^31: the box reaches the right edge (in 32 bits it
    // would wrap negative and clear nothing).
    const auto wide = InChild([] { ClearScissored({100, 0, 0x7fffffff, 0x7fffffff}); });
    EXPECT_EQ(wide.code, 0) << wide.Text();
    // From x = 200 to the edge at 2560 are 2360 columns, over all 1440 rows: 2360 * 1440 =
    // 3398400.
    EXPECT_TRUE(wide.Has("changed 3398400 in (200, 0)-(2560, 1440)")) << wide.Text();
    EXPECT_EQ(wide.CountStartingWith("reported: "), 0u) << wide.Text();

    // A width of 0 must clear nothing; it does not mean an unlimited scissor. The untouched
    // starting box in the text shows that no pixel changed.
    const auto empty = InChild([] { ClearScissored({100, 100, 0, 200}); });
    EXPECT_TRUE(empty.Has("changed 0 in (2560, 1440)-(0, 0)")) << empty.Text();
}

// Writes into the same list as the wrapped pass calls, so the order of pauses against begins and
// ends can be read from one string.
class FakeCounting final : public SampleCounting {
public:
    void Pause() override { g_events.push_back("pause"); }
    void Resume() override { g_events.push_back("resume"); }
};

TEST_F(RenderPasses, RemadeImagesGetNewFramebuffersAndCountersPauseAroundPasses) {
    const auto run = InChild([] {
        LogPasses();
        Recording r;
        FakeCounting counting;
        // Registers the address of a local object for this command buffer, so it has to be taken
        // back before the object goes out of scope.
        SetSampleCounting(r.translator.cmd, &counting);
        TextureState texture = Texture(kA, kTarget2D, 37, 64, 64);
        r.state->colour_target_count = 1;
        r.state->colour_targets[0] = Target(texture);
        const TargetSet first = BindTargets(r.translator);
        // Nothing changed since the first bind, so the same framebuffer must come back.
        const TargetSet again = BindTargets(r.translator);
        // Vulkan wants an occlusion query begun and ended either within one subpass or wholly
        // outside a pass, so the counter cannot run across a boundary. It is paused before each
        // begin and end and resumed after: pause begin resume, then pause end resume.
        BeginDrawPass(r.translator.cmd, BeginOf(first));
        EndOpenPass(r.translator.cmd);
        std::fprintf(stderr, "draw pass: %s\n", Events().c_str());
        // Emptied so that the next line printed holds the events of the clear alone.
        g_events.clear();
        VkClearValue value{};
        // The clear opens and closes a pass of its own, and has to pause the counter at both
        // boundaries just as a draw pass does.
        ClearTarget(r.translator, Target(texture), false, VK_IMAGE_ASPECT_COLOR_BIT, value);
        std::fprintf(stderr, "clear pass: %s\n", Events().c_str());
        g_events.clear();
        // Same address and size but another format: the image is made anew, so a framebuffer that
        // refers to the old image must not be handed out again.
        texture.builder.format = 38;
        r.state->colour_targets[0] = Target(texture);
        const TargetSet remade = BindTargets(r.translator);
        std::fprintf(stderr, "same %d new %d\n", first.framebuffer == again.framebuffer,
                     remade.framebuffer != first.framebuffer);
        // With no counter registered the passes are recorded without pauses, and nothing points at
        // the local object any longer.
        SetSampleCounting(r.translator.cmd, nullptr);
        BeginDrawPass(r.translator.cmd, BeginOf(remade));
        EndOpenPass(r.translator.cmd);
        std::fprintf(stderr, "uncounted: %s\n", Events().c_str());
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("draw pass: pause begin resume pause end resume")) << run.Text();
    EXPECT_TRUE(run.Has("clear pass: pause begin resume pause end resume")) << run.Text();
    EXPECT_TRUE(run.Has("same 1 new 1")) << run.Text();
    EXPECT_TRUE(run.Has("uncounted: begin end")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

TEST_F(RenderPasses, AFreshProcessTellsTheDrawsPerPass) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        Recording r;
        r.state->colour_target_count = 1;
        r.state->colour_targets[0] = Target(Texture(kA, kTarget2D, 37, 64, 64));
        const TargetSet set = BindTargets(r.translator);
        // All 10000 begins carry the same info, so they make one pass. The draws are counted per
        // begin call, and the summary is expected once, at the 10000th.
        for (int i = 0; i < 10000; ++i) BeginDrawPass(r.translator.cmd, BeginOf(set));
        r.Submit();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn draw: 10000 draws in 1 render passes")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn draw:"), 1u) << run.Text();
}

TEST_F(RenderPasses, RenderTargetRangesOutsideTheTextureStop) {
    // One view of a depth texture. The mask says which of the view's fields apply, so a field
    // without its bit is ignored; a null fatal means that the bind must succeed.
    struct Case {
        const char* what;
        TextureState texture;
        uint8_t mask;
        int16_t first_layer;
        uint8_t base_level;
        const char* fatal;
    };
    // Layers count from 0, so 3 is the last valid one of 4 and 4 the first outside. The +0 in the
    // messages is the layer count, which the view leaves at zero. Level 1 of 1 is likewise one too
    // far. In the last case the range is fine, but the colour format cannot serve as depth.
    const Case cases[] = {
        {"negative first layer", Texture(kA, kTarget2DArray, 52, 16, 16, 4), kViewLayers, -2, 0,
         "[rt] FATAL: nvn: render target layers -2+0 of 4"},
        {"first layer 4 of 4", Texture(kA, kTarget2DArray, 52, 16, 16, 4), kViewLayers, 4, 0,
         "[rt] FATAL: nvn: render target layers 4+0 of 4"},
        {"first layer 3 of 4", Texture(kA, kTarget2DArray, 52, 16, 16, 4), kViewLayers, 3, 0, nullptr},
        {"level 1 of 1", Texture(kA, kTarget2D, 52, 16, 16), kViewLevels, 0, 1,
         "[rt] FATAL: nvn: render target level 1 of 1"},
        {"a colour texture as depth", Texture(kA, kTarget2D, 37, 16, 16), 0, 0, 0,
         "[rt] FATAL: nvn: a texture of format 0x25 bound as a depth/stencil target, which the Vulkan device cannot "
         "draw to"},
    };
    for (const Case& c : cases) {
        const auto run = InChild([&] {
            nvn_test::ValidatedCore();
            Recording r;
            ViewArg view{};
            view.present = 1;
            view.view.mask = c.mask;
            view.view.first_layer = c.first_layer;
            view.view.base_level = c.base_level;
            r.state->depth_target_bound = true;
            r.state->depth_target = Target(c.texture, &view);
            const TargetSet set = BindTargets(r.translator);
            // Printed only when BindTargets returns, so this text tells an accepted range from a
            // refused one.
            std::fprintf(stderr, "bound %ux%u\n", set.width, set.height);
            r.Submit();
            nvn_test::ReportValidation();
        });
        // A fatal stop exits with 70. Checking the code as well as the text catches a child that
        // prints the message and then carries on.
        EXPECT_EQ(run.code, c.fatal != nullptr ? 70 : 0) << c.what << "\n" << run.Text();
        EXPECT_TRUE(run.Has(c.fatal != nullptr ? c.fatal : "bound 16x16")) << c.what << "\n" << run.Text();
        EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << c.what << "\n" << run.Text();
    }
}

} // namespace

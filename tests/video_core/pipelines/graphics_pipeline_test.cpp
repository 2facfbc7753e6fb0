// Graphics pipelines built from GLSL stages on lavapipe, the validation
// layers as the oracle: a state matrix, a drawn image read back, the layout
// hash against its Python reference, the timing lines, driver failures
// through the interposer and the draw-time binding counted in the
// scheduler's recorded commands.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/settings.h"
#include "pipeline_fixture.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_timing.h"
#include "video_core/renderer_vulkan/vk_stall_probe.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace PipelineTests {
namespace {

using Vulkan::ConfigureSpec;
using Vulkan::GraphicsPipeline;

const std::span<const u32> TRIANGLE_VERT = TriangleVert();
const std::span<const u32> ATTRIBUTE_VERT = AttributeVert();
const std::span<const u32> RED_FRAG = RedFrag();
const std::span<const u32> DUAL_SOURCE_FRAG = DualSourceFrag();

// Tests here use the default MakeRenderer, with the validation layers on, so a misuse of Vulkan
// shows up among the captured log lines. Build and ExpectBuilds pass no builder thread, so a
// pipeline is complete when they get it back.
class GraphicsPipelineTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        MakeRenderer();
    }

    std::unique_ptr<GraphicsPipeline> Build(const Vulkan::GraphicsPipelineCacheKey& key,
                                            std::span<const u32> vertex = TRIANGLE_VERT,
                                            std::span<const u32> fragment = RED_FRAG) {
        // The attribute shader is recognised by its data pointer, not by its contents. A test has
        // to pass ATTRIBUTE_VERT itself; a copy of the words would be described as loading no
        // attribute.
        return MakePipeline(key, vertex, fragment,
                            VertexInfo(vertex.data() == ATTRIBUTE_VERT.data()), FragmentInfo());
    }

    // Builds and expects a usable pipeline without any warning.
    void ExpectBuilds(const Vulkan::GraphicsPipelineCacheKey& key, const std::string& what,
                      std::span<const u32> vertex = TRIANGLE_VERT,
                      std::span<const u32> fragment = RED_FRAG) {
        // The warning count covers everything captured since the last clear, so a caller must not
        // leave lines behind. Clearing at the end gives the next case an empty capture.
        const auto pipeline = Build(key, vertex, fragment);
        EXPECT_TRUE(pipeline->IsBuilt()) << what;
        EXPECT_FALSE(pipeline->HasFailed()) << what;
        EXPECT_NE(pipeline->Handle(), VK_NULL_HANDLE) << what;
        EXPECT_EQ(VkBench::CountAtLeast(Common::Log::Level::Warning), 0u) << what;
        VkBench::ClearCapturedLines();
    }
};

TEST_F(GraphicsPipelineTest, StateMatrixBuildsWithoutValidationMessages) {
    // Each case starts from a fresh copy of the base key and changes one aspect, so a failure
    // points to that aspect alone.
    const auto base = BaseKey();
    for (u32 topology = 0; topology < 15; ++topology) {
        auto key = base;
        key.state.topology = topology;
        // Patches without tessellation become points, polygons a fan: each
        // with its one warning.
        const char* expected_warning =
            topology == TOPOLOGY_PATCHES
                ? "Patch topology used without tessellation"
                : (topology == TOPOLOGY_POLYGON ? "Draw mode is Polygon" : nullptr);
        // These two topologies cannot go through ExpectBuilds, which demands no warning. The two
        // counts together require the expected line and nothing else: one extra validation message
        // would raise the second count to 2.
        if (expected_warning != nullptr) {
            const auto pipeline = Build(key);
            EXPECT_NE(pipeline->Handle(), VK_NULL_HANDLE);
            EXPECT_EQ(VkBench::LinesContaining(expected_warning).size(), 1u) << topology;
            EXPECT_EQ(VkBench::CountAtLeast(Common::Log::Level::Warning), 1u) << topology;
            VkBench::ClearCapturedLines();
            continue;
        }
        ExpectBuilds(key, fmt::format("topology {}", topology));
    }
    const Vulkan::DynamicFeatures features = Vulkan::MakeDynamicFeatures(*device);
    // Each pair joins a device feature with the bit of its flag in raw1. The bit has to match the
    // layout of the key's flags, or the loop would toggle another feature than the one it checked.
    const std::array<std::pair<bool, u32>, 6> flags{{
        {features.has_extended_dynamic_state, 0},
        {features.has_extended_dynamic_state_2, 1},
        {features.has_extended_dynamic_state_2_extra, 2},
        {features.has_extended_dynamic_state_3_blend, 3},
        {features.has_extended_dynamic_state_3_enables, 4},
        {features.has_dynamic_vertex_input, 5},
    }};
    // Unsupported flags are passed over, since a pipeline must not use dynamic states the device
    // lacks. Supported ones are built both off and on while the other flags keep their base
    // values.
    for (const auto& [supported, bit] : flags) {
        if (!supported) {
            continue;
        }
        for (const bool on : {false, true}) {
            auto key = base;
            // Generic 0 from binding 0 unless vertex input is dynamic.
            key.state.attributes[0].enabled = 1;
            // This is the single 32-bit float attribute, so a stride of 4 bytes packs the vertices
            // tightly.
            key.state.attributes[0].type = 7;
            key.state.attributes[0].size = 18;
            key.state.vertex_strides[0] = 4;
            // For bit 3 the mask is 1 << 3 = 0x08: the value is or-ed in when on and cleared when
            // off, leaving the other bits of raw1 as they were.
            key.state.raw1 = on ? (key.state.raw1 | (1u << bit)) : (key.state.raw1 & ~(1u << bit));
            ExpectBuilds(key, fmt::format("flag {} {}", bit, on), ATTRIBUTE_VERT);
        }
    }
    // The colour write enables are dynamic only where the device has them.
    for (const bool on : {false, true}) {
        if (on && !features.has_color_write_enable) {
            continue;
        }
        auto key = base;
        key.state.color_write_enable = on ? 1 : 0;
        ExpectBuilds(key, fmt::format("color_write_enable {}", on));
    }
    {
        auto key = base;
        // Both flags are off so that the stride and the divisor are part of the pipeline and pass
        // through the validation layers.
        key.state.extended_dynamic_state = 0;
        key.state.dynamic_vertex_input = 0;
        key.state.attributes[0].enabled = 1;
        // Binding 1 is used here, so the stride and the divisor have to be set at index 1 too.
        key.state.attributes[0].buffer = 1;
        key.state.attributes[0].type = 7;
        key.state.attributes[0].size = 18;
        key.state.vertex_strides[1] = 4;
        // Above 1 needs a device feature the device layer does not enable.
        key.state.binding_divisors[1] = 1;
        ExpectBuilds(key, "divisor", ATTRIBUTE_VERT);
    }
    {
        auto key = base;
        // Stippling applies to lines only, so the topology changes along with the stipple fields.
        key.state.topology = TOPOLOGY_LINES;
        key.state.dynamic_state.line_stipple_enable = 1;
        key.state.line_stipple_factor = 2;
        key.state.line_stipple_pattern = 0xF0F0;
        ExpectBuilds(key, "stippled lines");
    }
    {
        auto key = base;
        auto& blend = key.state.attachments[0];
        blend.enable = 1;
        // Dual-source factors read a second colour output, so this case needs the fragment shader
        // that writes one as well as the changed key.
        blend.factor_source_rgb = Vulkan::FixedPipelineState::PackBlendFactor(0x4301);
        blend.factor_dest_rgb = Vulkan::FixedPipelineState::PackBlendFactor(0x4304);
        ExpectBuilds(key, "dual-source blending", TRIANGLE_VERT, DUAL_SOURCE_FRAG);
    }
    {
        auto key = base;
        // With the flag on, the stencil operations would be dynamic and the values below would not
        // be checked at pipeline creation.
        key.state.extended_dynamic_state = 0;
        key.state.depth_enabled = 1;
        key.state.depth_format = DEPTH_Z32_FLOAT_X24S8_UINT;
        auto& ds = key.state.dynamic_state;
        ds.stencil_enable = 1;
        // Front and back get different values, so the two faces cannot be served by one shared
        // description.
        ds.front_fail = 1;
        ds.front_depth_pass = 2;
        ds.back_fail = 3;
        ds.back_depth_pass = 4;
        ds.back_test_func = 5;
        ExpectBuilds(key, "two-sided stencil");
    }
}

TEST_F(GraphicsPipelineTest, DepthBoundsWithoutTheFeatureWarnsOncePerBuild) {
    // The warning belongs to devices without the feature; where it exists there is nothing to
    // observe, so the test is skipped.
    if (device->Features().features.depthBounds) {
        GTEST_SKIP() << "the device has depth bounds";
    }
    auto key = BaseKey();
    // The depth bounds switch is taken from the key only while extended dynamic state is off.
    key.state.extended_dynamic_state = 0;
    key.state.dynamic_state.depth_bounds_enable = 1;
    const auto pipeline = Build(key);
    EXPECT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    EXPECT_EQ(VkBench::LinesContaining("Depth bounds is enabled but not supported").size(), 1u);
    VkBench::ClearCapturedLines();
}

// The pipeline draws its triangle over a 64x64 target: every pixel red.
TEST_F(GraphicsPipelineTest, DrawsIntoAnImage) {
    auto key = BaseKey();
    key.state.raw1 &= ~0x3Fu; // only the states every pipeline has are dynamic
    const auto pipeline = Build(key);
    ASSERT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    constexpr u32 SIZE = 64;
    // The image needs both usages: it is drawn to as a colour attachment and then copied from.
    const Vulkan::vk::Image image = Allocator().CreateImage({
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = VK_FORMAT_A8B8G8R8_UNORM_PACK32,
        .extent = {SIZE, SIZE, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .queueFamilyIndexCount = 0,
        .pQueueFamilyIndices = nullptr,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
    });
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const Vulkan::vk::ImageView view = device->GetLogical().CreateImageView({
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = *image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = VK_FORMAT_A8B8G8R8_UNORM_PACK32,
        .components = {},
        .subresourceRange = range,
    });
    const VkImageView attachment = *view;
    // Using the pipeline's own render pass guarantees that framebuffer, pass and pipeline are
    // compatible.
    const Vulkan::vk::Framebuffer framebuffer = device->GetLogical().CreateFramebuffer({
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = pipeline->RenderPass(),
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .width = SIZE,
        .height = SIZE,
        .layers = 1,
    });
    // 64 x 64 texels of 4 bytes make 16384 bytes, filled by the copy and read by the host, hence
    // the download memory.
    const Vulkan::vk::Buffer readback = Allocator().CreateBuffer(
        {
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = SIZE * SIZE * 4,
            .usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        Vulkan::MemoryUsage::Download);

    VkBench::OneTimeCommands commands(*device);
    const auto cmdbuf = commands.Buffer();
    const auto& dld = device->GetDispatchLoader();
    // The old contents are of no interest, so the transition starts from UNDEFINED. The image then
    // enters the render pass in GENERAL, and the second barrier expects to find it in GENERAL
    // afterwards.
    const VkImageMemoryBarrier to_general{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = 0,
        .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        .newLayout = VK_IMAGE_LAYOUT_GENERAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = *image,
        .subresourceRange = range,
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, {}, {}, to_general);
    // No clear value is supplied, so the draw itself has to cover every texel for the count at the
    // end to match.
    cmdbuf.BeginRenderPass(
        {
            .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
            .pNext = nullptr,
            .renderPass = pipeline->RenderPass(),
            .framebuffer = *framebuffer,
            .renderArea = {{0, 0}, {SIZE, SIZE}},
            .clearValueCount = 0,
            .pClearValues = nullptr,
        },
        VK_SUBPASS_CONTENTS_INLINE);
    cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->Handle());
    // The number of viewports is capped at 16 but follows a smaller device limit: a limit of 8
    // gives 8. Viewports and scissors must come in equal numbers.
    const u32 num_viewports = std::min<u32>(device->GetLimits().maxViewports, 16);
    const std::vector<VkViewport> viewports(num_viewports,
                                            VkViewport{0, 0, SIZE, SIZE, 0.0f, 1.0f});
    const std::vector<VkRect2D> scissors(num_viewports, VkRect2D{{0, 0}, {SIZE, SIZE}});
    // These nine calls match the nine states that stay dynamic with all flags off. Vulkan requires
    // a dynamic state to be set before a draw that uses it, so a state made dynamic for every
    // pipeline needs its call here too.
    dld.vkCmdSetViewport(*cmdbuf, 0, num_viewports, viewports.data());
    dld.vkCmdSetScissor(*cmdbuf, 0, num_viewports, scissors.data());
    dld.vkCmdSetDepthBias(*cmdbuf, 0.0f, 0.0f, 0.0f);
    const float constants[4]{};
    dld.vkCmdSetBlendConstants(*cmdbuf, constants);
    dld.vkCmdSetDepthBounds(*cmdbuf, 0.0f, 1.0f);
    dld.vkCmdSetStencilCompareMask(*cmdbuf, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    dld.vkCmdSetStencilWriteMask(*cmdbuf, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    dld.vkCmdSetStencilReference(*cmdbuf, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    dld.vkCmdSetLineWidth(*cmdbuf, 1.0f);
    // No vertex buffer is bound: the shader loads no attributes and makes the three positions
    // itself.
    dld.vkCmdDraw(*cmdbuf, 3, 1, 0, 0);
    cmdbuf.EndRenderPass();
    // The copy has to wait for the colour writes and needs the image in the transfer layout;
    // without this barrier it could read unfinished pixels.
    const VkImageMemoryBarrier to_transfer{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .pNext = nullptr,
        .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = *image,
        .subresourceRange = range,
    };
    cmdbuf.PipelineBarrier(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, {}, {}, to_transfer);
    // Row length and image height of 0 mean tightly packed, so texel n starts at byte 4 * n, as
    // the loop below assumes.
    const VkBufferImageCopy copy{
        .bufferOffset = 0,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageOffset = {0, 0, 0},
        .imageExtent = {SIZE, SIZE, 1},
    };
    cmdbuf.CopyImageToBuffer(*image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *readback, copy);
    commands.Run();
    // Invalidate belongs after the commands have run and before the first read; on memory that is
    // not coherent the host could otherwise see stale bytes.
    readback.Invalidate();
    const auto pixels = readback.Mapped();
    std::size_t red = 0;
    for (std::size_t texel = 0; texel < SIZE * SIZE; ++texel) {
        const u8* bytes = pixels.data() + texel * 4;
        // In this packed format red is the lowest byte and alpha the highest, so opaque red reads
        // FF 00 00 FF on a little-endian host. The comparison adds 1 or 0 to the count.
        red += bytes[0] == 0xFF && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0xFF;
    }
    // Equality with 4096 means that not one texel was missed, including those at the edges.
    EXPECT_EQ(red, std::size_t{SIZE * SIZE});
}

TEST(ConfigureSpecTest, FirstFittingSpecIsChosen) {
    using Modules = std::array<bool, 5>;
    std::array<Shader::Info, 5> infos{};
    // The infos build up from step to step, so the order of the checks matters. A texture in stage
    // 0 still fits the simplest specs, with or without a fragment stage.
    infos[0].texture_descriptors.push_back({});
    EXPECT_EQ(Vulkan::SelectConfigureSpec(Modules{true}, infos), ConfigureSpec::SimpleVertex);
    EXPECT_EQ(Vulkan::SelectConfigureSpec(Modules{true, false, false, false, true}, infos),
              ConfigureSpec::SimpleVertexFragment);
    // A storage buffer rules out the plain vertex spec, and the choice moves on to the storage
    // one.
    infos[0].storage_descriptors.push_back({});
    EXPECT_EQ(Vulkan::SelectConfigureSpec(Modules{true}, infos), ConfigureSpec::SimpleStorage);
    // Now stage 0 has a storage buffer and stage 4 an image. No simple spec takes both, which
    // leaves the default.
    infos[4].image_descriptors.push_back({});
    EXPECT_EQ(Vulkan::SelectConfigureSpec(Modules{true, false, false, false, true}, infos),
              ConfigureSpec::Default);
    // After the reset the image stands alone, and the same stages get the image spec.
    infos = {};
    infos[4].image_descriptors.push_back({});
    EXPECT_EQ(Vulkan::SelectConfigureSpec(Modules{true, false, false, false, true}, infos),
              ConfigureSpec::SimpleImage);
    // Slot 3 is a stage the simple specs do not cover, so the default is chosen even though no
    // stage has any descriptor.
    EXPECT_EQ(Vulkan::SelectConfigureSpec(Modules{true, false, false, true, true}, {}),
              ConfigureSpec::Default);
}

// Runs the reference script with the push flag followed by one argument per binding and returns
// the line it prints. If the process cannot be started or prints nothing the result is empty,
// which can never equal a 16-digit hash, so the test fails instead of passing unnoticed.
std::string PythonLayoutHash(std::span<const VkDescriptorSetLayoutBinding> bindings, bool push) {
    std::string command = fmt::format("{} {} {}", PYTHON3, LAYOUT_HASH_PY, push ? 1 : 0);
    for (const auto& binding : bindings) {
        // An argument reads binding, type, count, stages, as plain numbers. A single uniform
        // buffer at binding 0 for the vertex stage becomes 0,6,1,1.
        command +=
            fmt::format(" {},{},{},{}", binding.binding, static_cast<u32>(binding.descriptorType),
                        binding.descriptorCount, binding.stageFlags);
    }
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[64]{};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    std::string text = read ? line : "";
    // The line ends with the newline of the script's output, which would spoil the string
    // comparison.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

TEST(LayoutHashTest, MatchesTheReference) {
    using B = VkDescriptorSetLayoutBinding;
    // The lists cover no binding, one binding, and four that differ in type, count and stage, so a
    // field left out of the hash would show.
    const std::vector<std::vector<B>> lists{
        {},
        {B{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}},
        {B{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
         B{1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
         B{2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
         B{3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}},
    };
    for (const auto& list : lists) {
        for (const bool push : {false, true}) {
            // The hash is padded to 16 digits because the comparison is made on text: a hash with
            // leading zeros would otherwise differ from the reference.
            EXPECT_EQ(fmt::format("{:016x}", Vulkan::LayoutHash(list, push)),
                      PythonLayoutHash(list, push))
                << list.size() << " bindings, push " << push;
        }
    }
}

TEST(PipelineTimingTest, SwitchAndHashFilter) {
    using Vulkan::Detail::PipelineTimingRule;
    // The arguments are the switch, the hash filter and the pipeline's hash. A null, empty or "0"
    // switch turns timing off whatever the hash.
    EXPECT_FALSE(PipelineTimingRule(nullptr, nullptr, 1));
    EXPECT_FALSE(PipelineTimingRule("", nullptr, 1));
    EXPECT_FALSE(PipelineTimingRule("0", nullptr, 1));
    EXPECT_TRUE(PipelineTimingRule("1", nullptr, 1));
    // Any other word switches it on, and an empty filter counts the same as none.
    EXPECT_TRUE(PipelineTimingRule("yes", "", 1));
    // The filter is compared as a number, so leading zeros and the case of the digits make no
    // difference.
    EXPECT_TRUE(PipelineTimingRule("1", "00000000000000aB", 0xAB));
    EXPECT_FALSE(PipelineTimingRule("1", "ab", 0xAC));
    // Not wholly hexadecimal, or out of range: only hash 0 is timed.
    EXPECT_FALSE(PipelineTimingRule("1", "xyz", 0xAB));
    EXPECT_TRUE(PipelineTimingRule("1", "12g", 0));
    EXPECT_TRUE(PipelineTimingRule("1", "1ffffffffffffffff", 0));
}

// Run once as is and once with ZUNT_VK_PIPELINE_TIMING=1 (a ctest of its
// own): the two lines appear exactly when the switch is on.
TEST_F(GraphicsPipelineTest, TimingLinesFollowTheSwitch) {
    const auto key = BaseKey();
    const auto pipeline = Build(key);
    const char* value = std::getenv("ZUNT_VK_PIPELINE_TIMING");
    // The expectation follows the environment of the running process, so one test body serves both
    // runs. It assumes that no hash filter is set that would exclude this key.
    const bool on = value != nullptr && value[0] != '\0' && value[0] != '0';
    // The hash is written as 16 padded hexadecimal digits, the form used in the log lines searched
    // for below.
    const std::string hash = fmt::format("{:016x}", key.Hash());
    EXPECT_EQ(VkBench::LinesContaining("Pipeline " + hash + " descriptor/render-pass setup").size(),
              on ? 1u : 0u);
    EXPECT_EQ(VkBench::LinesContaining("Pipeline " + hash + " vkCreateGraphicsPipelines").size(),
              on ? 1u : 0u);
}

// The replaced Vulkan function has a fixed signature without room for user data, so the result it
// should return is passed through this variable. A test sets it before each build.
VkResult g_forced_create_result = VK_SUCCESS;

VKAPI_ATTR VkResult VKAPI_CALL FailingCreateGraphicsPipelines(VkDevice, VkPipelineCache, u32 count,
                                                              const VkGraphicsPipelineCreateInfo*,
                                                              const VkAllocationCallbacks*,
                                                              VkPipeline* pipelines) {
    // Vulkan reports a pipeline that was not created as a null handle, so the outputs are written
    // even when the result is an error.
    for (u32 index = 0; index < count; ++index) {
        pipelines[index] = VK_NULL_HANDLE;
    }
    return g_forced_create_result;
}

// Made without the validation layers: their handle wrapping would turn the
// driver's null pipeline into a handle of their own.
class GraphicsPipelineFailureTest : public PipelineTest {};

TEST_F(GraphicsPipelineFailureTest, DriverFailuresMarkThePipeline) {
    // The override has to be in place before MakeRenderer, so that the device made there calls the
    // replacement.
    interposer->Override("vkCreateGraphicsPipelines", &FailingCreateGraphicsPipelines);
    MakeRenderer(false);
    const auto key = BaseKey();
    const std::string hash = fmt::format("{:016x}", key.Hash());
    const Vulkan::RescalingPushConstant rescaling;
    const Vulkan::RenderAreaPushConstant render_area;

    // A failed build ends for the shader notify like any other.
    ZirerOvod::ShaderNotify notify;
    g_forced_create_result = VK_ERROR_OUT_OF_HOST_MEMORY;
    auto failed = MakePipeline(key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false), FragmentInfo(),
                               nullptr, &notify);
    // The build was counted as started and has ended again; a failure that skipped the end would
    // leave ShadersBuilding at 1 for good.
    EXPECT_EQ(notify.BuildsStarted(), 1u);
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
    // IsBuilt says only that the build has ended. Whether it went well is told by HasFailed, so
    // both are true here.
    EXPECT_TRUE(failed->IsBuilt());
    EXPECT_TRUE(failed->HasFailed());
    EXPECT_EQ(VkBench::LinesContaining("Failed to build graphics pipeline " + hash +
                                       ": VK_ERROR_OUT_OF_HOST_MEMORY")
                  .size(),
              1u);
    // A false result tells the caller to leave out the draw, because nothing usable is bound.
    EXPECT_FALSE(failed->ConfigureDraw(rescaling, render_area, nullptr, false));
    VkBench::ClearCapturedLines();

    // VK_INCOMPLETE is a positive code and not an error, so the build is not marked as failed
    // although the handle is null.
    g_forced_create_result = VK_INCOMPLETE;
    auto empty = MakePipeline(key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false), FragmentInfo());
    EXPECT_TRUE(empty->IsBuilt());
    EXPECT_FALSE(empty->HasFailed());
    EXPECT_EQ(empty->Handle(), VK_NULL_HANDLE);
    // The null handle is noticed only when drawing. All three draws are refused, but they log a
    // single line between them, and HasFailed turns from false to true on the way.
    for (int draw = 0; draw < 3; ++draw) {
        EXPECT_FALSE(empty->ConfigureDraw(rescaling, render_area, nullptr, false));
    }
    EXPECT_EQ(VkBench::LinesContaining("Pipeline " + hash + " has no executable pipeline").size(),
              1u);
    EXPECT_TRUE(empty->HasFailed());
    VkBench::ClearCapturedLines();
    // The variable outlives the test, so it is put back for whatever runs next in the process.
    g_forced_create_result = VK_SUCCESS;
}

// Two draws with one uniform buffer: the pipeline is bound once, the push
// constants and the pushed descriptors are recorded per draw.
TEST_F(GraphicsPipelineTest, DrawBindingIsRecordedThroughTheScheduler) {
    // The buffer is never filled: the test counts recorded calls and looks at no shader result.
    const Vulkan::vk::Buffer uniforms = Allocator().CreateBuffer(
        {
            .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .size = 256,
            .usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
        },
        Vulkan::MemoryUsage::DeviceLocal);
    Shader::Info vertex = VertexInfo(false);
    // One constant buffer in the vertex info gives the layout its single descriptor, which is what
    // each draw has to queue.
    vertex.cbuf_descriptors.push_back({.index = 0, .count = 1});
    const auto pipeline = MakePipeline(BaseKey(), TRIANGLE_VERT, RED_FRAG, vertex, FragmentInfo());
    ASSERT_NE(pipeline->Handle(), VK_NULL_HANDLE);
    EXPECT_EQ(pipeline->NumDescriptors(), 1u);
    // Whether descriptors are pushed or bound as a set is the pipeline's choice, so the check at
    // the end has one branch for each.
    const bool pushes = pipeline->UsesPushDescriptor();
    // Resetting after the build leaves only the calls of the two draws in the counts.
    interposer->ResetCounts();
    const Vulkan::RescalingPushConstant rescaling;
    const Vulkan::RenderAreaPushConstant render_area;
    for (int draw = 0; draw < 2; ++draw) {
        // The order is fixed for every draw: acquire room for the descriptors, add them, then
        // configure. The second draw has to queue its buffer again even though it is the same one.
        ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline->NumDescriptors()));
        descriptor_queue->AddBuffer(*uniforms, 0, 256);
        EXPECT_TRUE(pipeline->ConfigureDraw(rescaling, render_area, nullptr, false));
    }
    // The calls go through the scheduler, so they are counted only after Finish has seen them
    // carried out.
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(interposer->Count("vkCmdBindPipeline"), 1u);
    // Rescaling words twice, the scale factor once (the first draw).
    EXPECT_EQ(interposer->Count("vkCmdPushConstants"), 3u);
    // Either way the descriptors are recorded twice, once per draw, in contrast to the single
    // pipeline bind.
    if (pushes) {
        EXPECT_EQ(interposer->Count("vkCmdPushDescriptorSetWithTemplateKHR"), 2u);
    } else {
        EXPECT_EQ(interposer->Count("vkCmdBindDescriptorSets"), 2u);
    }
}

// A draw that binds the pipeline logs the bind with the key's hash in the
// GPU log; a draw that keeps it bound logs nothing, nor does any draw with
// the Vulkan calls switched off.
TEST_F(GraphicsPipelineTest, BindsGoToTheGpuLog) {
    const auto key = BaseKey();
    const auto pipeline = MakePipeline(key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false),
                                       FragmentInfo());
    auto other_key = key;
    // A different topology gives the second pipeline a key of its own, so drawing with it is a
    // real change of pipeline.
    other_key.state.topology = TOPOLOGY_LINES;
    const auto other = MakePipeline(other_key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false),
                                    FragmentInfo());
    const Vulkan::RescalingPushConstant rescaling;
    const Vulkan::RenderAreaPushConstant render_area;
    // The log is opened after both builds, so it covers the draws alone.
    ScopedGpuLog log;
    for (int draw = 0; draw < 2; ++draw) {
        EXPECT_TRUE(pipeline->ConfigureDraw(rescaling, render_area, nullptr, false));
    }
    // The bind of the other pipeline would be logged if the calls were on; its absence below shows
    // that the setting is obeyed. The setting is turned on again before the log is read.
    Settings::values.gpu_log_vulkan_calls.SetValue(false);
    EXPECT_TRUE(other->ConfigureDraw(rescaling, render_area, nullptr, false));
    Settings::values.gpu_log_vulkan_calls.SetValue(true);
    ASSERT_TRUE(scheduler->Finish());
    // Comparing the whole list checks three things at once: the first draw logged its bind, the
    // second added nothing, and the draw with logging off left no line.
    EXPECT_EQ(log.Lines("[Pipeline] Bind"),
              std::vector<std::string>{
                  fmt::format("[Pipeline] Bind Graphics pipeline: hash=0x{:016x}", key.Hash())});
}

// A draw that finds the build queued behind a blocked job waits for it and
// then binds; the stall probe (when switched on) counts the wait.
TEST_F(GraphicsPipelineTest, BuildWaitThenBind) {
    // There is one worker, and the first job holds it until the gate opens. The pipeline's build
    // therefore stays queued behind it, and the IsBuilt check below does not depend on timing.
    Common::StatefulThreadWorker<void> builder(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    builder.QueueWork([opened] { opened.wait(); });
    const auto key = BaseKey();
    const auto pipeline =
        MakePipeline(key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false), FragmentInfo(), &builder);
    EXPECT_FALSE(pipeline->IsBuilt());
    // The counter is shared by the whole process, so only its increase is compared.
    const u64 waits_before = Vulkan::StallProbe::build_wait_count.load();
    // The gate needs a thread of its own because this one blocks inside ConfigureDraw. The pause
    // gives the draw time to start waiting before the build can run.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.set_value();
    });
    const Vulkan::RescalingPushConstant rescaling;
    const Vulkan::RenderAreaPushConstant render_area;
    interposer->ResetCounts();
    EXPECT_TRUE(pipeline->ConfigureDraw(rescaling, render_area, nullptr, false));
    // A joinable std::thread must not be destroyed, as that ends the process. The checks between
    // its start and this join are therefore EXPECTs, which do not return early as an ASSERT would.
    opener.join();
    EXPECT_TRUE(pipeline->IsBuilt());
    ASSERT_TRUE(scheduler->Finish());
    EXPECT_EQ(interposer->Count("vkCmdBindPipeline"), 1u);
    // One blocked draw adds one wait while the probe is on; while it is off the counter must not
    // move.
    EXPECT_EQ(Vulkan::StallProbe::build_wait_count.load() - waits_before,
              Vulkan::StallProbe::Enabled() ? 1u : 0u);
}

// The shader notify counts a build from its queueing to its end: on the
// builder it stays counted until the job has run; inline it has ended when
// the constructor returns.
TEST_F(GraphicsPipelineTest, ShaderNotifyCountsABuildUntilItEnds) {
    // Declared before the builder, the notify is destroyed after it and so outlives any job that
    // still reports to it.
    ZirerOvod::ShaderNotify notify;
    Common::StatefulThreadWorker<void> builder(1, "VkPipelineBuilder");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    builder.QueueWork([opened] { opened.wait(); });
    const auto key = BaseKey();
    const auto queued = MakePipeline(key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false),
                                     FragmentInfo(), &builder, &notify);
    // The build counts as started although the worker is still held and has not touched it.
    EXPECT_EQ(notify.BuildsStarted(), 1u);
    EXPECT_EQ(notify.ShadersBuilding(), 1u);
    // A null builder makes this build run inline, past the blocked worker. Started rises to 2
    // while building stays at 1, and that 1 is the queued pipeline.
    const auto built = MakePipeline(key, TRIANGLE_VERT, RED_FRAG, VertexInfo(false),
                                    FragmentInfo(), nullptr, &notify);
    EXPECT_TRUE(built->IsBuilt());
    EXPECT_EQ(notify.BuildsStarted(), 2u);
    EXPECT_EQ(notify.ShadersBuilding(), 1u);
    // The gate must open before the wait: the other way round, WaitForRequests would wait for a
    // job that can never finish.
    gate.set_value();
    builder.WaitForRequests();
    EXPECT_TRUE(queued->IsBuilt());
    EXPECT_FALSE(queued->HasFailed());
    // Queued and inline builds end in the same counter: 2 started, 2 completed, none left
    // building.
    EXPECT_EQ(notify.BuildsCompleted(), 2u);
    EXPECT_EQ(notify.ShadersBuilding(), 0u);
}

} // namespace
} // namespace PipelineTests

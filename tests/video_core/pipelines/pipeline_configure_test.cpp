// A draw's and a dispatch's configuration on lavapipe with the validation
// layers, against logging caches and a guest of registers and GPU-memory
// words: the handles read out of the constant buffers, the binding calls,
// the descriptors written (real views, samplers and buffers, pushed or
// written by the recorded bind) and the rescaling bits.
#include <gtest/gtest.h>

#include "configure_fakes.h"
#include "pipeline_fixture.h"
#include "video_core/renderer_vulkan/pipelines/vk_compute_pipeline.h"
#include "video_core/buffer_cache/buffer_cache.h"
#include "video_core/renderer_vulkan/buffer_cache/vk_buffer_cache.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_configure.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_guest.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"
#include "video_core/texture_cache/texture_cache.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace PipelineTests {
namespace ConfigureTest {

using ConfigureFakes::Request;
using ZirerOvod::Surface::PixelFormat;

// Checks configuration by what it leaves behind: the fake caches log the calls made on them, and
// the descriptor queue holds the entries written. The fixture gives the guest constant buffers at
// known addresses and the caches views and samplers with real handles. A test then describes a
// shader's resources, stores handle words with Handle, runs a configuration and compares the logs
// and entries. Finishing the scheduler afterwards executes the recorded bind, so that the
// validation layers see it too. The function at the end builds the same templates against the
// renderer's own caches.
constexpr u64 CBUF_ADDRESS = 0x10000;
constexpr u32 NUM_VIEWS = 40;

// Describes a 2D texture whose handle is in constant buffer 2. Element i of an array is read at
// cbuf_offset + (i << size_shift), and the fields not set here stay zero, so there is no second
// handle word unless a test adds one.
Shader::TextureDescriptor Texture(u32 cbuf_offset, u32 count = 1, u32 size_shift = 0) {
    Shader::TextureDescriptor desc{};
    desc.type = Shader::TextureType::Tex2D;
    desc.cbuf_index = 2;
    desc.cbuf_offset = cbuf_offset;
    desc.count = count;
    desc.size_shift = size_shift;
    return desc;
}

// Owns the Vulkan objects behind the fake caches, which hold only raw handles to them. The objects
// therefore have to live as long as a configuration or its recorded commands may use those
// handles.
class PipelineConfigureTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested here
        // before anything is made on the device.
        if (IsSkipped()) {
            return;
        }
        // The renderer comes first because the buffer cache is built on its descriptor queue, and
        // the resources come next because their handles are copied into the caches below.
        MakeRenderer();
        MakeResources();
        buffers.emplace(*descriptor_queue);
        buffers->storage_buffer = *storage_buffer;
        buffers->texel_view = *texel_view;
        textures.views.assign(NUM_VIEWS, {.handle = *sampled_view, .storage = *storage_view});
        for (u32 index = 0; index < NUM_VIEWS; ++index) {
            textures.views[index].image_id = VideoCommon::ImageId{index};
            // The addresses let a logged binding be traced to its view: view 11 is at 0x100000 +
            // 11 * 0x1000 = 0x10b000, with 0x400 = 1024 bytes.
            textures.views[index].gpu_addr = 0x100000 + index * 0x1000;
            textures.views[index].buffer_size = 0x400;
        }
        // All eight samplers begin with the same main handle, so a test that checks which sampler
        // was chosen replaces the entries it uses.
        textures.samplers.assign(8, {.main = *samplers[0]});
        for (u32 stage = 0; stage < 5; ++stage) {
            for (u32 index = 0; index < 18; ++index) {
                // Buffer 3 of stage 4, for example, is at 0x10000 * 5 + 3 * 0x1000 = 0x53000. The
                // remaining values are its size and its enabled flag.
                guest.cbufs[stage][index] = {CBUF_ADDRESS * (stage + 1) + index * 0x1000, 0x1000,
                                             true};
            }
        }
    }

    // Releases the objects ahead of the base TearDown, because the fixture's own members would
    // otherwise be destroyed only after it had run. Views go before the image or buffer they look
    // at. After a skipped SetUp the members are empty and the resets do nothing.
    void TearDown() override {
        buffers.reset();
        samplers = {};
        texel_view = {};
        storage_view = {};
        sampled_view = {};
        image = {};
        texel_buffer = {};
        storage_buffer = {};
        PipelineTest::TearDown();
    }

    // One 2D image sampled and stored, four samplers and a buffer viewed
    // as R32_UINT texels.
    void MakeResources() {
        const auto& logical = device->GetLogical();
        image = Allocator().CreateImage({
            .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .imageType = VK_IMAGE_TYPE_2D,
            .format = VK_FORMAT_R8G8B8A8_UNORM,
            .extent = {4, 4, 1},
            .mipLevels = 1,
            .arrayLayers = 1,
            .samples = VK_SAMPLE_COUNT_1_BIT,
            .tiling = VK_IMAGE_TILING_OPTIMAL,
            .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
            .queueFamilyIndexCount = 0,
            .pQueueFamilyIndices = nullptr,
            .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        });
        const VkImageViewCreateInfo view_ci{
            .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .image = *image,
            .viewType = VK_IMAGE_VIEW_TYPE_2D,
            .format = VK_FORMAT_R8G8B8A8_UNORM,
            .components = {},
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
        };
        // Two views are made from one description so that a test can tell by the handle whether a
        // descriptor got the sampled or the storage view.
        sampled_view = logical.CreateImageView(view_ci);
        storage_view = logical.CreateImageView(view_ci);
        // The four samplers have identical settings; only their handles matter, as they show which
        // of a sampler's variants was picked.
        for (auto& sampler : samplers) {
            sampler = logical.CreateSampler({
                .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .magFilter = VK_FILTER_LINEAR,
                .minFilter = VK_FILTER_LINEAR,
                .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                .mipLodBias = 0.0f,
                .anisotropyEnable = VK_FALSE,
                .maxAnisotropy = 1.0f,
                .compareEnable = VK_FALSE,
                .compareOp = VK_COMPARE_OP_NEVER,
                .minLod = 0.0f,
                .maxLod = 0.0f,
                .borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK,
                .unnormalizedCoordinates = VK_FALSE,
            });
        }
        const auto make_buffer = [&](VkBufferUsageFlags usage) {
            return Allocator().CreateBuffer(
                {
                    .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                    .pNext = nullptr,
                    .flags = 0,
                    .size = 0x1000,
                    .usage = usage,
                    .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                    .queueFamilyIndexCount = 0,
                    .pQueueFamilyIndices = nullptr,
                },
                Vulkan::MemoryUsage::DeviceLocal);
        };
        storage_buffer = make_buffer(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        // Both texel usages are needed, since the one view made from this buffer serves texture
        // buffers, which are read, and image buffers, which are written.
        texel_buffer = make_buffer(VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                                   VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
        texel_view = logical.CreateBufferView({
            .sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .buffer = *texel_buffer,
            .format = VK_FORMAT_R32_UINT,
            .offset = 0,
            .range = VK_WHOLE_SIZE,
        });
    }

    // Stores `word` at byte `offset` of constant buffer `index` of `stage`.
    void Handle(std::size_t stage, u32 index, u32 offset, u32 word) {
        // The guest's memory is keyed by absolute address: Handle(4, 3, 0x08, 2) stores 2 at
        // 0x53008. The buffer must have its address set before the call.
        guest.memory[guest.cbufs[stage][index].address + offset] = word;
    }

    bool Configure(Vulkan::GraphicsPipeline& pipeline, bool is_indexed = false) {
        return Vulkan::ConfigureGraphics(pipeline, guest, *buffers, textures, is_indexed);
    }

    // Gives a window onto the queue's own memory and not a copy, so it has to be read before the
    // next configuration. The count is not checked and must equal the number of descriptors the
    // shaders declare.
    std::span<const Vulkan::DescriptorUpdateEntry> Entries(u32 count) const {
        return {descriptor_queue->UpdateData(), count};
    }

    Vulkan::vk::Image image;
    Vulkan::vk::ImageView sampled_view;
    Vulkan::vk::ImageView storage_view;
    std::array<Vulkan::vk::Sampler, 4> samplers;
    Vulkan::vk::Buffer storage_buffer;
    Vulkan::vk::Buffer texel_buffer;
    Vulkan::vk::BufferView texel_view;

    ConfigureFakes::Guest guest;
    // Optional because its constructor needs the descriptor queue, which does not exist until
    // SetUp has made the renderer.
    std::optional<ConfigureFakes::BufferCache> buffers;
    ConfigureFakes::TextureCache textures;
};

// Handles from the constant buffers in GPU memory, split 20/12 or whole,
// primary and secondary words, arrays by size shift; the calls in their
// order; the sampled-image entries and one rescaling bit per descriptor.
TEST_F(PipelineConfigureTest, DrawReadsHandlesAndWritesTheirTextures) {
    Shader::Info vertex = VertexInfo(false);
    vertex.texture_descriptors.push_back(Texture(0x10));
    // Three elements with a shift of 2 read their handles at 0x20, 0x24 and 0x28.
    vertex.texture_descriptors.push_back(Texture(0x20, 3, 2));
    Shader::Info fragment = FragmentInfo();
    Shader::TextureDescriptor secondary = Texture(0x40);
    secondary.has_second_word = true;
    // The two words are shifted and joined into one handle: 0xA from buffer 2 and 2 << 20 from
    // buffer 3 give 0x20000A, which splits into texture 10 and sampler 2.
    secondary.cbuf_shift = 0;
    secondary.second_cbuf_index = 3;
    secondary.second_cbuf_offset = 0x8;
    secondary.second_cbuf_shift = 20;
    fragment.texture_descriptors.push_back(secondary);
    const auto pipeline = MakePipeline(BaseKey(), TriangleVert(), RedFrag(), vertex, fragment);
    // With two stages and nothing but textures the narrow variant is chosen, which is why the log
    // below binds stage buffers for stages 0 and 4 alone.
    ASSERT_EQ(pipeline->Spec(), Vulkan::ConfigureSpec::SimpleVertexFragment);

    Handle(0, 2, 0x10, 0x00300005);                       // texture 5, sampler 3
    Handle(0, 2, 0x20, 0x00100006);                       // element 0 at offset + 0
    Handle(0, 2, 0x24, 0x00100007);                       // element 1 at offset + 4
    Handle(0, 2, 0x28, 0x00100008);                       // element 2 at offset + 8
    Handle(4, 2, 0x40, 0x0000000A);                       // texture 10 ...
    Handle(4, 3, 0x08, 0x00000002);                       // ... sampler 2 << 20
    textures.views[7].rescaled = true;                    // one element of the array
    // Sampler 3 gets a separate point-filtering handle. Texture 5 uses this sampler and has an
    // integer format, so its entry must carry samplers[1] and not the main handle.
    textures.samplers[3] = {.main = *samplers[0], .force_point = *samplers[1]};
    textures.views[5].format = PixelFormat::R32_UINT;     // integer: nearest filtering
    // Sampler 1 is shared by textures 6, 7 and 8. Only view 6 turns anisotropy off, so it alone
    // must get samplers[3], while the other two keep samplers[2].
    textures.samplers[1] = {.main = *samplers[2], .default_anisotropy = *samplers[3]};
    textures.views[6].anisotropy = false;                 // the guest's own anisotropy

    ASSERT_TRUE(Configure(*pipeline, true));
    // The descriptor tables are synchronized before any sampler is looked up, and the views of
    // both stages are resolved in a single call, vertex first. There are five sampler calls for
    // five textures, although three of them name sampler 1.
    EXPECT_EQ(textures.log.lines,
              (std::vector<std::string>{"SynchronizeDescriptors false", "GetSamplerId 0x3 false",
                                        "GetSamplerId 0x1 false", "GetSamplerId 0x1 false",
                                        "GetSamplerId 0x1 false", "GetSamplerId 0x2 false",
                                        "FillImageViews false false: 0x5 0x6 0x7 0x8 0xa",
                                        "UpdateRenderTargets false", "CheckFeedbackLoop 5"}));
    EXPECT_EQ(buffers->log.lines,
              (std::vector<std::string>{"SetUniformBuffersState", "UpdateGraphicsBuffers true",
                                        "BindHostGeometryBuffers true", "BindHostStageBuffers 0",
                                        "BindHostStageBuffers 4"}));
    // One entry for the single texture, three for the array and one for the fragment stage's
    // texture, in the order the descriptors were declared.
    const auto entries = Entries(5);
    const std::array<VkSampler, 5> expected{*samplers[1], *samplers[3], *samplers[2],
                                            *samplers[2], *samplers[0]};
    for (std::size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(entries[index].image.sampler, expected[index]) << index;
        EXPECT_EQ(entries[index].image.imageView, *sampled_view) << index;
        EXPECT_EQ(entries[index].image.imageLayout, VK_IMAGE_LAYOUT_GENERAL) << index;
    }
    ASSERT_TRUE(scheduler->Finish());

    // Binding via the header index: the whole word is both indices.
    guest.registers[0x48D] = 1;
    textures.log.lines.clear();
    ASSERT_TRUE(Configure(*pipeline));
    EXPECT_EQ(textures.log.lines[1], "GetSamplerId 0x300005 false");
    // The joined handle 0xA | 2 << 20 is now used unsplit, so the sampler index is 0x20000a where
    // it was 2 before.
    EXPECT_EQ(textures.log.lines[5], "GetSamplerId 0x20000a false");
    EXPECT_EQ(textures.log.lines[6],
              "FillImageViews false false: 0x300005 0x100006 0x100007 0x100008 0x20000a");
    ASSERT_TRUE(scheduler->Finish());
}

// Everything a stage can carry (default variant): storage buffers bound
// from their constant buffer, texel and image buffers from their views
// with the declared format, storage images marked modified when written,
// the render area from the surface clip, the post-upload barrier.
TEST_F(PipelineConfigureTest, DefaultVariantBindsBuffersAndImages) {
    Shader::Info vertex = VertexInfo(false);
    // The storage buffer is named by its place in constant buffer 1 and bound from there, so it
    // needs no handle word and no view.
    vertex.storage_descriptors.push_back(
        {.cbuf_index = 1, .cbuf_offset = 0x30, .count = 1, .is_written = true});
    Shader::TextureBufferDescriptor texel{};
    texel.cbuf_index = 2;
    texel.count = 1;
    vertex.texture_buffer_descriptors.push_back(texel);
    // Makes a written image buffer with its handle in constant buffer 2. The two formats used
    // below cover both ways a format is found: declared by the shader, or Typeless and so taken
    // from the view.
    const auto image_buffer = [](Shader::ImageFormat format, u32 offset) {
        Shader::ImageBufferDescriptor desc{};
        desc.format = format;
        desc.is_written = true;
        desc.cbuf_index = 2;
        desc.cbuf_offset = offset;
        desc.count = 1;
        return desc;
    };
    vertex.image_buffer_descriptors.push_back(image_buffer(Shader::ImageFormat::R32_UINT, 4));
    vertex.image_buffer_descriptors.push_back(image_buffer(Shader::ImageFormat::Typeless, 8));
    Shader::ImageDescriptor storage_image{};
    storage_image.type = Shader::TextureType::Tex2D;
    storage_image.format = Shader::ImageFormat::Typeless;
    storage_image.is_written = true;
    storage_image.cbuf_index = 2;
    storage_image.cbuf_offset = 12;
    storage_image.count = 1;
    vertex.image_descriptors.push_back(storage_image);
    vertex.uses_render_area = true;
    const auto pipeline =
        MakePipeline(BaseKey(), TriangleVert(), RedFrag(), vertex, FragmentInfo());
    // Buffers and images rule out the narrow variant, so the log below shows all five stages
    // bound, including those without a shader.
    ASSERT_EQ(pipeline->Spec(), Vulkan::ConfigureSpec::Default);

    // The four words hold views 11 to 14 in their low 20 bits. No texture is sampled here, so no
    // sampler is looked up and the views are filled right after the synchronization.
    Handle(0, 2, 0, 11);
    Handle(0, 2, 4, 12);
    Handle(0, 2, 8, 13);
    Handle(0, 2, 12, 14);
    // View 13 belongs to the Typeless image buffer, so its format has to turn up in that buffer's
    // binding call.
    textures.views[13].format = PixelFormat::R16_UINT;
    // The clip's width and height take the upper halves of their registers: 640 is stored as
    // 0x02800000 and 360 as 0x01680000.
    guest.registers[0x3FD] = 640u << 16;
    guest.registers[0x3FE] = 360u << 16;
    guest.registers[0x1D1] = 1; // transform feedback: leave the render pass first
    // Reports an upload to the configuration, which must answer with exactly one barrier.
    buffers->uploaded = true;

    ASSERT_TRUE(Configure(*pipeline));
    // The fake logs formats as numbers, so the expected text is made from the enumerators and
    // still holds if their values change.
    const std::string r32 = std::to_string(static_cast<u32>(PixelFormat::R32_UINT));
    const std::string r16 = std::to_string(static_cast<u32>(PixelFormat::R16_UINT));
    const std::string rgba = std::to_string(static_cast<u32>(PixelFormat::A8B8G8R8_UNORM));
    EXPECT_EQ(buffers->log.lines,
              (std::vector<std::string>{
                  "SetUniformBuffersState", "BindGraphicsStorageBuffer 0 0 1 0x30 true",
                  "BindGraphicsTextureBuffer 0 0 0x10b000 1024 " + rgba + " false false",
                  "BindGraphicsTextureBuffer 0 1 0x10c000 1024 " + r32 + " true true",
                  "BindGraphicsTextureBuffer 0 2 0x10d000 1024 " + r16 + " true true",
                  "UpdateGraphicsBuffers false", "BindHostGeometryBuffers false",
                  "BindHostStageBuffers 0", "BindHostStageBuffers 1", "BindHostStageBuffers 2",
                  "BindHostStageBuffers 3", "BindHostStageBuffers 4"}));
    // Only the storage image's request has the w mark; the image buffers are written as well, but
    // their views are requested without it.
    EXPECT_EQ(textures.log.lines.at(1), "FillImageViews false true: 0xb 0xc 0xd 0xew");
    EXPECT_EQ(textures.modified, std::vector<u32>{14});
    EXPECT_EQ(buffers->barriers, 1);
    // Entries follow the order of descriptor kinds: the storage buffer at 0, the texture buffer at
    // 1, the image buffers at 2 and 3, and the storage image at 4.
    const auto entries = Entries(5);
    EXPECT_EQ(entries[0].buffer.buffer, *storage_buffer);
    EXPECT_EQ(entries[3].texel_buffer, *texel_view);
    EXPECT_EQ(entries[4].image.imageView, *storage_view);
    // A storage image is accessed without a sampler, so the entry's sampler must be null even
    // though it shares its layout with sampled textures.
    EXPECT_EQ(entries[4].image.sampler, VK_NULL_HANDLE);
    ASSERT_TRUE(scheduler->Finish());
}

// The 33rd texture descriptor's rescaling bit is bit 0 of word 1: checked
// through the words the recorded bind pushes, by counting bits of a stage
// with 33 descriptors whose last view is rescaled.
TEST_F(PipelineConfigureTest, RescalingBitsFollowTheDescriptors) {
    // The test keeps this object itself and reads its words directly, calling the configuration's
    // helpers without building a pipeline.
    Vulkan::RescalingPushConstant rescaling;
    Shader::Info info{};
    for (u32 index = 0; index < 33; ++index) {
        info.texture_descriptors.push_back(Texture(index * 4));
    }
    textures.views[9].rescaled = true;
    for (u32 index = 0; index < 33; ++index) {
        // Descriptor 32 names view 9, the one rescaled view, and the other 32 name view 1. Any bit
        // that is set must therefore come from the last descriptor.
        Handle(0, 2, index * 4, index == 32 ? 9 : 1);
    }
    // The same gathering and writing the draw uses, for one stage.
    ConfigureFakes::Guest& g = guest;
    std::vector<Request> views;
    std::vector<VideoCommon::SamplerId> ids;
    // Collects one view request and one sampler id for each descriptor, in declaration order. The
    // callback reads the handle word from stage 0's buffers and decodes it with the linked flag
    // off, so the word is split 20/12.
    Vulkan::PipelineConfigure::GatherHandles<false, false, false>(
        textures, info, false, views, ids, [&](const auto& desc, u32 index) {
            return Vulkan::DecodeTextureHandle(
                Vulkan::PipelineConfigure::ReadHandleWord(
                    desc, index,
                    [&](u32 cbuf, u32 offset) { return g.Read(g.cbufs[0][cbuf].address + offset); }),
                false);
        });
    // The requests carry only indices until this call resolves them, so it must run before the ids
    // are read below.
    textures.FillImageViews(views, false, false);
    // Room for all 33 entries is reserved before any is written, as AddTextures below writes one
    // for each texture.
    ASSERT_TRUE(descriptor_queue->Acquire(*scheduler, 33));
    // The cursors step through the gathered lists once per descriptor. That works only because the
    // writing visits descriptors in the same order as the gathering did.
    const Request* view_cursor = views.data();
    const VideoCommon::SamplerId* sampler_cursor = ids.data();
    Vulkan::PipelineConfigure::AddTextures(
        textures, *descriptor_queue, info, rescaling, [&] { return (view_cursor++)->id; },
        [&] { return *sampler_cursor++; });
    // Bits are counted across 32-bit words: descriptor 32 falls in word 32 / 32 = 1 at bit 32 % 32
    // = 0, so word 0 stays clear and word 1 is 1.
    EXPECT_EQ(rescaling.Data()[0], 0u);
    EXPECT_EQ(rescaling.Data()[1], 1u);
}

// A dispatch: storage buffers from the launch's constant buffers, handles
// read at the launch's buffer addresses (20/12 split without the linked
// flag), an image buffer bound R32_UINT, the texture's sampled entry, and
// the bind recorded after the descriptors.
TEST_F(PipelineConfigureTest, DispatchReadsTheLaunchDescription) {
    Shader::Info info{};
    // Both buffers are declared as used, which comes back as the mask 3 in the first line of the
    // buffer log.
    info.cbuf_mask = 0b11;
    info.storage_descriptors.push_back(
        {.cbuf_index = 0, .cbuf_offset = 0x10, .count = 1, .is_written = true});
    Shader::ImageBufferDescriptor image_buffer{};
    image_buffer.format = Shader::ImageFormat::R32_UINT;
    image_buffer.is_written = true;
    image_buffer.cbuf_index = 1;
    image_buffer.count = 1;
    info.image_buffer_descriptors.push_back(image_buffer);
    Shader::TextureDescriptor texture = Texture(4);
    texture.cbuf_index = 1;
    info.texture_descriptors.push_back(texture);
    Vulkan::ComputePipeline pipeline(*device, *scheduler, driver_cache, *descriptor_pool,
                                     *descriptor_queue, nullptr, nullptr, nullptr, info,
                                     Module(StorageFillComp()), 0xC0FFEE);
    ASSERT_TRUE(pipeline.IsBuilt());

    guest.launch.words[20] = 0b11;            // buffers 0 and 1 enabled
    // Each constant buffer has two launch words for its address, the low part at 29 + 2 * index
    // and the high part at 30 + 2 * index. For buffer 1 these are words 31 and 32, which together
    // give 0x1200002000.
    guest.launch.words[29 + 2] = 0x2000;      // buffer 1 at 0x12_0000_2000
    guest.launch.words[30 + 2] = 0x12;
    guest.memory[0x1200002000] = 7;           // image buffer: view 7
    guest.memory[0x1200002004] = 0x00200009;  // texture 9, sampler 2
    // Gives sampler 2 a handle different from the default one, so the last entry proves that index
    // 2 was read from the upper bits of 0x00200009.
    textures.samplers[2] = {.main = *samplers[1]};

    Vulkan::ConfigureCompute(pipeline, guest, *buffers, textures);
    const std::string r32 = std::to_string(static_cast<u32>(PixelFormat::R32_UINT));
    // View 7 leads to the address 0x107000, and the binding has the R32_UINT format the shader
    // declares.
    EXPECT_EQ(buffers->log.lines,
              (std::vector<std::string>{"SetComputeUniformBufferState 3",
                                        "BindComputeStorageBuffer 0 0 0x10 true",
                                        "BindComputeTextureBuffer 0 0x107000 1024 " + r32 +
                                            " true true",
                                        "UpdateComputeBuffers", "BindHostComputeBuffers"}));
    // One sampler call for two views, since the image buffer takes a view but no sampler.
    EXPECT_EQ(textures.log.lines,
              (std::vector<std::string>{"SynchronizeDescriptors true", "GetSamplerId 0x2 true",
                                        "FillImageViews true true: 0x7 0x9"}));
    const auto entries = Entries(3);
    EXPECT_EQ(entries[0].buffer.buffer, *storage_buffer);
    EXPECT_EQ(entries[1].texel_buffer, *texel_view);
    EXPECT_EQ(entries[2].image.sampler, *samplers[1]);
    ASSERT_TRUE(scheduler->Finish());

    // The linked flag: the whole word names both.
    guest.launch.words[11] = 1u << 30;
    // With the flag set, 0x00200009 is no longer split into texture 9 and sampler 2, and the
    // sampler index becomes the whole word.
    textures.log.lines.clear();
    Vulkan::ConfigureCompute(pipeline, guest, *buffers, textures);
    EXPECT_EQ(textures.log.lines.at(1), "GetSamplerId 0x200009 true");
    ASSERT_TRUE(scheduler->Finish());
}

// A handle in a constant buffer past the launch's eight is refused (read
// as 0) instead of indexing past the launch description.
TEST_F(PipelineConfigureTest, ComputeHandleOutsideTheLaunchBuffersReadsZero) {
    Shader::Info info{};
    info.storage_descriptors.push_back(
        {.cbuf_index = 0, .cbuf_offset = 0, .count = 1, .is_written = true});
    // Takes both sides of the limit: 7 is the last constant buffer a launch describes, and 8 is
    // the first one past it.
    for (const u32 cbuf_index : {7u, 8u}) {
        Shader::TextureDescriptor texture = Texture(0);
        texture.cbuf_index = cbuf_index;
        info.texture_descriptors.push_back(texture);
    }
    Vulkan::ComputePipeline pipeline(*device, *scheduler, driver_cache, *descriptor_pool,
                                     *descriptor_queue, nullptr, nullptr, nullptr, info,
                                     Module(StorageFillComp()), 0xC0FFEE);
    // All eight buffers are enabled, so a zero read cannot be put down to a disabled buffer.
    guest.launch.words[20] = 0xFF;
    // Word 43 is the low address of buffer 7. The high word is left at zero, so the handle
    // 0x00100004 is read at 0x3000 and gives texture 4 and sampler 1.
    guest.launch.words[29 + 14] = 0x3000; // buffer 7
    guest.memory[0x3000] = 0x00100004;
    Vulkan::ConfigureCompute(pipeline, guest, *buffers, textures);
    EXPECT_EQ(textures.log.lines.at(1), "GetSamplerId 0x1 true");
    // The refused handle still takes part as texture 0 and sampler 0, so the number of views and
    // samplers continues to match the descriptors.
    EXPECT_EQ(textures.log.lines.at(2), "GetSamplerId 0x0 true");
    EXPECT_EQ(textures.log.lines.at(3), "FillImageViews true true: 0x4 0x0");
    // Messages from Warning upwards are compared as a whole list, so any further warning or error
    // fails the test just as a missing one does.
    std::vector<std::string> errors;
    for (const VkBench::LogLine& line : VkBench::CapturedLines()) {
        if (line.level >= Common::Log::Level::Warning) {
            errors.push_back(line.message);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{
                          "Compute handle in constant buffer 8, past the 8 a launch has"});
    // The expected error is removed from the capture once it has been checked. This comes before
    // Finish, so anything logged while the work runs is kept.
    VkBench::ClearCapturedLines();
    ASSERT_TRUE(scheduler->Finish());
}

// Compiled and linked against the renderer's buffer and texture caches and
// the engines' guest state, so that the names and signatures this
// configuration calls stay those of the real caches.
using RendererBufferCache = VideoCommon::BufferCache<Vulkan::BufferCacheParams>;
using RendererTextureCache = VideoCommon::TextureCache<Vulkan::TextureCacheParams>;
// No test needs to call this: as an ordinary function with external linkage it is compiled in
// full, and both templates are instantiated with it. The result is that of the graphics
// configuration.
bool ConfigureWithTheRendererCaches(Vulkan::GraphicsPipeline& graphics,
                                    Vulkan::ComputePipeline& compute,
                                    const Tegra::Engines::Maxwell3D& maxwell3d,
                                    const Tegra::Engines::KeplerCompute& kepler_compute,
                                    const Tegra::MemoryManager& gpu_memory,
                                    RendererBufferCache& buffer_cache,
                                    RendererTextureCache& texture_cache) {
    // ComputeGuest, like GraphicsGuest below, puts an engine and the GPU memory behind the
    // interface that the fake guest offers in the tests.
    Vulkan::ConfigureCompute(compute, Vulkan::ComputeGuest{kepler_compute, gpu_memory},
                             buffer_cache, texture_cache);
    return Vulkan::ConfigureGraphics(graphics, Vulkan::GraphicsGuest{maxwell3d, gpu_memory},
                                     buffer_cache, texture_cache, true);
}

} // namespace ConfigureTest
} // namespace PipelineTests

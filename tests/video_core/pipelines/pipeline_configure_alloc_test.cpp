// A steady draw configuration allocates nothing while its views fit the
// inline lists: every operator new made on the configuring thread is
// counted (its own program: it replaces operator new). 64 views stay
// inline; 65 need one list on the heap.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "configure_fakes.h"
#include "pipeline_fixture.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_configure.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace ConfigureAllocations {

// Being thread_local, the switch leaves out allocations that other threads make during the
// measured draws. Its constant initializer means operator new can read it even before main starts.
thread_local bool t_counting = false;
std::atomic<std::size_t> g_allocations{0};

// Shared by the replaced operators. It takes memory from malloc, as using new here would recurse.
// A size of 0 becomes 1 because malloc(0) may return null, while operator new must return a valid
// pointer.
void* Allocate(std::size_t size) {
    if (t_counting) {
        ++g_allocations;
    }
    if (void* pointer = std::malloc(size == 0 ? 1 : size)) {
        return pointer;
    }
    throw std::bad_alloc();
}

} // namespace ConfigureAllocations

// Replacement operators must stand in the global namespace, so they are defined outside the test's
// own.
void* operator new(std::size_t size) {
    return ConfigureAllocations::Allocate(size);
}
void* operator new[](std::size_t size) {
    return ConfigureAllocations::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The function is noexcept, so an escaping bad_alloc would end the program; it is turned into
    // the null that nothrow callers expect.
    try {
        return ConfigureAllocations::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // Forwards to the single-object nothrow form, so an array allocation still passes through
    // Allocate once and adds one to the count.
    return operator new(size, std::nothrow);
}
// The language calls the nothrow forms of delete when a constructor throws after a nothrow new.
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
// The deletes must be replaced along with the news: the memory came from malloc, so it has to go
// back through free, which accepts null.
void operator delete(void* pointer) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    std::free(pointer);
}

namespace ConfigureAllocations {

class ConfigureAllocationTest : public PipelineTests::PipelineTest {
protected:
    // Releases the view before the image it refers to, and all three before the base teardown,
    // while the device that must destroy them still exists.
    void TearDown() override {
        sampler = {};
        view = {};
        image = {};
        PipelineTests::PipelineTest::TearDown();
    }

    // Allocations made by `draws` configurations of a pipeline whose vertex
    // and fragment stages sample 32 textures each (the device's per-stage
    // limit), the fragment stage with `images` storage images besides,
    // after as many draws to warm up.
    std::size_t CountAllocations(u32 images, int draws) {
        // The renderer comes first, since MakeView needs its allocator and device.
        MakeRenderer();
        MakeView();
        Shader::TextureDescriptor desc{};
        desc.type = Shader::TextureType::Tex2D;
        desc.cbuf_index = 2;
        // Each stage contributes 32 views, so the two together give 64 before any storage image is
        // added.
        desc.count = 32;
        desc.size_shift = 2;
        Shader::Info vertex = PipelineTests::VertexInfo(false);
        vertex.texture_descriptors.push_back(desc);
        Shader::Info fragment = PipelineTests::FragmentInfo();
        fragment.texture_descriptors.push_back(desc);
        // With no images the descriptor list stays empty, so no descriptor with a count of 0 is
        // passed on.
        if (images != 0) {
            Shader::ImageDescriptor image_desc{};
            image_desc.type = Shader::TextureType::Tex2D;
            image_desc.cbuf_index = 2;
            image_desc.count = images;
            fragment.image_descriptors.push_back(image_desc);
        }
        const auto pipeline = MakePipeline(BaseKey(), PipelineTests::TriangleVert(),
                                           PipelineTests::RedFrag(), vertex, fragment);
        ConfigureFakes::Guest guest;
        // The second index is the cbuf_index of 2 named by the descriptors; the vertex and
        // fragment stages each get an enabled buffer.
        guest.cbufs[0][2] = {0x1000, 0x1000, true};
        guest.cbufs[4][2] = {0x2000, 0x1000, true};
        ConfigureFakes::BufferCache buffers(*descriptor_queue);
        // The fakes' logs are switched off so that their own bookkeeping can't add to the count.
        buffers.log.enabled = false;
        ConfigureFakes::TextureCache textures;
        textures.log.enabled = false;
        // One view and one sampler entry are enough, as the count depends on how many descriptors
        // a draw has and not on distinct images. The handles are borrowed from the fixture's
        // members, which must outlive the draws.
        textures.views.assign(1, {.handle = *view, .storage = *view});
        textures.samplers.assign(1, {.main = *sampler});
        const auto configure = [&] {
            for (int draw = 0; draw < draws; ++draw) {
                EXPECT_TRUE(Vulkan::ConfigureGraphics(*pipeline, guest, buffers, textures, false));
            }
        };
        // The warm-up pass lets buffers that grow on first use reach their size, so the second
        // pass measures only what recurs in each draw.
        configure();
        EXPECT_TRUE(scheduler->Finish());
        g_allocations = 0;
        t_counting = true;
        configure();
        // Counting stops before Finish, so the cost of submitting and waiting is left out of the
        // result.
        t_counting = false;
        EXPECT_TRUE(scheduler->Finish());
        return g_allocations.load();
    }

    // Creates one small image with both sampled and storage usage, because the same view stands in
    // for textures and storage images. Its contents are never written, as only the configuration
    // is measured.
    void MakeView() {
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
        view = device->GetLogical().CreateImageView({
            .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .image = *image,
            .viewType = VK_IMAGE_VIEW_TYPE_2D,
            .format = VK_FORMAT_R8G8B8A8_UNORM,
            .components = {},
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
        });
        sampler = device->GetLogical().CreateSampler({
            .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .magFilter = VK_FILTER_NEAREST,
            .minFilter = VK_FILTER_NEAREST,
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

    Vulkan::vk::Image image;
    Vulkan::vk::ImageView view;
    Vulkan::vk::Sampler sampler;
};

TEST_F(ConfigureAllocationTest, SixtyFourViewsStayInline) {
    // 32 + 32 + 0 gives 64 views, and none of the 8 measured draws may allocate.
    EXPECT_EQ(CountAllocations(0, 8), 0u);
}

// Just past the inline room (64 samplers still fit): the view list is
// reserved on the heap once a draw.
TEST_F(ConfigureAllocationTest, SixtyFiveViewsReserveTheirListOnce) {
    // 32 + 32 + 1 gives 65 views. One allocation in each of the 8 measured draws makes 8; a list
    // grown step by step would give more.
    EXPECT_EQ(CountAllocations(1, 8), 8u);
}

} // namespace ConfigureAllocations

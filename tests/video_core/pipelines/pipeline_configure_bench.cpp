// The per-draw cost of a pipeline's configuration (handles read from the
// guest's constant buffers, views and samplers resolved, descriptors
// written into the descriptor queue, the bind recorded) with 0 and 16
// textures, against the plain host form measured in the same run: the same
// descriptors written with vkUpdateDescriptorSets into a set of their own
// and the pipeline and set bound per draw (lavapipe; the caches are the
// tests' logging stand-ins with logging off).
#include <array>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "configure_fakes.h"
#include "interposer.h"
#include "red_frag_spv.h"
#include "triangle_vert_spv.h"
#include "video_core/renderer_vulkan/pipelines/fixed_pipeline_state.h"
#include "video_core/renderer_vulkan/vk_descriptor_pool.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_configure.h"
#include "video_core/renderer_vulkan/vk_render_pass_cache.h"
#include "video_core/renderer_vulkan/vk_scheduler.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/renderer_vulkan/vk_state_tracker.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"
#include "video_core/vulkan_common/vulkan_device.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace ConfigureBench {

using namespace Vulkan;

// Runs two loops over pipelines of the same shape: one calls ConfigureGraphics for each draw, the
// other writes and binds a descriptor set by hand. Both take the device, scheduler and resources
// from one Gpu object made on first use, and build a pipeline from it with the texture count given
// as the benchmark's argument. An iteration goes through DRAWS configurations with the clock
// running, then drains the scheduler with the clock stopped, so the wait stays out of the result.
// Neither loop issues a draw itself; what is timed is the binding work ahead of one.
constexpr int DRAWS = 256;

// Members are declared in the order they depend on each other, and C++ destroys them in reverse,
// so the sampler, view and image go first and the device, instance and library last. Those that
// take constructor arguments made in the constructor body sit in optionals and are filled there
// one after another.
struct Gpu {
    Gpu() {
        // Comes before the library is opened and the instance made, because device 0 is taken
        // below without a look at what it is.
        VkBench::UseLavapipeOnly();
        library = OpenLibrary();
        instance = CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                  Core::Frontend::WindowSystemType::Headless, false);
        // at(0) throws when no physical device is listed, so a host without one stops here and not
        // inside a timed loop.
        device.emplace(*instance,
                       vk::PhysicalDevice(instance.EnumeratePhysicalDevices().at(0), dld), nullptr,
                       dld);
        allocator.emplace(device->GetLogical(), device->GetAllocator(), MemoryAllocatorDeviceInfo{});
        scheduler.emplace(*device, state_tracker);
        pool.emplace(*device, *scheduler);
        queue.emplace(*device);
        render_passes.emplace(*device);
        MakeResources();
    }

    // Starts from a zeroed key and sets one colour target, in slot 0. The two extended dynamic
    // state flags are taken from the device's features, so the key does not ask for state the
    // device lacks.
    GraphicsPipelineCacheKey Key() const {
        GraphicsPipelineCacheKey key{};
        auto& state = key.state;
        const DynamicFeatures features = MakeDynamicFeatures(*device);
        state.extended_dynamic_state = features.has_extended_dynamic_state ? 1 : 0;
        state.extended_dynamic_state_2 = features.has_extended_dynamic_state_2 ? 1 : 0;
        state.topology = 4; // triangles
        state.polygon_mode = FixedPipelineState::PackPolygonMode(0x1B02);
        state.color_formats[0] = 0xD5; // A8B8G8R8_UNORM
        state.attachments[0].raw = 0xF;
        state.dynamic_state.rasterize_enable = 1;
        state.dynamic_state.depth_clamp_disabled = 1;
        return key;
    }

    // Builds a pipeline of a vertex and a fragment stage, with one array of sampled textures
    // declared in the vertex stage. Stages go by slot, 0 for vertex and 4 for fragment, and the
    // modules and infos must use the same slots. A count of 0 leaves the descriptor list empty.
    // The pipeline is handed this object's scheduler, pool and queue, so it must be destroyed
    // before them.
    std::unique_ptr<GraphicsPipeline> MakePipeline(u32 textures) {
        Shader::Info vertex{};
        if (textures != 0) {
            Shader::TextureDescriptor desc{};
            desc.type = Shader::TextureType::Tex2D;
            desc.cbuf_index = 2;
            desc.count = textures;
            // Element i of the array has its handle at byte i << 2, so 16 textures read offsets 0
            // to 60 of constant buffer 2.
            desc.size_shift = 2;
            vertex.texture_descriptors.push_back(desc);
        }
        Shader::Info fragment{};
        fragment.writes_frag_color[0] = true;
        std::array<vk::ShaderModule, 5> modules;
        modules[0] = BuildShader(*device, TRIANGLE_VERT_SPV);
        modules[4] = BuildShader(*device, RED_FRAG_SPV);
        const std::array<const Shader::Info*, 5> infos{&vertex, nullptr, nullptr, nullptr,
                                                       &fragment};
        return std::make_unique<GraphicsPipeline>(
            *scheduler, driver_cache, nullptr, *device, *pool, *queue, nullptr, nullptr,
            *render_passes, library_cache, optimizer, Key(), false, std::move(modules),
            std::array<u64, 5>{}, infos);
    }

    void MakeResources() {
        // The texels are left unwritten, since the benchmarks need only handles that are valid in
        // a descriptor.
        image = allocator->CreateImage({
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
            .usage = VK_IMAGE_USAGE_SAMPLED_BIT,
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

    std::shared_ptr<Common::DynamicLibrary> library;
    vk::InstanceDispatch dld;
    vk::Instance instance;
    std::optional<Device> device;
    std::optional<MemoryAllocator> allocator;
    StateTracker state_tracker;
    std::optional<Scheduler> scheduler;
    std::optional<DescriptorPool> pool;
    std::optional<UpdateDescriptorQueue> queue;
    std::optional<RenderPassCache> render_passes;
    vk::PipelineCache driver_cache;
    GraphicsPipelineLibraryCache library_cache;
    Common::StatefulThreadWorker<void> optimizer{0, "VkPipelineOptimize"};
    vk::Image image;
    vk::ImageView view;
    vk::Sampler sampler;
};

// The static is built on the first call, which both benchmarks make ahead of their loops, so
// device creation is not timed. Later calls get the same object, and it lives until the program
// exits, past the pipelines that use it.
Gpu& TheGpu() {
    static Gpu gpu;
    return gpu;
}

// Configure (with ConfigureDraw) per draw.
void ConfigurePerDraw(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    const auto pipeline = gpu.MakePipeline(static_cast<u32>(state.range(0)));
    ConfigureFakes::Guest guest;
    // Stage 0, buffer 2 is where MakePipeline's texture descriptor looks for its handles.
    guest.cbufs[0][2] = {0x1000, 0x1000, true};
    ConfigureFakes::BufferCache buffers(*gpu.queue);
    // Logging is switched off on both caches because building the log lines would otherwise be
    // counted as configuration cost.
    buffers.log.enabled = false;
    ConfigureFakes::TextureCache textures;
    textures.log.enabled = false;
    // No handle words are stored in the guest's memory, and one view and one sampler serve all the
    // textures of the array.
    textures.views.assign(1, {.handle = *gpu.view});
    textures.samplers.assign(1, {.main = *gpu.sampler});
    for (auto _ : state) {
        for (int draw = 0; draw < DRAWS; ++draw) {
            benchmark::DoNotOptimize(ConfigureGraphics(*pipeline, guest, buffers, textures, false));
        }
        // The recorded work is finished before the queue's frame is advanced, so no bind still
        // waiting can find its descriptor data reused.
        state.PauseTiming();
        gpu.scheduler->Finish();
        gpu.queue->TickFrame();
        state.ResumeTiming();
    }
    // Counts draws and not iterations: 1000 iterations report 256000 items, which makes the rates
    // of the two benchmarks comparable.
    state.SetItemsProcessed(state.iterations() * DRAWS);
}

// The same descriptors through vkUpdateDescriptorSets into one set per
// draw, and the pipeline and set bound per draw.
void UpdateDescriptorSetsPerDraw(benchmark::State& state) {
    Gpu& gpu = TheGpu();
    const u32 textures = static_cast<u32>(state.range(0));
    const auto pipeline = gpu.MakePipeline(textures);
    const vk::Device& logical = gpu.device->GetLogical();
    const auto& dld = gpu.device->GetDispatchLoader();
    // The handles start out null and stay null without textures, which the recorded command tests
    // to skip the set's bind.
    std::vector<VkDescriptorSet> sets(DRAWS);
    vk::DescriptorPool pool;
    if (textures != 0) {
        // The pool holds the descriptors of all sets together, 16 * 256 = 4096 for 16 textures.
        // Vulkan does not allow a pool size with a count of 0, hence the check around this block.
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                        textures * DRAWS};
        pool = logical.CreateDescriptorPool({
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
            .pNext = nullptr,
            .flags = 0,
            .maxSets = DRAWS,
            .poolSizeCount = 1,
            .pPoolSizes = &size,
        });
        // Vulkan reads one layout for each set allocated, so the same layout is repeated DRAWS
        // times.
        const std::vector<VkDescriptorSetLayout> layouts(DRAWS, pipeline->DescriptorSetLayout());
        const VkDescriptorSetAllocateInfo info{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
            .pNext = nullptr,
            .descriptorPool = *pool,
            .descriptorSetCount = DRAWS,
            .pSetLayouts = layouts.data(),
        };
        dld.vkAllocateDescriptorSets(*logical, &info, sets.data());
    }
    std::vector<VkDescriptorImageInfo> images(
        textures, {*gpu.sampler, *gpu.view, VK_IMAGE_LAYOUT_GENERAL});
    const VkPipeline handle = pipeline->Handle();
    const VkPipelineLayout layout = pipeline->PipelineLayout();
    for (auto _ : state) {
        for (int draw = 0; draw < DRAWS; ++draw) {
            // Each draw of an iteration has a set of its own, because updating a set already bound
            // in a command buffer that has yet to run would invalidate that command buffer.
            const VkDescriptorSet set = sets[draw];
            if (textures != 0) {
                const VkWriteDescriptorSet write{
                    .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                    .pNext = nullptr,
                    .dstSet = set,
                    .dstBinding = 0,
                    .dstArrayElement = 0,
                    .descriptorCount = textures,
                    .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                    .pImageInfo = images.data(),
                    .pBufferInfo = nullptr,
                    .pTexelBufferView = nullptr,
                };
                dld.vkUpdateDescriptorSets(*logical, 1, &write, 0, nullptr);
            }
            // The command may run after this pass of the loop has ended, so the three handles are
            // captured by value.
            gpu.scheduler->Record([handle, layout, set](vk::CommandBuffer cmdbuf) {
                cmdbuf.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, handle);
                if (set != VK_NULL_HANDLE) {
                    cmdbuf.BindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set, {});
                }
            });
        }
        state.PauseTiming();
        // The next iteration writes to the same sets again, which Vulkan permits only once the
        // work using them has completed.
        gpu.scheduler->Finish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DRAWS);
}

} // namespace ConfigureBench

// The argument arrives as state.range(0), the texture count, and both benchmarks take the same two
// values so that their results pair up.
BENCHMARK(ConfigureBench::ConfigurePerDraw)->Arg(0)->Arg(16);
BENCHMARK(ConfigureBench::UpdateDescriptorSetsPerDraw)->Arg(0)->Arg(16);
BENCHMARK_MAIN();

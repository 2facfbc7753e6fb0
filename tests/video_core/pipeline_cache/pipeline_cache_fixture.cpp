/*
 * Sets up a headless Vulkan renderer over fake guest memory and records what the pipeline cache
 * asks of the driver. SetUp resets the spy and installs its overrides, MakeRenderer builds the
 * device, channel and renderer objects, and MakeCache binds a cache to that channel.
 * BindTriangleState then writes programs and registers for lookups to read. The replaced driver
 * functions run on the cache's builder threads and share one process-wide spy with the test.
 * Teardown opens the spy's gate first, then takes the objects apart from the cache back to the
 * instance.
 */
#include "pipeline_cache_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/fs/fs_paths.h"
#include "common/settings.h"
#include "video_core/vulkan_common/vulkan_debug_callback.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "stage_words.h"

namespace PipelineCacheTests {

namespace Words = pipeline_programs;
using Regs = Tegra::Engines::Maxwell3D::Regs;
constexpr u32 kColorTargetFormat = 0x204;

std::vector<u64> Program(const std::array<u32, 20>& header, const std::vector<u64>& code) {
    // The program starts right after the header, at byte 80: two
    // instruction slots remain in the bundle the header's end opens, then
    // the code's own bundles follow on 32-byte boundaries.
    std::vector<u64> words(10);
    // The 20 header words of 4 bytes fill exactly the 10 words of 8 bytes reserved above.
    std::memcpy(words.data(), header.data(), sizeof(header));
    // Two fillers move the code from byte 80 to byte 96, which is 3 * 32. They write register 10,
    // which PositionCode doesn't use.
    words.push_back(Words::Mov32i(10, 0));
    words.push_back(Words::Mov32i(10, 0));
    words.insert(words.end(), code.begin(), code.end());
    return words;
}

namespace {

// A position of (x, y, 0, 1) written from constants.
std::vector<u64> PositionCode(u32 seed, bool layer) {
    // 0x3F000000 is 0.5 as a float and 0x3F800000 is 1.0. The seed is added to the bits of x, so
    // seed 1 gives 0x3F000001: a different program whose position has hardly moved.
    std::vector<u64> code{Words::Mov32i(0, 0x3F000000 + seed), Words::Mov32i(1, 0x3F000000),
                          Words::Mov32i(2, 0), Words::Mov32i(3, 0x3F800000),
                          Words::Ast(0, 0x70, 4)};
    // The layer is the integer 1, not a float, and has to be stored before Exit ends the program.
    if (layer) {
        code.push_back(Words::Mov32i(4, 1));
        code.push_back(Words::Ast(4, 0x64, 1));
    }
    code.push_back(Words::Exit());
    Shader::Maxwell::Test::CodeBuilder builder;
    for (const u64 word : code) {
        builder.Add(word);
    }
    return builder.Words();
}

} // namespace

std::vector<u64> VertexProgram(u32 seed) {
    return Program(Words::VertexHeader(), PositionCode(seed, false));
}

std::vector<u64> LayerVertexProgram() {
    return Program(Words::VertexHeader(), PositionCode(0, true));
}

std::vector<u64> FragmentProgram() {
    return Program(Words::FragmentHeader(), Words::UniformColourCode());
}

// Outputs opaque red (1, 0, 0, 1) from immediates, so unlike FragmentProgram it needs no constant
// buffer.
std::vector<u64> ConstantFragmentProgram() {
    return Program(Words::FragmentHeader(),
                   Words::Instructions({Words::Mov32i(0, 0x3F800000), Words::Mov32i(1, 0),
                                        Words::Mov32i(2, 0), Words::Mov32i(3, 0x3F800000),
                                        Words::Exit()}));
}

std::vector<u64> BrokenFragmentProgram() {
    // Compare-and-swap on shared memory has no translation.
    const u64 unsupported = Shader::Maxwell::Test::Encode(Shader::Maxwell::Opcode::ATOMS_cas,
                                                          Words::kAlways);
    return Program(Words::FragmentHeader(), Words::Instructions({unsupported, Words::Exit()}));
}

// Vulkan entry points are plain functions with no room for a test object, so they reach their
// state through this single instance. It lives across tests, which is why SetUp must clear it.
DriverSpy& Spy() {
    static DriverSpy spy;
    return spy;
}

namespace {

// Both pointers stay null until MakeRenderer fetches them, and the spies call them without a
// check, so nothing may create a module or pipeline earlier.
PFN_vkCreateShaderModule real_create_module;
PFN_vkCreateGraphicsPipelines real_create_pipelines;

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateShaderModule(VkDevice device,
                                                     const VkShaderModuleCreateInfo* info,
                                                     const VkAllocationCallbacks* allocator,
                                                     VkShaderModule* module) {
    {
        std::scoped_lock lock{Spy().mutex};
        // The code is copied because the caller may free it once the call returns. codeSize is in
        // bytes, so 20 bytes make 5 words.
        Spy().modules.emplace_back(info->pCode, info->pCode + info->codeSize / 4);
    }
    // The driver is called after the lock is released, so builder threads don't hold each other up
    // while it works.
    return real_create_module(device, info, allocator, module);
}

// Vulkan's chained structures all begin with sType and pNext, which lets the walk pass over kinds
// it doesn't know. T must be the structure that `type` stands for, as the cast isn't checked. An
// empty chain, or one without that type, gives null.
template <typename T>
const T* FindInChain(const void* next, VkStructureType type) {
    for (auto* node = static_cast<const VkBaseInStructure*>(next); node; node = node->pNext) {
        if (node->sType == type) {
            return reinterpret_cast<const T*>(node);
        }
    }
    return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL SpyCreateGraphicsPipelines(
    VkDevice device, VkPipelineCache cache, uint32_t count,
    const VkGraphicsPipelineCreateInfo* infos, const VkAllocationCallbacks* allocator,
    VkPipeline* pipelines) {
    // The wait comes before the lock and the recording: a held call doesn't appear in the list
    // yet, and other threads can still record shader modules meanwhile.
    while (Spy().gate.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool is_library = false;
    {
        std::scoped_lock lock{Spy().mutex};
        for (uint32_t i = 0; i < count; ++i) {
            const auto* kind = FindInChain<VkGraphicsPipelineLibraryCreateInfoEXT>(
                infos[i].pNext, VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT);
            const auto* link = FindInChain<VkPipelineLibraryCreateInfoKHR>(
                infos[i].pNext, VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR);
            // A complete pipeline with no libraries is recorded with 0 for both kind and link
            // count, a library part with its own kind flags, and a linked pipeline with the number
            // of parts it joins.
            Spy().pipelines.push_back({infos[i].flags, kind ? kind->flags : 0U,
                                       link ? link->libraryCount : 0U});
            is_library = is_library || kind != nullptr;
        }
    }
    // Imitates a driver that reports success but returns no library handles. One library part is
    // enough to answer the whole call this way, and the calls recorded above remain in the list.
    if (is_library && Spy().null_libraries) {
        for (uint32_t i = 0; i < count; ++i) {
            pipelines[i] = VK_NULL_HANDLE;
        }
        return VK_SUCCESS;
    }
    return real_create_pipelines(device, cache, count, infos, allocator, pipelines);
}

} // namespace

void PipelineCacheTest::SetUp() {
    RendererTest::SetUp();
    // A skip in the base SetUp leaves just that function, so it has to be checked here before the
    // interposer is used.
    if (IsSkipped()) {
        return;
    }
    Spy().modules.clear();
    Spy().pipelines.clear();
    Spy().null_libraries = false;
    Spy().gate = false;
    // Process id and test name keep tests running in parallel out of each other's files.
    data_dir = std::filesystem::temp_directory_path() /
               ("pipeline_cache_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir / "shader");
    std::filesystem::create_directories(data_dir / "dump");
    Common::FS::SetZuntPath(Common::FS::ZuntPath::ShaderDir, data_dir / "shader");
    Common::FS::SetZuntPath(Common::FS::ZuntPath::DumpDir, data_dir / "dump");
    interposer->Override("vkCreateShaderModule", &SpyCreateShaderModule);
    interposer->Override("vkCreateGraphicsPipelines", &SpyCreateGraphicsPipelines);
}

void PipelineCacheTest::MakeRenderer(bool libraries,
                                     const std::function<void(VkInstance)>& before_device) {
    Settings::values.use_graphics_pipeline_library.SetValue(libraries);
    instance = Vulkan::CreateInstance(*library, dld, VK_API_VERSION_1_3,
                                      Core::Frontend::WindowSystemType::Headless, true);
    messenger = Vulkan::CreateDebugUtilsCallback(instance);
    if (before_device) {
        before_device(*instance);
    }
    const auto physicals = instance.EnumeratePhysicalDevices();
    ASSERT_FALSE(physicals.empty());
    device.emplace(*instance, Vulkan::vk::PhysicalDevice(physicals.front(), dld), nullptr, dld);
    // Drops whatever creating the instance and device logged, so a test's line counts begin after
    // it.
    VkBench::ClearCapturedLines();
    // Fetched again for each new instance, and before the renderer objects below can create
    // modules or pipelines.
    real_create_module = reinterpret_cast<PFN_vkCreateShaderModule>(
        interposer->Real(*instance, "vkCreateShaderModule"));
    real_create_pipelines = reinterpret_cast<PFN_vkCreateGraphicsPipelines>(
        interposer->Real(*instance, "vkCreateGraphicsPipelines"));
    world.emplace();
    world->gmmu->Map(kGpuBase, GpuMemoryFixture::kDeviceBase, GpuMemoryFixture::kDeviceSize);
    channel.emplace(0);
    channel->memory_manager = world->gmmu.get();
    channel->Init(world->system, kTitleId);
    channel->BindRasterizer(&world->rasterizer);
    state_tracker.SetupTables(*channel);
    state_tracker.ChangeChannel(*channel);
    // Each of these is built from objects made before it, which fixes the order here and the
    // reverse one in TearDownRenderer.
    scheduler.emplace(*device, state_tracker);
    descriptor_pool.emplace(*device, *scheduler);
    descriptor_queue.emplace(*device);
    render_pass_cache.emplace(*device);
}

void PipelineCacheTest::MakeCache() {
    // MakeRenderer must have run, since all these optionals are dereferenced. Calling this again
    // destroys the old cache before making a new one on the same device and channel.
    cache.emplace(*world->dmm, *device, *scheduler, *descriptor_pool, *descriptor_queue,
                  *render_pass_cache);
    cache->CreateChannel(*channel);
    cache->BindToChannel(channel->bind_id);
}

void PipelineCacheTest::TearDownRenderer() {
    // Must come first: a builder held at the gate would never finish, and destroying the cache
    // would hang on it.
    Spy().gate = false;
    cache.reset();
    // The scheduler is absent when MakeRenderer never ran or this was already called, as when a
    // test tears down by itself before TearDown does. The resets do nothing on empty objects.
    if (scheduler) {
        scheduler->Finish();
    }
    render_pass_cache.reset();
    descriptor_queue.reset();
    descriptor_pool.reset();
    scheduler.reset();
    channel.reset();
    world.reset();
    allocator.reset();
    device.reset();
    // The messenger outlives the device so that messages from destroying the device are still
    // captured, but it must go before the instance it was made from.
    messenger.reset();
    instance.reset();
}

void PipelineCacheTest::TearDown() {
    // PRINT_LINES=1 shows what the test's code logged (for a failing test).
    if (std::getenv("PRINT_LINES") != nullptr) {
        for (const VkBench::LogLine& line : VkBench::CapturedLines()) {
            std::fprintf(stderr, "LINE %d %s: %s\n", static_cast<int>(line.level),
                         line.function.c_str(), line.message.c_str());
        }
    }
    TearDownRenderer();
    // Settings are global to the process, so values changed by one test would otherwise carry over
    // into the next.
    Settings::values.use_graphics_pipeline_library.SetValue(false);
    Settings::values.use_asynchronous_shaders.SetValue(false);
    Settings::values.sample_shading_fraction.SetValue(0);
    RendererTest::TearDown();
    std::error_code ignored;
    // With an error code, a failed cleanup is ignored instead of throwing out of the teardown.
    std::filesystem::remove_all(data_dir, ignored);
}

void PipelineCacheTest::WriteProgram(u32 offset, const std::vector<u64>& words) {
    // The offset is in bytes. Programs placed at 0x0 and 0x1000 leave the first one 4096 bytes, or
    // 512 words, before it runs into the second.
    world->gmmu->WriteBlockUnsafe(kRegion + offset, words.data(), words.size() * sizeof(u64));
}

void PipelineCacheTest::SetProgram(u32 slot, bool enabled, u32 offset) {
    // Each slot has 16 registers. The first holds the enable bit with the slot number above it, so
    // slot 5 enabled is 0x51, and the second holds the program's offset within the region.
    Maxwell().regs.Write(Regs::Program + 16 * slot, (enabled ? 1U : 0U) | slot << 4);
    Maxwell().regs.Write(Regs::Program + 16 * slot + 1, offset);
}

void PipelineCacheTest::BindTriangleState() {
    WriteProgram(0x0, VertexProgram());
    WriteProgram(0x1000, FragmentProgram());
    // The 64-bit region address is split over two registers, high half first.
    Maxwell().regs.Write(Regs::ProgramRegion, static_cast<u32>(kRegion >> 32));
    Maxwell().regs.Write(Regs::ProgramRegion + 1, static_cast<u32>(kRegion));
    Maxwell().regs.Write(Regs::RasterizerEnable, 1);
    Maxwell().regs.Write(kColorTargetFormat, 0xD5);
    SetProgram(1, true, 0x0);
    SetProgram(5, true, 0x1000);
    Maxwell().regs.draw_topology = kTriangles;
}

std::size_t PipelineCacheTest::Lines(const std::string& text) const {
    return VkBench::LinesContaining(text).size();
}

} // namespace PipelineCacheTests

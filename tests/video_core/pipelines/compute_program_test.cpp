// Guest compute programs through the compute pipeline: hand-encoded Maxwell
// programs of the shader tests (one per instruction family), translated and
// emitted with the profile the pipeline cache makes for the device, built
// as a Vulkan::ComputePipeline on lavapipe and dispatched with constant
// buffer 0 and the storage buffer bound through the descriptor queue, leave
// in the storage buffer exactly what the shader tests' IR interpreter
// computes on the same IR.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "family_programs.h"
#include "family_run.h"
#include "pipeline_fixture.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/runtime_info.h"
#include "video_core/renderer_vulkan/pipelines/vk_compute_pipeline.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/vulkan_common/vulkan_memory_allocator.h"

namespace PipelineTests {
namespace {

using FamilyPrograms::Family;

constexpr u32 CBUF_BYTES = 0x10000;

class ComputeProgramTest : public PipelineTest,
                           public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        MakeRenderer();
    }

    Vulkan::vk::Buffer MakeBuffer(std::span<const u32> words, VkBufferUsageFlags usage) {
        Vulkan::vk::Buffer buffer = Allocator().CreateBuffer(
            {
                .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                .pNext = nullptr,
                .flags = 0,
                .size = words.size_bytes(),
                .usage = usage,
                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                .queueFamilyIndexCount = 0,
                .pQueueFamilyIndices = nullptr,
            },
            Vulkan::MemoryUsage::Download);
        std::memcpy(buffer.Mapped().data(), words.data(), words.size_bytes());
        buffer.Flush();
        return buffer;
    }

    // The program as the pipeline cache emits it for this device, run once
    // through the compute pipeline; the storage buffer afterwards.
    std::vector<u32> RunThroughThePipeline(const Family& family, const std::vector<u32>& cbuf,
                                           const std::vector<u32>& initial) {
        FamilyPrograms::Translation translation{family};
        Shader::Backend::Bindings bindings;
        const std::vector<u32> code =
            Shader::Backend::SPIRV::EmitSPIRV(Vulkan::MakeShaderProfile(*device),
                                              Shader::RuntimeInfo{}, translation.program, bindings);
        Vulkan::ComputePipeline pipeline(*device, *scheduler, driver_cache, *descriptor_pool,
                                         *descriptor_queue, nullptr, nullptr, nullptr,
                                         translation.program.info, Module(code), 0xF00D);
        EXPECT_NE(pipeline.Handle(), VK_NULL_HANDLE);
        EXPECT_EQ(translation.program.info.cbuf_descriptors.size(), 1u);
        EXPECT_EQ(translation.program.info.storage_descriptors.size(), 1u);
        EXPECT_EQ(pipeline.NumDescriptors(), 2u);

        const Vulkan::vk::Buffer uniforms = MakeBuffer(cbuf, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        const Vulkan::vk::Buffer storage = MakeBuffer(initial, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
        EXPECT_TRUE(descriptor_queue->Acquire(*scheduler, pipeline.NumDescriptors()));
        // Template order: uniform buffers, then storage buffers.
        descriptor_queue->AddBuffer(*uniforms, 0, CBUF_BYTES);
        descriptor_queue->AddBuffer(*storage, 0, initial.size() * sizeof(u32));
        EXPECT_TRUE(pipeline.ConfigureDispatch({}));
        scheduler->Record([](Vulkan::vk::CommandBuffer cmdbuf) { cmdbuf.Dispatch(1, 1, 1); });
        EXPECT_TRUE(scheduler->Finish());
        storage.Invalidate();
        std::vector<u32> words(initial.size());
        std::memcpy(words.data(), storage.Mapped().data(), words.size() * sizeof(u32));
        return words;
    }
};

TEST_P(ComputeProgramTest, LavapipeWritesWhatTheInterpreterComputes) {
    const Family& family = GetParam();
    const std::vector<u32> cbuf = FamilyPrograms::FamilyConstantBuffer(family);
    const std::vector<u32> initial = FamilyPrograms::FamilyInitialBuffer();
    const std::vector<u32> expected =
        FamilyPrograms::InterpretFamily(FamilyPrograms::Translation{family}.program, cbuf, initial);
    // The stores reached the buffer at all: every output word changed.
    for (u32 index = 0; index < family.outputs.size(); ++index) {
        EXPECT_NE(expected[index], initial[index]) << "output " << index << " not stored";
    }
    const std::vector<u32> actual = RunThroughThePipeline(family, cbuf, initial);
    for (u32 index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(actual[index], expected[index])
            << fmt::format("word {}: {:#x} instead of {:#x}", index, actual[index],
                           expected[index]);
    }
}

INSTANTIATE_TEST_SUITE_P(ComputeProgram, ComputeProgramTest,
                         ::testing::ValuesIn(FamilyPrograms::Families()),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return std::string{info.param.name};
                         });

} // namespace
} // namespace PipelineTests

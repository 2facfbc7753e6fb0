// The offline shader test's pieces shared by its two files: the one-line
// summary of a list of durations and the pipeline-library link test that
// builds translated vertex and fragment stages as graphics pipeline
// libraries and links them in pairs.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "nvn/pipelines/shaders.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {
class Device;
}

namespace rt::nvn {

// "n: mean … ms, median …, p95 …, max …, total … s", or "none" when empty.
std::string Spread(std::vector<double> times);

// Stage libraries of single stages, two fixed interface libraries and the
// timed links of vertex/fragment pairs. The constructor stops the run when
// the device cannot link libraries fast.
class LibraryTest {
public:
    LibraryTest();
    ~LibraryTest();
    LibraryTest(const LibraryTest&) = delete;
    LibraryTest& operator=(const LibraryTest&) = delete;

    // Builds the stage library of `shader` (stage 0 vertex, else fragment)
    // and keeps it; `ms` is the build time. Throws Vulkan::vk::Exception
    // when the driver refuses, keeping nothing.
    void Add(uint32_t stage, TranslatedShader shader, double& ms);
    // Links up to `count` vertex/fragment pairs, fast and optimised, and
    // logs the timing lines.
    void Link(unsigned long count);

private:
    struct Part {
        Vulkan::vk::DescriptorSetLayout set_layout;
        Vulkan::vk::PipelineLayout layout;
        Vulkan::vk::ShaderModule module;
        Vulkan::vk::Pipeline library;
    };

    VkRenderPass PassForStages() const;
    Vulkan::vk::Pipeline StageLibrary(bool vertex, VkShaderModule module, VkPipelineLayout layout,
                                      VkRenderPass render_pass) const;
    Vulkan::vk::Pipeline InterfaceLibrary(bool vertex_input) const;
    Vulkan::vk::PipelineLayout Layout(VkDescriptorSetLayout first, VkDescriptorSetLayout second) const;

    const Vulkan::Device& device;
    const Vulkan::vk::Device& logical;
    Vulkan::vk::RenderPass pass_a;
    Vulkan::vk::RenderPass pass_b;
    VkRenderPass pass = VK_NULL_HANDLE; // of every library and link (A, or B by request)
    std::vector<double> other_pass_ms;
    std::vector<double> first_pass_again_ms;
    Vulkan::vk::PipelineLayout shared_layout;
    Vulkan::vk::Pipeline vertex_input;
    Vulkan::vk::Pipeline fragment_output;
    std::mutex mutex;
    std::vector<Part> vertex_parts;
    std::vector<Part> fragment_parts;
    VkPipelineMultisampleStateCreateInfo multisample{};
};

} // namespace rt::nvn

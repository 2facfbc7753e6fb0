// Graphics pipeline library parts (vertex input, pre-rasterisation,
// fragment shader, fragment output), made once per key and shared by every
// pipeline linked from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct StageBuild;

struct PipelineLibrary {
    Vulkan::vk::PipelineLayout layout; // none for the vertex input part
    Vulkan::vk::Pipeline pipeline;
    ~PipelineLibrary() { pipeline.reset(); } // the pipeline before its layout
};

// Part kinds: the library flag values of the four parts.
inline constexpr uint32_t kLibraryInput = 1, kLibraryPreRaster = 2, kLibraryFragment = 4, kLibraryOutput = 8;

struct Libraries {
    struct Slot {
        std::mutex mutex; // held while the part is made
        std::shared_ptr<PipelineLibrary> part;
    };
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Slot>> slots;
    std::map<const StageBuild*, std::set<VkRenderPass>> passes;
    std::atomic<uint64_t> made{0}, reused{0}, links{0};
};
Libraries& TheLibraries();

// Sets the kind's state members of the create info.
using LibraryFill = std::function<void(VkGraphicsPipelineCreateInfo&)>;

// The part for the key, made on first request (a second request waits for
// the first and shares its part). `all_hit` is cleared when the driver
// reports that it compiled the part.
std::shared_ptr<PipelineLibrary> LibraryFor(uint32_t kind, const std::string& key, VkRenderPass pass,
                                            std::span<const VkDescriptorSetLayout> set_layouts,
                                            const VkPipelineDynamicStateCreateInfo& dynamic, bool& all_hit,
                                            const LibraryFill& fill);

// Notes that a part of the stage build was made for the render pass.
void NoteLibraryPass(const StageBuild* build, VkRenderPass pass);

} // namespace rt::nvn

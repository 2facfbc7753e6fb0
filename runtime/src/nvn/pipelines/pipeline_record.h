// A graphics pipeline variant with its stages and the constant-buffer words
// and texture types its translation read, and the reads of a stage's code
// in guest memory: the code itself, its hash and its fingerprint.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nvn/objects/program.h"
#include "nvn/objects/render_state.h"
#include "shader_compiler/shader_info.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace rt::nvn {

struct StageBuild;
struct PipelineLibrary;

struct GraphicsPipeline {
    struct Stage {
        uint32_t stage = 0; // NVN stage number (its RenderState slot)
        ProgramStage program{};
        Shader::Info info;
        uint32_t set = 0; // descriptor set index in the pipeline layout
        std::shared_ptr<StageBuild> build; // when stages are built alone
    };
    struct CbufRead {
        uint32_t stage;
        uint32_t index;
        uint32_t offset;
        uint32_t value;
    };
    // Where the handle of a texture-type read came from: 0 the recorded
    // handle, 1 one constant-buffer word, 2 two words ORed.
    struct TypeRead {
        uint32_t stage;
        uint32_t handle;
        uint32_t type; // Shader::TextureType
        uint32_t kind;
        uint32_t index1, offset1;
        uint32_t index2, offset2;
        uint8_t present; // the pool held a descriptor at translation
    };
    // Extended dynamic state a linked pipeline sets at draw time.
    struct StencilFace {
        uint32_t fail, pass, depth_fail, compare, compare_mask, write_mask, reference;
    };
    struct DrawTimeValues {
        uint32_t cull_mode;
        uint32_t front_face;
        uint8_t depth_bias_enable;
        float depth_bias_constant, depth_bias_clamp, depth_bias_slope;
        uint8_t depth_test_enable;
        uint8_t depth_write_enable;
        uint8_t depth_bounds_test_enable;
        uint8_t stencil_test_enable;
        uint32_t depth_compare;
        StencilFace front, back;
    };

    std::vector<Stage> stages;
    std::vector<Vulkan::vk::ShaderModule> modules;
    Vulkan::vk::DescriptorSetLayout set_layout;
    Vulkan::vk::PipelineLayout layout;
    Vulkan::vk::DescriptorUpdateTemplate update_template;
    Vulkan::vk::Pipeline pipeline;
    std::vector<std::shared_ptr<PipelineLibrary>> libraries;
    DrawTimeValues draw_time{};
    uint8_t linked = 0;
    Vulkan::vk::Pipeline optimised;
    std::atomic<VkPipeline> to_bind{VK_NULL_HANDLE};
    uint8_t push = 1;
    uint8_t render_area = 0;
    uint32_t stream_mask = 0;
    std::vector<CbufRead> cbuf_reads;
    std::vector<TypeRead> type_reads;
    std::string message; // a failed variant's reason
    std::vector<std::array<uint64_t, 4>> fingerprints;
    uint8_t stale = 0;
    uint8_t building = 0;
};

// The notes of the build running on this thread.
struct BuildNotes {
    uint64_t translate_ns = 0;
    int32_t driver_cache = -1; // 1 hit, 0 miss, -1 unknown
    std::string stages;
    std::string libraries;
};
BuildNotes& ThisThreadsBuildNotes();

// The stage's code memory from `code` on: every byte the program and
// constant ranges reach, rounded up to 256, read from guest memory no
// further than the end of the memory pool that holds the code (zero past
// it). Empty ranges give an empty vector and read nothing.
std::vector<uint8_t> ReadCode(const ProgramStage& stage);

// 64-bit FNV-1a of the program bytes, then the constant bytes, of `code`;
// each range cut at the end of the code.
uint64_t CodeHash(const std::vector<uint8_t>& code, const ProgramStage& stage);
// CodeHash over ReadCode: names a stage in logs and dumps.
uint64_t StageHash(const ProgramStage& stage);
uint64_t StageContentHash(const ProgramStage& stage);

// Four words that change when the program's code changes: behind its
// header, in its middle, at its end, and the first constant word.
std::array<uint64_t, 4> Fingerprint(const ProgramStage& stage);

// Whether the texture type the state gives for the read's handle is still
// the recorded one.
bool TypeHolds(const GraphicsPipeline::TypeRead& read, const RenderState& state);

} // namespace rt::nvn

// The NVN state a queue has bound so far: fixed-function state objects,
// vertex layout and buffers, program stages, handles and buffers per
// stage, render targets, viewports and friends, the pools, and the layer's
// copies of the driver constant buffers c0 and c2 that the game's shaders
// read. A flat value: pipeline builds take it by copy to worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "nvn/objects/program.h"
#include "nvn/services.h"

namespace rt::nvn {

// NVN stage numbers, in the order of the game's API.
enum class Stage : uint32_t {
    vertex = 0,
    fragment = 1,
    geometry = 2,
    tessControl = 3,
    tessEvaluation = 4,
    compute = 5,
};
inline constexpr uint32_t kStageCount = 6;
inline constexpr uint32_t kGraphicsStageCount = 5;
inline constexpr uint32_t kComputeStage = 5;

// "vertex", "fragment", ...; "?" above 5.
const char* StageName(uint32_t stage);

// The pipeline order of an NVN stage number (vertex, tess control, tess
// evaluation, geometry, fragment, compute); the stage must be at most 5.
constexpr uint32_t PipelineOrder(uint32_t stage) {
    constexpr uint32_t kOrder[kStageCount] = {0, 4, 3, 1, 2, 5};
    return kOrder[stage];
}

// A render target as the SetRenderTargets record carries it; absent when
// all zero, bound when the texture's storage address (its last field) is
// not zero.
struct RenderTarget {
    std::array<uint8_t, 120> texture; // the texture's state
    std::array<uint8_t, 16> view;     // the view as the game wrote it
    uint8_t has_view;
    std::array<uint8_t, 7> zero;

    uint64_t StorageAddress() const;
    bool Bound() const { return StorageAddress() != 0; }
};
static_assert(sizeof(RenderTarget) == 144);

struct BufferBinding {
    uint64_t address;
    uint64_t size;
};

struct Viewport {
    float x, y, width, height;
};
struct DepthRange {
    float near_value, far_value;
};
struct Scissor {
    int32_t x, y, width, height;
};
template <typename T>
struct FacePair {
    T front, back;
};

inline constexpr uint32_t kTextureSlots = 32;
inline constexpr uint32_t kSeparateTextureSlots = 128;
inline constexpr uint32_t kSeparateSamplerSlots = 32;
inline constexpr uint32_t kImageSlots = 8;
inline constexpr uint32_t kUniformBufferSlots = 18; // c3 to c20
inline constexpr uint32_t kStorageBufferSlots = 16;
inline constexpr uint32_t kVertexSlots = 16;
inline constexpr uint32_t kBlendTargets = 8;
inline constexpr uint32_t kViewports = 16;

// What one stage has bound (zero address or handle: empty).
struct StageBindings {
    std::array<uint64_t, kTextureSlots> textures;
    std::array<uint64_t, kSeparateTextureSlots> separate_textures;
    std::array<uint64_t, kSeparateSamplerSlots> separate_samplers;
    std::array<uint64_t, kImageSlots> images;
    std::array<BufferBinding, kUniformBufferSlots> uniform_buffers;
    std::array<BufferBinding, kStorageBufferSlots> storage_buffers;
};

// Constant-buffer image sizes and places.
inline constexpr uint32_t kGraphicsC0Size = 0x7000;
inline constexpr uint32_t kC2Size = 0x700;
inline constexpr uint32_t kC0FixedWord = 0x610; // holds 0x44fffe00 (2047.9375)
inline constexpr uint32_t kC0StorageBase = 0x110; // + 0x100 x pipeline order + 0x10 x slot
// c2 bases of the handle kinds: texture, separate texture, separate
// sampler, image (8 bytes per slot).
inline constexpr uint32_t kC2HandleBase[4] = {0x20, 0x168, 0x568, 0x120};

using StageSlot = Program::Slot;

struct RenderState {
    // The queue's state as NVN's GPU starts it.
    explicit RenderState(uint64_t device = 0);

    uint64_t device{};
    std::array<uint8_t, kGraphicsC0Size> graphics_c0{};
    std::array<std::array<uint8_t, kC2Size>, kStageCount> c2{}; // pipeline order
    std::array<uint32_t, 3> dispatch_groups{};

    uint32_t colour_target_count{};
    std::array<RenderTarget, 8> colour_targets{};
    bool depth_target_bound{};
    RenderTarget depth_target{};
    std::array<Viewport, kViewports> viewports{};
    std::array<DepthRange, kViewports> depth_ranges{};
    std::array<Scissor, kViewports> scissors{};
    std::array<bool, kViewports> scissor_set{};
    std::array<uint8_t, 24> multisample{};
    bool multisample_bound{};

    uint32_t vertex_attrib_count{};
    uint32_t vertex_stream_count{};
    std::array<uint32_t, kVertexSlots> vertex_attribs{};
    std::array<uint64_t, kVertexSlots> vertex_streams{};
    std::array<BufferBinding, kVertexSlots> vertex_buffers{};

    uint64_t graphics_program{};
    std::array<StageSlot, kStageCount> graphics_stages{}; // slot 5 stays absent
    uint64_t compute_program{};
    StageSlot compute_stage{};

    uint64_t depth_stencil{};
    uint32_t polygon{};
    uint32_t colour{};
    uint32_t channel_mask{};
    std::array<uint64_t, kBlendTargets> blend{};

    FacePair<int32_t> stencil_reference{};
    FacePair<uint32_t> stencil_write_mask{};
    FacePair<uint32_t> stencil_value_mask{};
    std::array<float, 3> polygon_offset{}; // factor, units, clamp

    std::array<StageBindings, kStageCount> bindings{}; // NVN stage number
    uint64_t texture_pool{};
    uint64_t sampler_pool{};
    bool depth_bounds_enabled{};
    std::array<float, 2> depth_bounds{};
};
static_assert(std::is_trivially_copyable_v<RenderState>);

} // namespace rt::nvn

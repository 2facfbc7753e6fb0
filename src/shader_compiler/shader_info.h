// The summary of what one translated program uses: system values,
// attributes, features, constant buffers and the descriptor lists the back
// end and the pipeline builders declare resources from. Field order is kept
// stable: the shader store writes the record field by field.
#pragma once

#include <array>
#include <bitset>
#include <map>

#include <boost/container/small_vector.hpp>
#include <boost/container/static_vector.hpp>

#include "common/common_types.h"
#include "shader_compiler/frontend/ir/attribute.h"
#include "shader_compiler/frontend/ir/type.h"
#include "shader_compiler/varying_state.h"

namespace Shader {

enum class ReplaceConstant : u32 {
    BaseInstance,
    BaseVertex,
    DrawID,
};

enum class TextureType : u32 {
    Tex1D,
    Tex1DArray,
    Tex2D,
    Tex2DArray,
    Tex3D,
    TexCube,
    TexCubeArray,
    TexBuffer,
    Tex2DRect,
};
constexpr u32 NUM_TEXTURE_TYPES{9};

// A texture's pixel format, numbered in the order of the surface pixel
// formats of the texture cache.
enum class TexturePixelFormat : u32 {};

enum class ImageFormat : u32 {
    Typeless,
    R8_UINT,
    R8_SINT,
    R16_UINT,
    R16_SINT,
    R32_UINT,
    R32G32_UINT,
    R32G32B32A32_UINT,
};

// Interpolation of a generic fragment input.
enum class InterpolationMode : u32 {
    Smooth,
    Flat,
    NoPerspective,
};

struct CbufDescriptor {
    u32 index;
    u32 count;

    auto operator<=>(const CbufDescriptor&) const = default;
};

struct StorageDescriptor {
    u32 cbuf_index;
    u32 cbuf_offset;
    u32 count;
    bool is_written;

    auto operator<=>(const StorageDescriptor&) const = default;
};

struct TextureBufferDescriptor {
    bool has_second_word;
    u32 cbuf_index;
    u32 cbuf_offset;
    u32 cbuf_shift;
    u32 second_cbuf_index;
    u32 second_cbuf_offset;
    u32 second_cbuf_shift;
    u32 count;
    u32 size_shift;

    auto operator<=>(const TextureBufferDescriptor&) const = default;
};
using TextureBufferDescriptors = boost::container::small_vector<TextureBufferDescriptor, 6>;

struct ImageBufferDescriptor {
    ImageFormat format;
    bool is_written;
    bool is_read;
    bool is_integer;
    u32 cbuf_index;
    u32 cbuf_offset;
    u32 count;
    u32 size_shift;

    auto operator<=>(const ImageBufferDescriptor&) const = default;
};
using ImageBufferDescriptors = boost::container::small_vector<ImageBufferDescriptor, 2>;

struct TextureDescriptor {
    TextureType type;
    bool is_depth;
    bool is_multisample;
    bool is_integer;
    bool has_second_word;
    u32 cbuf_index;
    u32 cbuf_offset;
    u32 cbuf_shift;
    u32 second_cbuf_index;
    u32 second_cbuf_offset;
    u32 second_cbuf_shift;
    u32 count;
    u32 size_shift;

    auto operator<=>(const TextureDescriptor&) const = default;
};
using TextureDescriptors = boost::container::small_vector<TextureDescriptor, 12>;

struct ImageDescriptor {
    TextureType type;
    ImageFormat format;
    bool is_written;
    bool is_read;
    bool is_integer;
    u32 cbuf_index;
    u32 cbuf_offset;
    u32 count;
    u32 size_shift;

    auto operator<=>(const ImageDescriptor&) const = default;
};
using ImageDescriptors = boost::container::small_vector<ImageDescriptor, 4>;

struct Info {
    static constexpr size_t MAX_CBUFS{18};
    static constexpr size_t MAX_SSBOS{32};

    bool uses_workgroup_id{};
    bool uses_local_invocation_id{};
    bool uses_invocation_id{};
    bool uses_invocation_info{};
    bool uses_sample_id{};
    bool uses_is_helper_invocation{};
    bool uses_lane_id{};
    bool uses_shuffles{};
    // Generic patch vector N (patch slots 6 + 4N to 9 + 4N) read or written.
    std::array<bool, 30> used_generic_patches{};
    std::array<InterpolationMode, 32> interpolation{};
    VaryingState attribute_loads;
    VaryingState attribute_stores;
    VaryingState attribute_passthrough;
    // Legacy varying output -> the generic attribute that replaces it.
    std::map<IR::Attribute, IR::Attribute> legacy_output_map;
    bool reads_indexed_attributes{};
    std::array<bool, 8> writes_frag_color{};
    bool writes_sample_mask{};
    bool writes_frag_depth{};
    bool writes_tess_level_outer{};
    bool writes_tess_level_inner{};
    bool writes_indexed_attributes{};
    bool writes_global_memory{};
    bool uses_local_memory{};
    bool uses_fp16{};
    bool uses_fp64{};
    bool uses_fp16_denorm_flush{};
    bool uses_fp16_denorm_preserve{};
    bool uses_fp32_denorm_flush{};
    bool uses_fp32_denorm_preserve{};
    bool uses_int8{};
    bool uses_int16{};
    bool uses_int64{};
    bool uses_storage_image_1d{};
    bool uses_sampled_image_1d{};
    bool uses_sparse_residency{};
    bool uses_demote_to_helper{};
    bool uses_subgroup_vote{};
    bool uses_subgroup_mask{};
    bool uses_fswizzle_add{};
    bool uses_derivatives{};
    bool uses_typeless_image_reads{};
    bool uses_typeless_image_writes{};
    bool uses_image_buffers{};
    bool uses_shared_increment{};
    bool uses_shared_decrement{};
    bool uses_global_increment{};
    bool uses_global_decrement{};
    bool uses_atomic_f32_add{};
    bool uses_atomic_f16x2_add{};
    bool uses_atomic_f16x2_min{};
    bool uses_atomic_f16x2_max{};
    bool uses_atomic_f32x2_add{};
    bool uses_atomic_f32x2_min{};
    bool uses_atomic_f32x2_max{};
    bool uses_atomic_s32_min{};
    bool uses_atomic_s32_max{};
    bool uses_int64_atomics{};
    bool uses_global_memory{};
    bool uses_image_atomics{};
    bool uses_depth_image_lod{};
    bool uses_rescaling_input{};
    bool uses_cbuf_indexing{};
    bool uses_render_area{};
    // Element types read from constant buffers (constant and computed index)
    // and used on storage buffers.
    IR::Type cbuf_access_types{};
    IR::Type storage_access_types{};
    IR::Type indirect_cbuf_access_types{};
    u32 cbuf_mask{};
    // Bytes of constant buffer N read (a multiple of 16; 0x10000 when an
    // offset is computed at run time).
    std::array<u32, MAX_CBUFS> cbuf_used_sizes{};
    // Byte offset in constant buffer 0 of the 16 storage-buffer slots, and
    // the slots read.
    u32 nvn_storage_base{};
    std::bitset<16> nvn_storage_used{};
    bool needs_layer_emulation{};
    IR::Attribute emulated_layer_attribute{};
    u32 clip_distance_count{};

    boost::container::static_vector<CbufDescriptor, MAX_CBUFS> cbuf_descriptors;
    boost::container::static_vector<StorageDescriptor, MAX_SSBOS> storage_descriptors;
    TextureBufferDescriptors texture_buffer_descriptors;
    ImageBufferDescriptors image_buffer_descriptors;
    TextureDescriptors texture_descriptors;
    ImageDescriptors image_descriptors;
};

} // namespace Shader

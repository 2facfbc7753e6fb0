// The SPIR-V module under construction for one translation of one program:
// the constructor declares, before any instruction is emitted, the types,
// constants, memory and resource variables the emitters refer to; the
// emitters then append to the same module and the driver assembles it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/common_types.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/profile.h"
#include "shader_compiler/runtime_info.h"
#include "spirv_builder/module.h"

namespace Shader::Backend::SPIRV {

using Sirit::Id;

// The scalar type (index 1) and its 2-, 3- and 4-component vectors.
class VectorTypes {
public:
    void Define(Sirit::Module& module, Id base_type, std::string_view name);

    [[nodiscard]] const Id& operator[](size_t size) const noexcept {
        return defs[size - 1];
    }

private:
    std::array<Id, 4> defs{};
};

// One id per constant-buffer view.
struct UniformDefinitions {
    Id U8{};
    Id S8{};
    Id U16{};
    Id S16{};
    Id U32{};
    Id F32{};
    Id U32x2{};
    Id U32x4{};
};

// One id per storage-buffer view.
struct StorageDefinitions {
    Id U8{};
    Id S8{};
    Id U16{};
    Id S16{};
    Id U32{};
    Id F32{};
    Id U64{};
    Id U32x2{};
    Id U32x4{};
};

// Pointer types of one storage-buffer view: to its block and to one element.
struct StorageTypeDefinition {
    Id array{};
    Id element{};
};

struct StoragePointerTypes {
    StorageTypeDefinition U8{};
    StorageTypeDefinition S8{};
    StorageTypeDefinition U16{};
    StorageTypeDefinition S16{};
    StorageTypeDefinition U32{};
    StorageTypeDefinition U64{};
    StorageTypeDefinition F32{};
    StorageTypeDefinition U32x2{};
    StorageTypeDefinition U32x4{};
};

// Where a buffer index lands when its descriptor's count is above 1: the
// variable is then an array of blocks at one binding, indexed by element.
struct BufferElement {
    bool in_array{};
    u32 element{};
};

struct TextureBufferDefinition {
    Id id{};
    u32 count{};
};

struct ImageBufferDefinition {
    Id id{};
    Id image_type{};
    Id pointer_type{};
    u32 count{};
    bool integer_sampled{};
};

struct TextureDefinition {
    Id id{};
    Id sampled_type{};
    Id pointer_type{};
    Id image_type{};
    u32 count{};
    bool multisample_image{};
    bool integer_sampled{};
};

struct ImageDefinition {
    Id id{};
    Id image_type{};
    Id pointer_type{};
    u32 count{};
    bool integer_sampled{};
};

struct GenericInputVar {
    enum class LoadOp : u32 {
        None,
        Bitcast,
        SToF,
        UToF,
    };
    Id id{};
    Id pointer_type{};
    Id component_type{};
    LoadOp load_op{};
};

struct GenericOutputSlice {
    Id id{};
    u32 first_element{};
    u32 num_components{};
};

struct IdHash {
    size_t operator()(Id id) const noexcept {
        return std::hash<u32>{}(id.value);
    }
};

// Byte offsets of the push-constant block: the rescaling masks, the down
// factor (graphics stages only) and the render area. The render area is at
// offset 0 in a block of its own when the program does not rescale.
inline constexpr u32 kRescalingTexturesOffset = 0;
inline constexpr u32 kRescalingImagesOffset = 16;
inline constexpr u32 kDownFactorOffset = 24;
inline constexpr u32 kRenderAreaOffsetAfterRescaling = 32;

class EmitContext final : public Sirit::Module {
public:
    explicit EmitContext(const Profile& profile, const RuntimeInfo& pipeline_info, IR::Program& program,
                         Bindings& bindings);
    ~EmitContext();

    // The id standing for an IR operand: an instruction's definition, or a
    // constant for an immediate.
    [[nodiscard]] Id Def(const IR::Value& value);
    // The bit position of a byte, or of a 16-bit half, inside its word.
    [[nodiscard]] Id BitOffset8(const IR::Value& offset);
    [[nodiscard]] Id BitOffset16(const IR::Value& offset);

    // Whether the host's subgroups can stand for the guest's 32-lane warps
    // in this stage: the stage has subgroup operations and no host subgroup
    // is narrower than a warp.
    [[nodiscard]] bool HasWarpSubgroups() const;

    [[nodiscard]] Id Const(u32 value) {
        return Constant(U32[1], value);
    }

    const Profile& profile;
    const RuntimeInfo& pipeline_info;
    Stage stage{};

    Id t_void{};
    Id U1{};
    Id U8{};
    Id S8{};
    Id U16{};
    Id S16{};
    Id U64{};
    VectorTypes F32;
    VectorTypes U32;
    VectorTypes S32;
    VectorTypes F16;
    VectorTypes F64;

    Id c_true{};
    Id c_false{};
    Id c_u32_zero{};
    Id c_f32_zero{};

    UniformDefinitions cbuf_elem_ptr_types{};
    StoragePointerTypes ssbo_ptr_types{};

    Id ptr_private_u32{};

    Id ptr_shared_u8{};
    Id ptr_shared_u16{};
    Id ptr_shared_u32{};
    Id ptr_shared_u64{};
    Id ptr_shared_u32x2{};
    Id ptr_shared_u32x4{};

    Id ptr_in_f32{};
    Id ptr_in_u32{};
    Id ptr_in_s32{};
    Id ptr_out_f32{};
    Id ptr_out_u32{};

    Id t_texel_buffer_image{};
    Id ptr_image_u32{};

    std::array<UniformDefinitions, Info::MAX_CBUFS> cbuf_vars{};
    std::array<StorageDefinitions, Info::MAX_SSBOS> ssbo_vars{};
    std::array<BufferElement, Info::MAX_CBUFS> cbuf_elements{};
    std::array<BufferElement, Info::MAX_SSBOS> ssbo_elements{};
    std::vector<TextureBufferDefinition> texture_buffer_defs;
    std::vector<ImageBufferDefinition> image_buffer_defs;
    std::vector<TextureDefinition> texture_defs;
    std::vector<ImageDefinition> image_defs;

    Id in_workgroup_id{};
    Id in_local_invocation_id{};
    Id in_invocation_id{};
    Id in_patch_vertices{};
    Id in_sample_id{};
    Id in_helper_invocation{};
    Id in_subgroup_lane{};
    // Equal, less, less-or-equal, greater, greater-or-equal.
    std::array<Id, 5> in_lane_mask{};
    Id in_instance_index{};
    Id in_base_instance{};
    Id in_vertex_index{};
    Id in_draw_index{};
    Id in_base_vertex{};
    Id in_front_facing{};
    Id in_point_coord{};
    Id in_tess_coord{};
    Id out_clip_distance{};
    // An input in the fragment stage, an output elsewhere.
    Id var_layer{};
    Id out_viewport_index{};
    Id out_viewport_mask{};
    Id in_primitive_id{};

    Id swizzle_add_factors_a{};
    Id swizzle_add_factors_b{};

    Id proc_load_attribute_at{};
    Id proc_store_attribute_at{};

    Id scale_block{};
    Id t_scale_texture_mask{};
    Id t_scale_image_mask{};
    u32 scale_member_textures{};
    u32 scale_member_images{};
    u32 scale_member_down_factor{};
    u32 first_texture_scale_bit{};
    u32 first_image_scale_bit{};

    Id area_block{};
    u32 area_member{};

    Id local_words{};

    Id shared_view_u8{};
    Id shared_view_u16{};
    Id shared_view_u32{};
    Id shared_view_u64{};
    Id shared_view_u32x2{};
    Id shared_view_u32x4{};
    Id t_shared_u32_block{};

    Id proc_shared_store_u8{};
    Id proc_shared_store_u16{};
    Id proc_shared_inc{};
    Id proc_ssbo_inc{};
    Id proc_shared_dec{};
    Id proc_ssbo_dec{};
    Id proc_f32_add{};
    Id proc_f16x2_add{};
    Id proc_f16x2_min{};
    Id proc_f16x2_max{};
    Id proc_f32x2_add{};
    Id proc_f32x2_min{};
    Id proc_f32x2_max{};
    Id proc_ssbo_narrow_store{};
    Id proc_global_load_u32{};
    Id proc_global_load_u32x2{};
    Id proc_global_load_u32x4{};
    Id proc_global_store_u32{};
    Id proc_global_store_u32x2{};
    Id proc_global_store_u32x4{};

    bool in_position_block{};
    Id in_position{};
    std::array<GenericInputVar, 32> in_generic_vars{};

    Id out_point_size{};
    Id out_position{};
    std::array<std::array<GenericOutputSlice, 4>, 32> out_generic_vars{};

    Id out_tess_outer{};
    Id out_tess_inner{};
    std::array<Id, 30> patch_vars{};

    std::array<Id, 8> out_frag_color{};
    Id out_sample_mask{};
    Id out_frag_depth{};

    // Variables listed on the entry point.
    std::vector<Id> interface_ids;

    Id proc_cbuf_lookup_u8{};
    Id proc_cbuf_lookup_u16{};
    Id proc_cbuf_lookup_u32{};
    Id proc_cbuf_lookup_f32{};
    Id proc_cbuf_lookup_u32x2{};
    Id proc_cbuf_lookup_u32x4{};

    // Index ids already decorated NonUniform.
    std::unordered_set<Id, IdHash> non_uniform_ids;

    // Loads the u32 (or two-word) value of constant buffer `index` at a byte
    // offset known now, through whichever view the buffer has; 0 when the
    // buffer has no variable.
    // An output element: indexed first by the invocation in the
    // tessellation control stage; the variable itself without a component.
    [[nodiscard]] Id OutputAccessChain(Id pointer_type, Id variable, Id component);

    [[nodiscard]] Id CbufWordsAt(u32 index, u32 byte_offset, u32 num_words);

private:
    void DefineCommonTypes(const Info& info);
    void DefineCommonConstants();
    void DefineInterfaces(const IR::Program& program);
    void DefineInputs(const IR::Program& program);
    void DefineOutputs(const IR::Program& program);
    void DefineGenericInput(const Info& info, size_t index);
    void DefineGenericOutput(size_t index, u32 invocations);
    void DefineFragmentOutputs(const Info& info);
    Id DefineInput(Id type, bool per_invocation, std::optional<spv::BuiltIn> builtin = std::nullopt);
    Id DefineOutput(Id type, std::optional<u32> invocations, std::optional<spv::BuiltIn> builtin = std::nullopt,
                    std::optional<Id> initializer = std::nullopt);
    Id DefineVariable(Id type, std::optional<spv::BuiltIn> builtin, spv::StorageClass storage_class,
                      std::optional<Id> initializer = std::nullopt);
    void DefineSharedMemoryFunctions(const IR::Program& program);
    void DefineNarrowSharedStores(const Info& info);
    void DefineConstantBufferIndirectFunctions(const Info& info);
    void DefineStorageCasFunctions(const Info& info);
    void DefineAttributeMemAccess(const Info& info);
    void DefineWriteStorageCasLoopFunction(const Info& info);
    void DefineGlobalMemoryFunctions(const Info& info);
    void AccessGlobalWords(size_t index, u32 num_words, Id StorageDefinitions::*view,
                           StorageTypeDefinition StoragePointerTypes::*pointer, Id byte_offset, Id value);
    Id DefineAttributeLoad(const Info& info);
    Id DefineAttributeStore(const Info& info);
    // A narrow storage write goes through a compare-and-swap loop.
    [[nodiscard]] bool NeedsNarrowStorageStore(const Info& info) const;
    [[nodiscard]] bool NeedsStorageCasFunctions(const Info& info) const;
    void DefineLocalMemory(const IR::Program& program);
    void DefineSharedMemory(const IR::Program& program);
    void DefineConstantBuffers(const Info& info, u32& binding);
    void DefineStorageBuffers(const Info& info, u32& binding);
    void DefineTextureBuffers(const Info& info, u32& binding);
    void DefineImageBuffers(const Info& info, u32& binding);
    void DefineTextures(const Info& info, u32& binding, u32& scale_bit);
    void DefineImages(const Info& info, u32& binding, u32& scale_bit);
    void DefineRescalingInput(const Info& info);
    void DefineRescalingInputPushConstant(const Info& info);
    void DefineRenderArea(const Info& info);
    void DefineConstBuffers(const Info& info, Id UniformDefinitions::*member, u32 binding, Id element_type,
                            char type_char, u32 element_size);
    void DefineSsbos(const Info& info, StorageTypeDefinition StoragePointerTypes::*type_def,
                     Id StorageDefinitions::*member, u32 binding, Id element_type, u32 stride);
    // Declares the narrow integer types on first need: a buffer view of them
    // on a host that has them.
    void EnsureInt8Types();
    void EnsureInt16Types();
    // Resource variables join the entry point's interface from SPIR-V 1.4 on.
    void ApplyInterfaceRule(Id variable);
};

// Inputs of these stages are per-vertex arrays.
[[nodiscard]] inline bool IsArrayedStage(Stage stage) {
    return stage == Stage::TessellationControl || stage == Stage::TessellationEval || stage == Stage::Geometry;
}

[[nodiscard]] inline bool AnyPosition(const VaryingState& state) {
    return state[IR::Attribute::PositionX] || state[IR::Attribute::PositionY] ||
           state[IR::Attribute::PositionZ] || state[IR::Attribute::PositionW];
}

[[nodiscard]] inline bool AnyClipDistance(const VaryingState& state) {
    for (u64 attribute = static_cast<u64>(IR::Attribute::ClipDistance0);
         attribute <= static_cast<u64>(IR::Attribute::ClipDistance7); ++attribute) {
        if (state[static_cast<IR::Attribute>(attribute)]) {
            return true;
        }
    }
    return false;
}

// A generic input's loaded component as the float the guest sees.
[[nodiscard]] Id ConvertGenericInput(EmitContext& ctx, const GenericInputVar& input, Id value);

// Vertices of one input primitive of the geometry stage.
[[nodiscard]] u32 NumVertices(InputTopology topology);

// The variable type of a generic input or colour output of that type.
[[nodiscard]] Id GetAttributeType(EmitContext& ctx, AttributeType type);

// The short name of a stage used in resource names ("vs", "fs", ...).
[[nodiscard]] std::string_view StageName(Stage stage);

}  // namespace Shader::Backend::SPIRV

// The layer's shader environment over one NVN stage, its host profile, and
// the translation of a stage into SPIR-V.
#include "nvn/pipelines/shaders.h"

#include <cstring>
#include <utility>

#include "nvn/pipelines/compute_translate.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/object_pool.h"

namespace rt::nvn {

namespace {

// Size in bytes of the header in front of a graphics stage's instructions. Compute stages have
// none, and TranslateStage skips the same 80 bytes.
constexpr uint32_t kSphSize = 80;
constexpr uint32_t kLow24 = 0xFFFFFF;
constexpr size_t kPoolChunk = 8192;

// These are the numbers of Vulkan's own VkDriverId enumeration, so they must stay equal to it.
constexpr VkDriverId kQualcommProprietary = static_cast<VkDriverId>(8);
constexpr VkDriverId kAmdProprietary = static_cast<VkDriverId>(1);
constexpr VkDriverId kAmdOpenSource = static_cast<VkDriverId>(2);
constexpr VkDriverId kMesaRadv = static_cast<VkDriverId>(3);
constexpr VkDriverId kNvidiaProprietary = static_cast<VkDriverId>(4);
constexpr VkDriverId kIntelProprietaryWindows = static_cast<VkDriverId>(5);
constexpr VkDriverId kIntelOpenSourceMesa = static_cast<VkDriverId>(6);
constexpr VkDriverId kSamsungProprietary = static_cast<VkDriverId>(21);

bool IsAmd(VkDriverId id) { return id == kAmdProprietary || id == kAmdOpenSource || id == kMesaRadv; }
bool IsIntel(VkDriverId id) { return id == kIntelProprietaryWindows || id == kIntelOpenSourceMesa; }

uint32_t SpirvVersion(const Vulkan::Device& device) {
    // Vulkan packs the minor version from bit 12 and the major from bit 22, so anything above
    // 0x402FFF is 1.3 or later. The results are packed too: 0x10600 is SPIR-V 1.6.
    if (device.ApiVersion() > 0x402FFF) return 0x10600;
    return device.IsExtensionEnabled("VK_KHR_spirv_1_4") ? 0x10400 : 0x10300;
}

// An extension promoted to core counts as present on a device of that
// version when its feature is on (the device lists only extensions it
// enabled as such).
bool Has(const Vulkan::Device& device, const char* extension, bool core_feature = false) {
    return device.IsExtensionEnabled(extension) || core_feature;
}

// Starts from a zeroed profile, so a capability not set below reads as absent. Extensions go
// through Has where a core version may provide them, and plain features are copied from what the
// device reports.
Shader::Profile ProfileOf(const Vulkan::Device& device) {
    const Vulkan::DeviceFeatures& f = device.Features();
    const Vulkan::DeviceProperties& p = device.Properties();
    const VkPhysicalDeviceFloatControlsProperties& fc = p.float_controls;
    const VkDriverId driver = device.GetDriverID();
    const bool api13 = device.ApiVersion() > 0x402FFF;
    const uint32_t max_subgroup = p.subgroup_size_control.maxSubgroupSize;
    // On 1.3 a largest subgroup size of zero does not count as support, since the comparison with
    // 32 below would then mean nothing.
    const bool size_control = Has(device, "VK_EXT_subgroup_size_control", api13 && max_subgroup != 0);
    // Keeps the six lowest stage bits, vertex to compute.
    const uint32_t stages = p.subgroup_properties.supportedStages & 0x3F;

    Shader::Profile profile{};
    profile.spirv_version = SpirvVersion(device);
    profile.unified_bindings = true;
    profile.has_descriptor_aliasing = driver != kQualcommProprietary;
    profile.has_int8 = f.shader_float16_int8.shaderInt8;
    profile.has_8bit_buffer_access = f.bit8_storage.uniformAndStorageBuffer8BitAccess;
    profile.has_int16 = f.features.shaderInt16;
    profile.has_16bit_buffer_access = f.bit16_storage.uniformAndStorageBuffer16BitAccess;
    profile.has_int64 = f.features.shaderInt64;
    profile.has_float_controls = Has(device, "VK_KHR_shader_float_controls");
    profile.has_separate_denorm_behavior = fc.denormBehaviorIndependence == VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_ALL;
    profile.has_separate_rounding_mode = fc.roundingModeIndependence == VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_ALL;
    profile.has_fp16_denorm_preserve = fc.shaderDenormPreserveFloat16;
    profile.has_fp32_denorm_preserve = fc.shaderDenormPreserveFloat32;
    profile.has_fp16_denorm_flush = fc.shaderDenormFlushToZeroFloat16;
    profile.has_fp32_denorm_flush = fc.shaderDenormFlushToZeroFloat32;
    profile.has_fp16_signed_zero_nan_preserve = fc.shaderSignedZeroInfNanPreserveFloat16;
    profile.has_fp32_signed_zero_nan_preserve = fc.shaderSignedZeroInfNanPreserveFloat32;
    profile.has_fp64_signed_zero_nan_preserve = fc.shaderSignedZeroInfNanPreserveFloat64;
    profile.has_explicit_workgroup_layout = Has(device, "VK_KHR_workgroup_memory_explicit_layout");
    profile.has_subgroup_vote = (p.subgroup_properties.supportedOperations & VK_SUBGROUP_FEATURE_VOTE_BIT) != 0;
    // The shift binds tighter than the or: bit 0, the vertex stage, is copied to bit 6, so 0x31
    // becomes 0x71.
    profile.subgroup_stage_mask = stages | (stages & 1u) << 6;
    profile.has_viewport_index_layer = Has(device, "VK_EXT_shader_viewport_index_layer");
    profile.has_viewport_mask = Has(device, "VK_NV_viewport_array2");
    profile.has_typeless_image_loads = f.features.shaderStorageImageReadWithoutFormat;
    profile.has_demote_to_helper =
        Has(device, "VK_EXT_shader_demote_to_helper_invocation",
            api13 && f.shader_demote_to_helper_invocation.shaderDemoteToHelperInvocation);
    profile.has_int64_atomics =
        Has(device, "VK_KHR_shader_atomic_int64", f.shader_atomic_int64.shaderBufferInt64Atomics != 0);
    profile.has_unread_feature = true;
    profile.has_geometry_passthrough = Has(device, "VK_NV_geometry_shader_passthrough");
    profile.has_native_ndc = Has(device, "VK_EXT_depth_clip_control");
    // The device answers the opposite question, hence the negation.
    profile.has_scaled_attributes = !device.MustEmulateScaledFormats();
    profile.has_multi_viewport = f.features.multiViewport;
    profile.has_geometry_streams = f.transform_feedback.geometryStreams;
    profile.has_descriptor_indexing = f.descriptor_indexing.shaderSampledImageArrayNonUniformIndexing;
    // Without size control the width is not known to be bounded, so it is taken as wider. With it,
    // a maximum of 32 gives false and 64 gives true.
    profile.subgroup_wider_than_warp = !size_control || max_subgroup > 32;
    profile.min_subgroup_size = p.subgroup_size_control.minSubgroupSize;
    profile.needs_gather_nudge = IsAmd(driver) || IsIntel(driver);
    profile.clamp_as_min_max = driver == kIntelProprietaryWindows;
    profile.skip_fp16_float_controls = driver == kNvidiaProprietary;
    profile.ssbo_offset_alignment = device.GetLimits().minStorageBufferOffsetAlignment;
    profile.max_clip_distances = device.GetLimits().maxClipDistances;
    return profile;
}

// The limits and features that the front end's translation takes, as against the profile, which
// goes to the SPIR-V emitter.
Shader::HostTranslateInfo HostInfoOf(const Vulkan::Device& device) {
    const VkPhysicalDeviceLimits& l = device.GetLimits();
    const Vulkan::DeviceFeatures& f = device.Features();
    const VkDriverId driver = device.GetDriverID();
    Shader::HostTranslateInfo info{};
    info.min_ssbo_alignment = l.minStorageBufferOffsetAlignment;
    info.max_per_stage_sampled_images = l.maxPerStageDescriptorSampledImages;
    info.max_per_stage_resources = l.maxPerStageResources;
    info.max_set_samplers = l.maxDescriptorSetSamplers;
    info.max_set_uniform_buffers = l.maxDescriptorSetUniformBuffers;
    info.max_set_uniform_buffers_dynamic = l.maxDescriptorSetUniformBuffersDynamic;
    info.max_set_storage_buffers = l.maxDescriptorSetStorageBuffers;
    info.max_set_storage_buffers_dynamic = l.maxDescriptorSetStorageBuffersDynamic;
    info.max_set_sampled_images = l.maxDescriptorSetSampledImages;
    info.max_set_storage_images = l.maxDescriptorSetStorageImages;
    info.max_set_input_attachments = l.maxDescriptorSetInputAttachments;
    info.support_float64 = f.features.shaderFloat64;
    info.support_float16 = f.shader_float16_int8.shaderFloat16;
    info.support_int64 = f.features.shaderInt64;
    // Not the same set as IsAmd: kMesaRadv is left out and kSamsungProprietary added.
    info.needs_demote_reorder = driver == kAmdProprietary || driver == kAmdOpenSource || driver == kSamsungProprietary;
    info.support_snorm_texel_buffers = true;
    info.support_viewport_index_layer = Has(device, "VK_EXT_shader_viewport_index_layer");
    info.support_geometry_shader_passthrough = Has(device, "VK_NV_geometry_shader_passthrough");
    info.support_conditional_barrier = !IsIntel(driver);
    return Shader::WithDefaults(info);
}

const LayerProfile& TheProfile() {
    // Made at the first call and kept, so the Vulkan device must exist by then and its properties
    // are read once.
    static const LayerProfile profile = MakeLayerProfile(*Vk().device);
    return profile;
}

} // namespace

// ---- Environment ----

Shader::Stage CompilerStage(uint32_t nvn_stage) {
    // Indexed by the NVN stage number, so the order is fixed: fragment is 1 and comes before
    // geometry, and compute is 5, the number StoreKey tests for.
    static constexpr Shader::Stage kStages[kNvnStageCount] = {
        Shader::Stage::VertexB,           Shader::Stage::Fragment,         Shader::Stage::Geometry,
        Shader::Stage::TessellationControl, Shader::Stage::TessellationEval, Shader::Stage::Compute,
    };
    if (nvn_stage >= kNvnStageCount) Fatal("nvn: shader stage %u", nvn_stage);
    return kStages[nvn_stage];
}

// Takes over the code and copies the stage's record. For graphics stages it also reads the header,
// so that the memory sizes are ready before translation asks for them.
NvnEnvironment::NvnEnvironment(std::vector<uint8_t> code_, const ProgramStage& stage_, ShaderHooks hooks_)
    : code(std::move(code_)), stage(stage_), hooks(std::move(hooks_)) {
    // Qualified because this class has a `stage` of its own, the NVN record, which hides the base
    // class's.
    Environment::stage = CompilerStage(stage.stage);
    start_address = stage.program_offset;
    // Goes with ReadCbufValue, which answers constant buffer 1 from the code memory without a
    // hook.
    fold_cbuf1 = true;
    // Compute has no header to read: the size comes from the record, and the check below does not
    // apply.
    if (stage.stage == kNvnComputeStage) {
        local_memory = stage.local_memory_size;
        return;
    }
    // In 64 bits: an offset near 2^32 must not wrap past the check.
    if (uint64_t{stage.program_offset} + kSphSize > code.size()) {
        Fatal("nvn: shader code memory too small for its SPH");
    }
    std::memcpy(sph.data(), code.data() + stage.program_offset, kSphSize);
    // Local memory is the sum of three 24-bit fields, the second counted in units of 2^24. Fields
    // of 0x100, 0 and 0x200 give 0x300.
    local_memory = (sph[1] & kLow24) + (sph[2] & kLow24) * (1u << 24) + (sph[3] & kLow24);
}

u64 NvnEnvironment::ReadInstruction(u32 address) {
    // Added in 64 bits so that an address near 2^32 cannot wrap. Running past the end throws
    // instead of returning a made-up instruction, so callers of TranslateStage must expect an
    // exception.
    if (uint64_t{address} + 8 > code.size()) {
        throw Shader::LogicError("instruction at 0x{:x} past the code memory (0x{:x} bytes)", address, code.size());
    }
    u64 word;
    // Copied byte by byte, as the address need not be aligned for a 64-bit load.
    std::memcpy(&word, code.data() + address, sizeof word);
    return word;
}

u32 NvnEnvironment::ReadCbufValue(u32 index, u32 offset) {
    // Buffer 1 holds the stage's own constants, which lie in the code memory. The others belong to
    // the caller's state and are asked of the hook, or read as 0 without one.
    if (index != 1) return hooks.cbuf ? hooks.cbuf(index, offset) : 0;
    const uint64_t at = uint64_t{stage.constant_offset} + offset;
    // The word must lie whole inside both the constants and the code: with a constant size of 16,
    // offset 12 is read and 13 gives 0.
    if (uint64_t{offset} + 4 > stage.constant_size || at + 4 > code.size()) return 0;
    u32 word;
    std::memcpy(&word, code.data() + at, sizeof word);
    return word;
}

Shader::TextureType NvnEnvironment::ReadTextureType(u32 handle) {
    // Without a hook every handle is taken as two-dimensional.
    return hooks.texture_type ? hooks.texture_type(handle) : Shader::TextureType::Tex2D;
}

// The answers for pixel format, viewport transform and macro state are constants: a translation
// does not vary with them, and no hook is asked.
Shader::TexturePixelFormat NvnEnvironment::ReadTexturePixelFormat(u32) { return Shader::TexturePixelFormat{}; }
bool NvnEnvironment::IsTexturePixelFormatInteger(u32) { return false; }
u32 NvnEnvironment::ReadViewportTransformState() { return 1; }
// The same constant buffer that the word keys of the seed text count their offsets in.
u32 NvnEnvironment::TextureBoundBuffer() const { return 2; }
u32 NvnEnvironment::LocalMemorySize() const { return local_memory; }
u32 NvnEnvironment::SharedMemorySize() const { return stage.shared_memory_size; }
std::array<u32, 3> NvnEnvironment::WorkgroupSize() const { return stage.workgroup_size; }
bool NvnEnvironment::HasHLEMacroState() const { return false; }
std::optional<Shader::ReplaceConstant> NvnEnvironment::GetReplaceConstBuffer(u32, u32) { return std::nullopt; }
void NvnEnvironment::Dump(u64, u64) {}

// ---- Profile ----

LayerProfile MakeLayerProfile(const Vulkan::Device& device) { return {ProfileOf(device), HostInfoOf(device)}; }

const Shader::Profile& ShaderProfile() { return TheProfile().profile; }
const Shader::HostTranslateInfo& ShaderHostInfo() { return TheProfile().host_info; }

// ---- Translation ----

TranslatedShader TranslateStage(NvnEnvironment& env, const Shader::RuntimeInfo& runtime_info) {
    const LayerProfile& layer = TheProfile();
    // The pools own the blocks and instructions that the graph and the program point into.
    // Declared first, they are destroyed last; nothing that points into them may leave this
    // function.
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks(kPoolChunk);
    Shader::ObjectPool<Shader::IR::Inst> insts(kPoolChunk);
    Shader::ObjectPool<Shader::IR::Block> blocks(kPoolChunk);
    const bool compute = env.ShaderStage() == Shader::Stage::Compute;
    // Graphics instructions start after the 80-byte header; starting at the header would decode it
    // as code.
    const u32 first = compute ? env.StartAddress() : env.StartAddress() + 80;
    Shader::Maxwell::Flow::CFG cfg(env, flow_blocks, Shader::Maxwell::Location{first}, false);
    Shader::IR::Program program =
        compute ? TranslateComputeProgram(insts, blocks, env, cfg, layer.host_info)
                : Shader::Maxwell::TranslateProgram(insts, blocks, env, cfg, layer.host_info);
    // Runs for both kinds of stage and before emission, as it works on the program and not on the
    // SPIR-V.
    RescalingPass(program);
    Shader::Backend::Bindings bindings{};
    TranslatedShader result;
    if (compute) {
        // Compute is emitted with an empty RuntimeInfo; what the caller passed is not used for it.
        result.spirv = Shader::Backend::SPIRV::EmitSPIRV(layer.profile, Shader::RuntimeInfo{}, program, bindings);
    } else {
        // Must come before emission, which has to see the converted attributes.
        Shader::Maxwell::ConvertLegacyToGeneric(program, runtime_info);
        // Sets the rescaling base in the bindings before the emitter takes them; the compute path
        // leaves them at their defaults.
        SetRescaleBase(bindings, program.stage);
        result.spirv = Shader::Backend::SPIRV::EmitSPIRV(layer.profile, runtime_info, program, bindings);
    }
    // Taken after all passes, so it includes what they changed in the program's info.
    result.info = program.info;
    return result;
}

TranslatedShader TranslateStage(NvnEnvironment& env) { return TranslateStage(env, Shader::RuntimeInfo{}); }

// Rewrites a finished module in place: every DescriptorSet decoration gets the same set number. No
// instruction changes length, so the walk and the module's layout stay valid.
void MoveDescriptorSet(std::span<uint32_t> words, uint32_t set) {
    constexpr size_t kHeaderWords = 5;
    constexpr uint32_t kOpDecorate = 71;
    constexpr uint32_t kDescriptorSet = 34;
    if (words.size() <= kHeaderWords) return;
    for (size_t at = kHeaderWords; at < words.size();) {
        // The first word of a SPIR-V instruction holds its length in words in the upper half and
        // the opcode in the lower: 0x00040047 is an OpDecorate of 4 words.
        const uint32_t count = words[at] >> 16;
        // A length of zero would keep `at` in place for ever.
        if (count == 0) break;
        // The words of the instruction are its head, the target id, the decoration and the set.
        // The bound on `at` keeps a cut-off last instruction from being read or written past the
        // span.
        if ((words[at] & 0xFFFF) == kOpDecorate && count == 4 && at + 3 < words.size() &&
            words[at + 2] == kDescriptorSet) {
            words[at + 3] = set;
        }
        at += count;
    }
}

} // namespace rt::nvn

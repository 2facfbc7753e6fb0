// The shader compiler's window on one NVN shader stage (NvnEnvironment),
// the layer's host profile and translation info, the one-call translation
// of a stage into SPIR-V and the rewrite of a module's descriptor set.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "nvn/objects/program.h"
#include "shader_compiler/environment.h"
#include "shader_compiler/host_translate_info.h"
#include "shader_compiler/profile.h"
#include "shader_compiler/runtime_info.h"
#include "shader_compiler/shader_info.h"

namespace Vulkan {
class Device;
}

namespace rt::nvn {

// What translation reads of the bound state: the constant-buffer reader
// (buffer index, byte offset) and the texture-type reader (handle); either
// may be empty.
struct ShaderHooks {
    std::function<uint32_t(uint32_t, uint32_t)> cbuf;
    std::function<Shader::TextureType(uint32_t)> texture_type;
};

class NvnEnvironment final : public Shader::Environment {
public:
    // `code` is the stage's code memory from its `code` address on.
    NvnEnvironment(std::vector<uint8_t> code, const ProgramStage& stage, ShaderHooks hooks);

    u64 ReadInstruction(u32 address) override;
    u32 ReadCbufValue(u32 index, u32 offset) override;
    Shader::TextureType ReadTextureType(u32 handle) override;
    Shader::TexturePixelFormat ReadTexturePixelFormat(u32 handle) override;
    bool IsTexturePixelFormatInteger(u32 handle) override;
    u32 ReadViewportTransformState() override;
    u32 TextureBoundBuffer() const override;
    u32 LocalMemorySize() const override;
    u32 SharedMemorySize() const override;
    std::array<u32, 3> WorkgroupSize() const override;
    bool HasHLEMacroState() const override;
    std::optional<Shader::ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override;
    void Dump(u64 pipeline_hash, u64 shader_hash) override;

    const ProgramStage& Stage() const { return stage; }

private:
    std::vector<uint8_t> code;
    ProgramStage stage;
    ShaderHooks hooks;
    uint32_t local_memory = 0;
};

// The compiler's stage of an NVN stage number (0 to 5).
Shader::Stage CompilerStage(uint32_t nvn_stage);

struct LayerProfile {
    Shader::Profile profile;
    Shader::HostTranslateInfo host_info;
};

// The profile of a device (the layer's own is made once from Vk()).
LayerProfile MakeLayerProfile(const Vulkan::Device& device);
const Shader::Profile& ShaderProfile();
const Shader::HostTranslateInfo& ShaderHostInfo();

struct TranslatedShader {
    std::vector<uint32_t> spirv;
    Shader::Info info;
};

// Translates one stage with the layer's profile; the compiler's exceptions
// reach the caller.
TranslatedShader TranslateStage(NvnEnvironment& env, const Shader::RuntimeInfo& runtime_info);
TranslatedShader TranslateStage(NvnEnvironment& env);

// Sets every DescriptorSet decoration of a SPIR-V module to `set`.
void MoveDescriptorSet(std::span<uint32_t> words, uint32_t set);

} // namespace rt::nvn

// Workgroup and memory barriers.
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"

namespace Shader::Backend::SPIRV {

namespace {

// AcquireRelease, UniformMemory, WorkgroupMemory, AtomicCounterMemory and
// ImageMemory: every memory a shader can write.
constexpr u32 kAllMemorySemantics = 0xD48;

void MemoryBarrier(EmitContext& ctx, spv::Scope scope) {
    ctx.OpMemoryBarrier(ctx.Const(static_cast<u32>(scope)), ctx.Const(kAllMemorySemantics));
}

}  // namespace

void EmitBarrier(EmitContext& ctx) {
    // AcquireRelease and WorkgroupMemory.
    const u32 semantics = static_cast<u32>(spv::MemorySemanticsMask::AcquireRelease) |
                          static_cast<u32>(spv::MemorySemanticsMask::WorkgroupMemory);
    const Id workgroup = ctx.Const(static_cast<u32>(spv::Scope::Workgroup));
    ctx.OpControlBarrier(workgroup, workgroup, ctx.Const(semantics));
}

void EmitWorkgroupMemoryBarrier(EmitContext& ctx) {
    MemoryBarrier(ctx, spv::Scope::Workgroup);
}

void EmitDeviceMemoryBarrier(EmitContext& ctx) {
    MemoryBarrier(ctx, spv::Scope::Device);
}

}  // namespace Shader::Backend::SPIRV

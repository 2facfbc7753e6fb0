// The IR passes run on a translated program. Each rewrites the program in
// place and keeps no state between calls.
#pragma once

#include "shader_compiler/environment.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/host_translate_info.h"
#include "shader_compiler/translation_settings.h"

namespace Shader::Optimization {

// Fills the program's Info from its final instructions and program header.
void CollectShaderInfoPass(Environment& env, IR::Program& program);
// Turns barriers inside conditional control flow (or after a conditional
// return) into identities.
void ConditionalBarrierPass(IR::Program& program);
void ConstantPropagationPass(Environment& env, IR::Program& program);
void DeadCodeEliminationPass(IR::Program& program);
// Global memory accesses through an address loaded from a constant buffer
// become storage-buffer accesses; untraceable ones stay global.
void GlobalMemoryToStorageBufferPass(IR::Program& program, const HostTranslateInfo& host_info);
// Adds the storage descriptors of `source` that `base` lacks (equal ones get
// is_written ORed in).
void JoinStorageInfo(Info& base, const Info& source);
void LayerPass(IR::Program& program, const HostTranslateInfo& host_info);
void LowerFp16ToFp32(IR::Program& program);
void LowerFp64ToFp32(IR::Program& program);
void LowerInt64ToInt32(IR::Program& program);
void PositionPass(Environment& env, IR::Program& program);
// Reads the resolution scale from the translation's settings snapshot.
void RescalingPass(IR::Program& program, const TranslationSettings& settings);
// Machine-state reads and writes (registers, predicates, flags, goto and
// indirect-branch variables) become SSA values with phis.
void SsaRewritePass(IR::Program& program);
// Binds texture and image instructions to descriptors of the Info. Throws
// BindlessTrackingError for a bindless handle whose address is not found.
void TexturePass(Environment& env, IR::Program& program, const HostTranslateInfo& host_info);
// Adds the texture and image descriptors of `source` to `base` with the
// pass's matching rules.
void JoinTextureInfo(Info& base, const Info& source);
// Two 16-bit halves joined by an addition become an OR.
void VendorWorkaroundPass(IR::Program& program);
// Before a dual vertex program is joined: the first half loses its first
// Epilogue, the second half its first Prologue.
void VertexATransformPass(IR::Program& program);
void VertexBTransformPass(IR::Program& program);
// Throws LogicError naming the first broken invariant; changes nothing.
void VerificationPass(const IR::Program& program);

} // namespace Shader::Optimization

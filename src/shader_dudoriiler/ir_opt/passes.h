// The IR passes run on a translated program. Each rewrites the program in
// place and keeps no state between calls.
#pragma once

#include "shader_dudoriiler/environment.h"
#include "shader_dudoriiler/frontend/ir/program.h"
#include "shader_dudoriiler/host_translate_info.h"
#include "shader_dudoriiler/translation_settings.h"

namespace Shader::Optimization {

void CollectShaderInfoPass(Environment& env, IR::Program& program);
// Turns barriers inside conditional control flow (or after a conditional
// return) into identities.
void ConditionalBarrierPass(IR::Program& program);
void ConstantPropagationPass(Environment& env, IR::Program& program);
void DeadCodeEliminationPass(IR::Program& program);
void GlobalMemoryToStorageBufferPass(IR::Program& program, const HostTranslateInfo& host_info);
// Add the descriptors of `source` that `base` lacks (merging flags of the
// ones it has); no instruction is renumbered.
void JoinStorageInfo(Info& base, Info& source);
void JoinTextureInfo(Info& base, Info& source);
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
void TexturePass(Environment& env, IR::Program& program, const HostTranslateInfo& host_info);
// Two 16-bit halves joined by an addition become an OR.
void VendorWorkaroundPass(IR::Program& program);
// Before a dual vertex program is joined: the first half loses its first
// Epilogue, the second half its first Prologue.
void VertexATransformPass(IR::Program& program);
void VertexBTransformPass(IR::Program& program);
// Throws LogicError naming the first broken invariant; changes nothing.
void VerificationPass(const IR::Program& program);

} // namespace Shader::Optimization

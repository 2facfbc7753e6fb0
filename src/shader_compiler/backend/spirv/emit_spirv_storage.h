// Storage-buffer addressing shared by the plain accesses and the atomics:
// byte offsets become element indices of one typed view of the buffer that
// an immediate binding names.
#pragma once

#include "shader_compiler/backend/spirv/spirv_emit_context.h"

namespace Shader::Backend::SPIRV {

// Element (offset / element_size + extra_index): a constant for an immediate
// offset, a logical shift otherwise.
[[nodiscard]] Id StorageIndex(EmitContext& ctx, const IR::Value& offset, size_t element_size, u32 extra_index = 0);

// The storage buffer an immediate binding names; a computed binding throws.
[[nodiscard]] u32 StorageBinding(const EmitContext& ctx, const IR::Value& binding, Id StorageDefinitions::*member);

// A pointer to the buffer's block of one view.
[[nodiscard]] Id StorageBlock(EmitContext& ctx, const IR::Value& binding, const StorageTypeDefinition& type_def,
                              Id StorageDefinitions::*member);

// A pointer to one element of one view.
[[nodiscard]] Id StoragePointer(EmitContext& ctx, const IR::Value& binding, const IR::Value& offset,
                                const StorageTypeDefinition& type_def, size_t element_size,
                                Id StorageDefinitions::*member, u32 extra_index = 0);

}  // namespace Shader::Backend::SPIRV

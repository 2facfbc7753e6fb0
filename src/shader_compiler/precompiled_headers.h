// The headers most of the shader compiler's files include, parsed once for
// the whole library in a clang sanitizer build
// (cmake/PrecompiledHeaders.cmake) instead of once per unit. Only headers
// whose meaning no file's own definitions change belong here.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "common/common_types.h"
#include "common/logging/log.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"
#include "shader_compiler/ir_opt/passes.h"

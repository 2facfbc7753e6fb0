// Records carried in an instruction's flags word: the floating-point control
// of arithmetic and conversions, and the packed texture-instruction record.
#pragma once

#include "common/common_types.h"
#include "shader_compiler/shader_info.h"

namespace Shader::IR {

enum class FmzMode : u8 {
    DontCare, // no requirement
    FTZ,      // flush denormals to zero
    FMZ,      // the source's FMZ modifier; flushes as FTZ
    None,     // keep denormals
};

enum class FpRounding : u8 {
    DontCare, // no requirement
    RN,       // to nearest, ties to even
    RM,       // toward negative infinity
    RP,       // toward positive infinity
    RZ,       // toward zero
};

// Bytes 0-2 of the flags word: no_contraction, rounding, fmz_mode.
struct FpControl {
    bool no_contraction{false};
    FpRounding rounding{FpRounding::DontCare};
    FmzMode fmz_mode{FmzMode::DontCare};
};
static_assert(sizeof(FpControl) == 3);

// The 32-bit record of a texture or image instruction, stored unchanged as
// its flags word.
struct TextureInstInfo {
    u32 descriptor_slot : 16 {};
    u32 texture_type : 3 {}; // Shader::TextureType
    u32 depth_compare : 1 {};
    u32 bias_present : 1 {};
    u32 lod_clamp_present : 1 {};
    u32 low_precision : 1 {};
    u32 gather_channel : 2 {};
    u32 derivative_count : 2 {};
    u32 storage_format : 3 {}; // Shader::ImageFormat
    u32 ndv : 1 {};
    u32 integer_format : 1 {};

    [[nodiscard]] TextureType Type() const noexcept {
        return static_cast<TextureType>(texture_type);
    }
};
static_assert(sizeof(TextureInstInfo) == sizeof(u32));

} // namespace Shader::IR

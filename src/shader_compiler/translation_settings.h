// The settings one translation reads, taken once at its start: the settings
// registry may change on another thread while a shader is translated.
#pragma once

#include "common/common_types.h"

namespace Shader {

struct TranslationSettings {
    bool resolution_scaling_active{};
    bool rescale_hack{};
    // Run the IR verification pass.
    bool debug{};
    u32 up_scale{1};
    u32 down_shift{};
    f32 up_factor{1.0f};
    f32 down_factor{1.0f};
};

// The current values of the registry.
[[nodiscard]] TranslationSettings SnapshotTranslationSettings();

} // namespace Shader
